#pragma once

#include <QWidget>

class QComboBox;
class QPushButton;

namespace clipvane
{

class CDesktop;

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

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
