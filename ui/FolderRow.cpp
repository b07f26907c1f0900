// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FolderRow.h"

#include "app/AppFolders.h"
#include "app/AppSettings.h"
#include "ui/Desktop.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>

namespace clipvane
{
namespace
{

// The text of the box's last item is also the marker that OnActivated and the edit-text handler
// compare against, so a typed folder with exactly this text is treated as that item.
const char* const kClearRecentList = "Clear Recent List";

QString FirstRecentOrVideosFolder()
{
    const std::shared_ptr<const CAppSettings> settings = AppSettings();
    // The first entry of the recent list is taken as the most recent folder.
    if (settings->m_recentFolders.Count() > 0)
    {
        return QString::fromStdString(settings->m_recentFolders.Entry(0));
    }
    return QString::fromStdString(CAppFolders::UserVideosFolder());
}

// The first local folder among dropped items; empty when there is none.
QString DroppedFolder(const QMimeData& mime)
{
    for (const QUrl& url : mime.urls())
    {
        // toLocalFile gives an empty string for URLs that are not files, so web links are passed
        // over.
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && QFileInfo(path).isDir())
        {
            return path;
        }
    }
    return {};
}

} // namespace

CFolderRow::CFolderRow(CDesktop& desktop, QWidget* parent)
    : QWidget(parent), m_desktop(desktop), m_folders(new QComboBox(this)),
      m_browse(new QPushButton("...", this)), m_open(new QPushButton("Open", this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_folders->setEditable(true);
    m_folders->setInsertPolicy(QComboBox::NoInsert);
    m_folders->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(m_folders, 1);
    layout->addSpacing(8);
    m_browse->setFixedWidth(32);
    m_browse->setToolTip("Choose a folder to save download");
    m_open->setToolTip("Open this folder");
    layout->addWidget(m_browse);
    layout->addWidget(m_open);
    // The box's text field takes drops itself, so it is watched rather than the row.
    m_folders->setAcceptDrops(true);
    // The filter is installed on both the box and its line edit, because the line edit receives
    // the keys and the drops while it has focus.
    m_folders->installEventFilter(this);
    m_folders->lineEdit()->installEventFilter(this);
    // The list is filled before the signals are connected, so the edit-text handler does not run
    // during construction.
    FillRecentFolders();
    connect(m_browse, &QPushButton::clicked, this, &CFolderRow::ChooseFolder);
    connect(m_open, &QPushButton::clicked, this, &CFolderRow::OpenFolder);
    connect(m_folders, &QComboBox::activated, this, &CFolderRow::OnActivated);
    connect(m_folders, &QComboBox::editTextChanged, this,
            [this](const QString& text)
            {
                // When "Clear Recent List" is chosen, the box briefly shows its text. Because
                // m_folder skips it, it still holds the folder typed before, which OnActivated
                // puts back.
                if (text != kClearRecentList)
                {
                    m_folder = text;
                }
            });
}

QString CFolderRow::Folder() const
{
    // This reads the box text itself, trimmed, and not m_folder.
    return m_folders->currentText().trimmed();
}

void CFolderRow::SetFolder(const QString& folder)
{
    m_folders->setEditText(folder);
    m_folder = folder;
}

void CFolderRow::SetFolderOrDefault(const QString& folder)
{
    SetFolder(folder.trimmed().isEmpty() ? FirstRecentOrVideosFolder() : folder);
}

void CFolderRow::FillRecentFolders()
{
    // The text is saved because clear() empties the edit text. It is restored after refilling.
    const QString current = m_folders->currentText();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    m_folders->clear();
    for (const std::string& folder : AppSettings()->m_recentFolders.Entries())
    {
        m_folders->addItem(folderIcon, QString::fromStdString(folder));
    }
    // Set apart from the folders, with an icon of its own so that its text lines up with theirs.
    if (m_folders->count() > 0)
    {
        // The separator goes in only when at least one folder is listed, at the index between the
        // folders and the clear item.
        m_folders->insertSeparator(m_folders->count());
    }
    m_folders->addItem(style()->standardIcon(QStyle::SP_DialogResetButton), kClearRecentList);
    m_folders->setEditText(current);
}

void CFolderRow::OnActivated(int index)
{
    // Any other item needs nothing here, because its text already became the folder through
    // editTextChanged.
    if (m_folders->itemText(index) != kClearRecentList)
    {
        return;
    }
    // Choosing the item has put its text in the box: the folder typed before it stays.
    const QString folder = m_folder;
    // The settings are cleared first so that FillRecentFolders lists no folders, leaving only the
    // clear item.
    UpdateAppSettings([](CAppSettings& settings) { settings.m_recentFolders.Clear(); });
    FillRecentFolders();
    SetFolder(folder);
}

void CFolderRow::ChooseFolder()
{
    // The start folder falls back from the box text, to the default folder setting, to the Videos
    // folder.
    QString start = Folder();
    if (start.isEmpty())
    {
        start = QString::fromStdString(AppSettings()->m_defaultFolder);
    }
    if (start.isEmpty())
    {
        start = QString::fromStdString(CAppFolders::UserVideosFolder());
    }
    const QString chosen = QFileDialog::getExistingDirectory(this, "Select Output Folder", start);
    if (!chosen.isEmpty())
    {
        SetFolder(QDir::toNativeSeparators(chosen));
    }
}

void CFolderRow::OpenFolder()
{
    const QString folder = Folder();
    // An empty text or a path that is not an existing folder gets a message instead of opening
    // anything.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
    {
        QMessageBox::information(this, "Clipvane", "Folder doesn't exist!");
        return;
    }
    m_desktop.ShowInFolder(folder, {});
}

bool CFolderRow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))
    {
        // Ctrl+V belongs to the window ("Paste URL and Start Download") even while the box has
        // the focus; where no window command has it, the box pastes as usual.
        event->ignore();
        // Ignoring the override and returning true stops the line edit from claiming the key, so
        // the shortcut system can hand it to a window action.
        return true;
    }
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)
    {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Both DragEnter and DragMove are accepted only when a local folder is among the items.
        // Anything else falls through to the base filter, which lets the watched widget handle it
        // as usual.
        if (!DroppedFolder(*drag->mimeData()).isEmpty())
        {
            drag->acceptProposedAction();
            return true;
        }
    }
    else if (event->type() == QEvent::Drop)
    {
        auto* drop = static_cast<QDropEvent*>(event);
        if (const QString folder = DroppedFolder(*drop->mimeData()); !folder.isEmpty())
        {
            // The folder is set before FolderDropped is emitted, so listeners already read the
            // dropped folder from Folder().
            SetFolder(folder);
            drop->acceptProposedAction();
            emit FolderDropped();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace clipvane
