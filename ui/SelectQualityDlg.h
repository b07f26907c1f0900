// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sources/DownloadPrompts.h"
#include "ui/AutoCloseDialog.h"

#include <memory>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace clipvane
{

class CCoverRowLoader;

// "Select Quality": the streams of one video or audio, grouped by kind, with the entry's title,
// cover and duration above. The preferred quality's row is bold, rows that need preparation
// among others that do not are grey; a header click sorts. OK needs a chosen row.
class CSelectQualityDlg : public CAutoCloseDialog
{
    Q_OBJECT

public:
    CSelectQualityDlg(const CSelectQualityList& list, QWidget* parent);
    ~CSelectQualityDlg() override;

    // The chosen row's stream index, or -1 (after OK).
    int ChosenStream() const { return m_chosen; }
    QTreeWidget* List() const { return m_list; }

    void accept() override;

private:
    void FillList();
    void SortBy(int column);
    int SelectedRow() const;
    void UpdateOk();

    CSelectQualityList m_content;
    QLabel* m_cover;
    QTreeWidget* m_list;
    QPushButton* m_ok = nullptr;
    int m_sortColumn = -1;
    bool m_ascending = true;
    int m_chosen = -1;
    std::unique_ptr<CCoverRowLoader> m_coverLoader;
};

} // namespace clipvane
