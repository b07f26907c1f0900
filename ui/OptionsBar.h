// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace clipvane
{

class CDesktop;
class CFolderRow;

// The strip above the list: "Download to folder:" with the recent folders, a folder picker
// and a button that opens the folder. Its folder is where downloads added from the window go.
class COptionsBar : public QWidget
{
    Q_OBJECT

public:
    COptionsBar(CDesktop& desktop, QWidget* parent = nullptr);
    ~COptionsBar() override;

    QString Folder() const;
    void SetFolder(const QString& folder);
    // Lists the recent folders anew, after the settings changed them.
    void RefreshRecentFolders();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CFolderRow* m_folderRow;
};

} // namespace clipvane
