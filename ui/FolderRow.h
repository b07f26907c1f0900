// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QComboBox;
class QPushButton;

namespace clipvane
{

class CDesktop;

// The destination-folder row of the options bar and the add-download dialogs: an editable box
// with the recent folders and "Clear Recent List", a folder picker ("...") and "Open". A folder
// dropped on the box becomes the folder.
class CFolderRow : public QWidget
{
    Q_OBJECT

public:
    CFolderRow(CDesktop& desktop, QWidget* parent = nullptr);

    QString Folder() const;
    void SetFolder(const QString& folder);
    // Shows `folder`, or when it is empty the first recent folder, else the user's Videos folder.
    void SetFolderOrDefault(const QString& folder);
    QComboBox& Box() { return *m_folders; }
    // Lists the recent folders as the settings hold them now; the folder shown stays.
    void RefreshRecentFolders() { FillRecentFolders(); }

signals:
    // A folder was dropped on the box.
    void FolderDropped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillRecentFolders();
    void ChooseFolder();
    void OpenFolder();
    void OnActivated(int index);

    CDesktop& m_desktop;
    QComboBox* m_folders;
    QPushButton* m_browse;
    QPushButton* m_open;
    QString m_folder; // the folder in the box, never the "Clear Recent List" item
};

} // namespace clipvane
