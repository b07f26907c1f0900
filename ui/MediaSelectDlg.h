// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/CoverImage.h"
#include "sources/DownloadPrompts.h"
#include "ui/AutoCloseDialog.h"

#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QVBoxLayout;

namespace clipvane
{

class CCoverRowLoader;

// "Which to download?": the videos and audios a page holds, each with a check box, its cover,
// title and duration; every row starts ticked. The covers arrive from two loader threads while
// the dialog is open. A double click downloads that row alone.
class CMediaSelectDlg : public CAutoCloseDialog
{
    Q_OBJECT

public:
    CMediaSelectDlg(const std::vector<CEntryOffer>& entries, QWidget* parent);
    ~CMediaSelectDlg() override;

    // The ticked rows' entries, in list order (after OK).
    std::vector<size_t> Chosen() const;
    QTableWidget* List() const { return m_list; }

    void done(int result) override;

protected:
    // The line above the list; the playlist's dialog puts its own controls there too.
    QVBoxLayout* TopLayout() const { return m_top; }
    QLabel* Headline() const { return m_headline; }
    const std::vector<CEntryOffer>& Entries() const { return m_entries; }

private:
    void FillList();
    void SetAllTicked(bool ticked);
    void ChooseOnly(int row);
    void ShowCover(size_t row, const CCoverImage& cover);

    std::vector<CEntryOffer> m_entries;
    QVBoxLayout* m_top;
    QLabel* m_headline;
    QTableWidget* m_list;
    std::vector<size_t> m_chosen;
    std::unique_ptr<CCoverRowLoader> m_covers;
};

// "Playlist": the same list for a playlist's entries, with the folder the entries go into and
// the format of their names, with an example of the first name.
class CPlaylistSelectDlg : public CMediaSelectDlg
{
    Q_OBJECT

public:
    CPlaylistSelectDlg(const std::vector<CEntryOffer>& entries, const CPlaylistNaming& naming,
                       QWidget* parent);

    // The naming as the person left it (after OK).
    CPlaylistNaming Naming() const;
    QString ExampleLine() const;

    void done(int result) override;

private:
    void UpdateExample();

    QCheckBox* m_createFolder;
    QLineEdit* m_folderName;
    QLineEdit* m_nameFormat;
    QLabel* m_example;
};

} // namespace clipvane
