#include "ui/OptionsBar.h"

#include "app/AppFolders.h"
#include "app/AppSettings.h"
#include "ui/Desktop.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>

namespace clipvane
{
namespace
{

const char* const kClearRecentList = "Clear Recent List";

QString StartingFolder()
{
    const std::shared_ptr<const CAppSettings> settings = AppSettings();
    if (!settings->m_defaultFolder.empty())
    {
        return QString::fromStdString(settings->m_defaultFolder);
    }
    if (settings->m_recentFolders.Count() > 0)
    {
        return QString::fromStdString(settings->m_recentFolders.Entry(0));
    }
    return QString::fromStdString(CAppFolders::UserVideosFolder());
}

} // namespace

COptionsBar::COptionsBar(CDesktop& desktop, QWidget* parent)
    : QWidget(parent), m_desktop(desktop), m_folders(new QComboBox(this)),
      m_browse(new QPushButton("...", this)), m_open(new QPushButton("Open", this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 12);
    layout->setSpacing(8);
    layout->addWidget(new QLabel("Download to folder:", this));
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
    setAcceptDrops(true);
    FillRecentFolders();
    SetFolder(StartingFolder());
    connect(m_browse, &QPushButton::clicked, this, &COptionsBar::ChooseFolder);
    connect(m_open, &QPushButton::clicked, this, &COptionsBar::OpenFolder);
    connect(m_folders, &QComboBox::activated, this, &COptionsBar::OnActivated);
    connect(m_folders, &QComboBox::editTextChanged, this,
            [this](const QString& text)
            {
                if (text != kClearRecentList)
                {
                    m_folder = text;
                }
            });
}

COptionsBar::~COptionsBar()
{
    const std::string folder = Folder().toStdString();
    UpdateAppSettings([&folder](CAppSettings& settings) { settings.AddRecentFolder(folder); });
}

QString COptionsBar::Folder() const
{
    return m_folders->currentText().trimmed();
}

void COptionsBar::SetFolder(const QString& folder)
{
    m_folders->setEditText(folder);
    m_folder = folder;
}

void COptionsBar::FillRecentFolders()
{
    const QString current = m_folders->currentText();
    m_folders->clear();
    for (const std::string& folder : AppSettings()->m_recentFolders.Entries())
    {
        m_folders->addItem(QString::fromStdString(folder));
    }
    m_folders->addItem(kClearRecentList);
    m_folders->setEditText(current);
}

void COptionsBar::OnActivated(int index)
{
    if (m_folders->itemText(index) != kClearRecentList)
    {
        return;
    }
    // Choosing the item has put its text in the box: the folder typed before it stays.
    const QString folder = m_folder;
    UpdateAppSettings([](CAppSettings& settings) { settings.m_recentFolders.Clear(); });
    FillRecentFolders();
    SetFolder(folder);
}

void COptionsBar::ChooseFolder()
{
    QString start = Folder();
    if (start.isEmpty())
    {
        start = StartingFolder();
    }
    const QString chosen = QFileDialog::getExistingDirectory(this, "Select Output Folder", start);
    if (!chosen.isEmpty())
    {
        SetFolder(QDir::toNativeSeparators(chosen));
    }
}

void COptionsBar::OpenFolder()
{
    const QString folder = Folder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
    {
        QMessageBox::information(this, "Clipvane", "Folder doesn't exist!");
        return;
    }
    m_desktop.ShowInFolder(folder, {});
}

void COptionsBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xF8, 0xF8, 0xF8));
    painter.setPen(QColor(0xE8, 0xE8, 0xE8));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

void COptionsBar::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
    {
        event->acceptProposedAction();
    }
}

void COptionsBar::dropEvent(QDropEvent* event)
{
    for (const QUrl& url : event->mimeData()->urls())
    {
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && QFileInfo(path).isDir())
        {
            SetFolder(path);
            event->acceptProposedAction();
            raise();
            return;
        }
    }
}

} // namespace clipvane
