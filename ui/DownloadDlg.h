// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QStyle>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace clipvane
{

class CDesktop;
class CFolderRow;
class CMediaDownloadTask;

// The results of the add-download dialogs.
enum : int
{
    kDownloadDlgOk = 1,
    kDownloadDlgCancel = 2,
    kDownloadDlgLater = 1073,
    kDownloadDlgNow = 1155,
};

// What the address and page-source dialogs share: the destination-folder row, the bottom
// buttons, the stay-on-top choice (bit 1 of "AlwaysOnTop", stored when the dialog goes) and
// taking the address of a dropped Internet shortcut. In new-download mode it offers "Download
// Now" and "Download Later"; for an existing task (Properties) only "OK".
class CDownloadDlg : public QDialog
{
    Q_OBJECT

public:
    ~CDownloadDlg() override;

    // The dialog that edits the task: the page-source dialog for page source, else the address
    // dialog, filled with the task's input and folder.
    static std::unique_ptr<CDownloadDlg> ForTask(const CMediaDownloadTask& task, CDesktop& desktop,
                                                 QWidget* parent);
    // The new-download dialog of an Add command (kCmdAddUrl, kCmdAddMultipleUrls,
    // kCmdAddPageSource); none for another command.
    static std::unique_ptr<CDownloadDlg> ForCommand(int command, CDesktop& desktop,
                                                    QWidget* parent);

    virtual QString Input() const = 0;
    virtual void SetInput(const QString& input) = 0;
    // The input kind the add path gets for this dialog's text: 0 lets the add rules decide.
    virtual int32_t InputKind() const { return 0; }
    QString Folder() const;
    // Shows `folder`, or when it is empty the first recent folder, else the Videos folder.
    void SetFolder(const QString& folder);
    bool IsNewDownload() const { return m_newDownload; }
    bool StaysOnTop() const { return m_staysOnTop; }
    void SetStaysOnTop(bool on);

    void reject() override;

protected:
    CDownloadDlg(CDesktop& desktop, bool newDownload, QWidget* parent);

    // Where the derived dialog puts its label, input and buttons, above the folder row.
    QVBoxLayout& InputArea() { return *m_inputArea; }
    // A label with a small picture before it.
    QWidget* IconLabel(const QString& text, QStyle::StandardPixmap picture);
    // Drops of files on the input go to the dialog, so that a shortcut fills it; text drops
    // stay the input's own.
    void TakeFileDropsOf(QWidget* input);
    virtual QWidget& InputWidget() = 0;
    // What is said when a button that closes the dialog finds the input empty.
    virtual QString EmptyInputMessage() const = 0;
    // "Paste URL" / "Paste": the clipboard's text replaces the input.
    void PasteIntoInput();
    CDesktop& Desktop() { return m_desktop; }

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Finish(int result);
    void TakeDroppedShortcut(const QList<QUrl>& urls);

    CDesktop& m_desktop;
    bool m_newDownload;
    bool m_staysOnTop;
    QVBoxLayout* m_inputArea;
    CFolderRow* m_folderRow;
    QWidget* m_buttonBand;
    QCheckBox* m_alwaysOnTop;
    QPushButton* m_downloadNow;
    QPushButton* m_downloadLater;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

} // namespace clipvane
