// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DownloadDlg.h"

#include "app/AppSettings.h"
#include "engine/DownloadRequests.h"
#include "sources/MediaSourceSearch.h"
#include "ui/AddressDownloadDlg.h"
#include "ui/Commands.h"
#include "ui/Desktop.h"
#include "ui/FolderRow.h"
#include "ui/Icons.h"
#include "ui/PageSourceDownloadDlg.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

namespace clipvane
{
namespace
{

// The dialog's bit in "AlwaysOnTop" (bit 0 is the main window's).
constexpr int kDialogOnTopBit = 1 << 1;
// The band never shrinks below this height, even when its buttons are hidden.
constexpr int kMinimumBandHeight = 48;

// True when at least one dragged URL is a local file; drags carrying no local file are refused.
bool HasLocalFiles(const QMimeData& mime)
{
    for (const QUrl& url : mime.urls())
    {
        if (url.isLocalFile())
        {
            return true;
        }
    }
    return false;
}

} // namespace

// The on-top state comes from bit 1 of AlwaysOnTop. A stored 3 sets it, while 1 holds only the
// main window's bit and leaves it clear. The window flag is applied here only for a new download.
CDownloadDlg::CDownloadDlg(CDesktop& desktop, bool newDownload, QWidget* parent)
    : QDialog(parent), m_desktop(desktop), m_newDownload(newDownload),
      m_staysOnTop((AppSettings()->m_alwaysOnTop & kDialogOnTopBit) != 0),
      m_inputArea(new QVBoxLayout), m_folderRow(new CFolderRow(desktop, this)),
      m_buttonBand(new QWidget(this)), m_alwaysOnTop(new QCheckBox("Always On Top", m_buttonBand)),
      m_downloadNow(new QPushButton("Download Now", m_buttonBand)),
      m_downloadLater(new QPushButton("Download Later", m_buttonBand)),
      m_ok(new QPushButton("OK", m_buttonBand)), m_cancel(new QPushButton("Cancel", m_buttonBand))
{
    setAcceptDrops(true);
    setMinimumWidth(560);
    if (m_newDownload)
    {
        setWindowIcon(Icons::App());
        setWindowFlag(Qt::WindowStaysOnTopHint, m_staysOnTop);
    }

    // The outer layout has no margins, so the button band spans the full width and paintEvent's
    // band colour reaches the edges.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 14, 16, 16);
    body->setSpacing(8);
    m_inputArea->setSpacing(6);
    // Stretch 1 lets the input area take all the spare height when the dialog is resized.
    body->addLayout(m_inputArea, 1);
    body->addSpacing(6);
    body->addWidget(IconLabel("Download to folder:", QStyle::SP_DirIcon));
    body->addWidget(m_folderRow);
    layout->addLayout(body, 1);

    auto* band = new QHBoxLayout(m_buttonBand);
    band->setContentsMargins(16, 10, 16, 10);
    band->setSpacing(8);
    m_buttonBand->setMinimumHeight(kMinimumBandHeight);
    // The box is checked before its toggled signal is connected below, so this initial state does
    // not call SetStaysOnTop.
    m_alwaysOnTop->setChecked(m_staysOnTop);
    m_alwaysOnTop->setToolTip("Keep this window above other windows");
    band->addWidget(m_alwaysOnTop);
    band->addStretch(1);
    QFont bold = m_downloadNow->font();
    bold.setBold(true);
    m_downloadNow->setFont(bold);
    for (QPushButton* button : {m_downloadNow, m_downloadLater, m_ok, m_cancel})
    {
        // With autoDefault off, focusing a button does not change what Enter presses; only the
        // default set below does.
        button->setAutoDefault(false);
        band->addWidget(button);
    }
    layout->addWidget(m_buttonBand);

    // For an existing task only "OK" closes with the edited values.
    m_downloadNow->setVisible(m_newDownload);
    m_downloadLater->setVisible(m_newDownload);
    m_ok->setVisible(!m_newDownload);
    (m_newDownload ? m_downloadNow : m_ok)->setDefault(true);

    connect(m_downloadNow, &QPushButton::clicked, this, [this] { Finish(kDownloadDlgNow); });
    connect(m_downloadLater, &QPushButton::clicked, this, [this] { Finish(kDownloadDlgLater); });
    connect(m_ok, &QPushButton::clicked, this, [this] { Finish(kDownloadDlgOk); });
    // Cancel goes through reject, so it closes with kDownloadDlgCancel.
    connect(m_cancel, &QPushButton::clicked, this, &CDownloadDlg::reject);
    connect(m_alwaysOnTop, &QCheckBox::toggled, this, &CDownloadDlg::SetStaysOnTop);
    // Starts from the default folder in the settings; the factories overwrite it for an existing
    // task.
    SetFolder(QString::fromStdString(AppSettings()->m_defaultFolder));
}

// Writes back only the dialog's bit and keeps the others. A stored 1 with the dialog on top
// becomes 3, and 3 with it off becomes 1.
CDownloadDlg::~CDownloadDlg()
{
    const bool onTop = m_staysOnTop;
    UpdateAppSettings(
        [onTop](CAppSettings& settings)
        {
            settings.m_alwaysOnTop = onTop ? settings.m_alwaysOnTop | kDialogOnTopBit
                                           : settings.m_alwaysOnTop & ~kDialogOnTopBit;
        });
}

// Picks the dialog by the task's phrase type: page source uses the page-source dialog and any
// other type uses the address dialog. Both open in edit mode, so only OK and Cancel show.
std::unique_ptr<CDownloadDlg> CDownloadDlg::ForTask(const CMediaDownloadTask& task,
                                                    CDesktop& desktop, QWidget* parent)
{
    std::unique_ptr<CDownloadDlg> dialog;
    if (task.m_options.m_phraseType == kPhrasePageSource)
    {
        dialog = std::make_unique<CPageSourceDownloadDlg>(
            desktop, false, CPageSourceDownloadDlg::kPageSource, parent);
    }
    else
    {
        dialog = std::make_unique<CAddressDownloadDlg>(desktop, false, parent);
    }
    dialog->SetInput(QString::fromStdString(task.m_options.m_phrase));
    dialog->SetFolder(QString::fromStdString(task.m_options.m_folder));
    return dialog;
}

// Returns nullptr for any command other than the three add commands, so callers must check the
// result.
std::unique_ptr<CDownloadDlg> CDownloadDlg::ForCommand(int command, CDesktop& desktop,
                                                       QWidget* parent)
{
    switch (command)
    {
    case kCmdAddUrl:
        return std::make_unique<CAddressDownloadDlg>(desktop, true, parent);
    case kCmdAddMultipleUrls:
        return std::make_unique<CPageSourceDownloadDlg>(
            desktop, true, CPageSourceDownloadDlg::kAddressList, parent);
    case kCmdAddPageSource:
        return std::make_unique<CPageSourceDownloadDlg>(
            desktop, true, CPageSourceDownloadDlg::kPageSource, parent);
    default:
        return nullptr;
    }
}

QString CDownloadDlg::Folder() const
{
    return m_folderRow->Folder();
}

void CDownloadDlg::SetFolder(const QString& folder)
{
    m_folderRow->SetFolderOrDefault(folder);
}

// Inside the toggled handler, setChecked with the same state emits nothing, so the box and this
// slot do not loop.
void CDownloadDlg::SetStaysOnTop(bool on)
{
    m_staysOnTop = on;
    m_alwaysOnTop->setChecked(on);
    // Changing a shown widget's flags would hide it and end its modal run; its window takes
    // the change in place.
    if (QWindow* window = windowHandle(); window != nullptr && isVisible())
    {
        window->setFlag(Qt::WindowStaysOnTopHint, on);
    }
    else
    {
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
    }
}

// QDialog's Escape key calls reject, so Escape also ends the dialog with kDownloadDlgCancel
// instead of the plain Rejected code.
void CDownloadDlg::reject()
{
    done(kDownloadDlgCancel);
}

// Called by the three closing buttons with their own result code; the dialog stays open until the
// input holds something other than whitespace.
void CDownloadDlg::Finish(int result)
{
    // A download needs something to fetch: an empty input would make a task that can only fail.
    if (Input().trimmed().isEmpty())
    {
        QMessageBox::information(this, "Clipvane", EmptyInputMessage());
        InputWidget().setFocus();
        return;
    }
    done(result);
}

// Builds a row with a 16×16 standard style icon followed by the text; the text takes the row's
// spare width.
QWidget* CDownloadDlg::IconLabel(const QString& text, QStyle::StandardPixmap picture)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(style()->standardIcon(picture).pixmap(16, 16));
    layout->addWidget(icon);
    layout->addWidget(new QLabel(text, row), 1);
    return row;
}

// Replaces the input with the clipboard text, which is read through CDesktop so that tests can
// supply it.
void CDownloadDlg::PasteIntoInput()
{
    SetInput(m_desktop.ClipboardText());
    InputWidget().setFocus();
}

// Routes the input widget's drag and drop events through eventFilter, so a dropped shortcut file
// fills the input instead of the widget taking the drop itself.
void CDownloadDlg::TakeFileDropsOf(QWidget* input)
{
    input->installEventFilter(this);
}

// Drag enter and drag move are both cast to QDragMoveEvent, which QDragEnterEvent derives from.
// Returning true consumes the event; drags with no local file pass on to the watched widget
// unchanged.
bool CDownloadDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)
    {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (HasLocalFiles(*drag->mimeData()))
        {
            drag->acceptProposedAction();
            return true;
        }
    }
    else if (event->type() == QEvent::Drop)
    {
        auto* drop = static_cast<QDropEvent*>(event);
        if (HasLocalFiles(*drop->mimeData()))
        {
            // Reuses the dialog's own drop handling, so drops on the input and on the dialog act
            // the same.
            dropEvent(drop);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Focus goes to the input every time the dialog is shown; a new-download dialog is also raised and
// activated.
void CDownloadDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    InputWidget().setFocus();
    if (m_newDownload)
    {
        raise();
        activateWindow();
    }
}

// Paints the content area lighter and the button band slightly darker, with a dividing line at the
// band's top. The band's current geometry decides where it starts, so the painting follows the
// layout.
void CDownloadDlg::paintEvent(QPaintEvent*)
{
    const int bandTop = m_buttonBand->geometry().top();
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), bandTop), QColor(0xF8, 0xF8, 0xF8));
    painter.fillRect(QRect(0, bandTop, width(), height() - bandTop), QColor(0xF0, 0xF0, 0xF0));
    painter.setPen(QColor(0xE0, 0xE0, 0xE0));
    painter.drawLine(0, bandTop, width(), bandTop);
}

// Hands the move to the window system, which drags the window until the button is released.
void CDownloadDlg::mousePressEvent(QMouseEvent* event)
{
    // The background moves the dialog as its caption would.
    if (event->button() == Qt::LeftButton && windowHandle() != nullptr)
    {
        windowHandle()->startSystemMove();
    }
    QDialog::mousePressEvent(event);
}

// Without acceptProposedAction here, a drag without local files is refused over the dialog.
void CDownloadDlg::dragEnterEvent(QDragEnterEvent* event)
{
    if (HasLocalFiles(*event->mimeData()))
    {
        event->acceptProposedAction();
    }
}

void CDownloadDlg::dropEvent(QDropEvent* event)
{
    // If no dropped file yields an address, the input stays as it was, but the drop is still
    // accepted.
    TakeDroppedShortcut(event->mimeData()->urls());
    event->acceptProposedAction();
    raise();
    activateWindow();
}

// Only local files with a case-insensitive .url suffix are read. For a drop of a folder, a.txt and
// b.URL, only b.URL is read; a shortcut with no address moves on to the next one.
void CDownloadDlg::TakeDroppedShortcut(const QList<QUrl>& urls)
{
    // Folders and other files are skipped; the first shortcut with an address fills the input.
    for (const QUrl& url : urls)
    {
        const QFileInfo file(url.toLocalFile());
        if (!url.isLocalFile() || file.isDir() ||
            file.suffix().compare("url", Qt::CaseInsensitive) != 0)
        {
            continue;
        }
        if (const std::string address = ReadShortcutUrl(file.filePath().toStdString());
            !address.empty())
        {
            SetInput(QString::fromStdString(address));
            return;
        }
    }
}

} // namespace clipvane
