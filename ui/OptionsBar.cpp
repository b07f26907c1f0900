// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/OptionsBar.h"

#include "app/AppSettings.h"
#include "ui/FolderRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace clipvane
{

// The folder row starts with the default folder from the app settings.
COptionsBar::COptionsBar(CDesktop& desktop, QWidget* parent)
    : QWidget(parent), m_folderRow(new CFolderRow(desktop, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 12);
    layout->setSpacing(8);
    layout->addWidget(new QLabel("Download to folder:", this));
    layout->addWidget(m_folderRow, 1);
    m_folderRow->SetFolderOrDefault(QString::fromStdString(AppSettings()->m_defaultFolder));
    // When a folder is dropped on the row, the bar is raised above its sibling widgets.
    connect(m_folderRow, &CFolderRow::FolderDropped, this, &QWidget::raise);
}

// On destruction, the folder shown at that moment is added to the recent folders in the settings.
COptionsBar::~COptionsBar()
{
    const std::string folder = Folder().toStdString();
    UpdateAppSettings([&folder](CAppSettings& settings) { settings.AddRecentFolder(folder); });
}

void COptionsBar::RefreshRecentFolders()
{
    m_folderRow->RefreshRecentFolders();
}

QString COptionsBar::Folder() const
{
    return m_folderRow->Folder();
}

void COptionsBar::SetFolder(const QString& folder)
{
    m_folderRow->SetFolder(folder);
}

// Fills the bar and draws a one-pixel divider on its last pixel row, at height() - 1.
void COptionsBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xF8, 0xF8, 0xF8));
    painter.setPen(QColor(0xE8, 0xE8, 0xE8));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

} // namespace clipvane
