// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AddressDownloadDlg.h"

#include "app/AppSettings.h"
#include "ui/Commands.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace clipvane
{

// The box is filled with the recent addresses from the settings, then its edit text is cleared. It
// opens empty while the drop-down still offers them.
CAddressDownloadDlg::CAddressDownloadDlg(CDesktop& desktop, bool newDownload, QWidget* parent)
    : CDownloadDlg(desktop, newDownload, parent), m_address(new QComboBox(this))
{
    setWindowTitle("Download");
    m_address->setEditable(true);
    // NoInsert stops typed text from being added as an item; the list comes only from the
    // settings.
    m_address->setInsertPolicy(QComboBox::NoInsert);
    m_address->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const std::string& address : AppSettings()->m_recentUrls.Entries())
    {
        m_address->addItem(QString::fromStdString(address));
    }
    m_address->setEditText({});
    const QString example = "Example URL: " + ExampleVideoUrl();
    m_address->setToolTip(example);
    m_address->lineEdit()->setToolTip(example);
    TakeFileDropsOf(m_address->lineEdit());

    auto* paste = new QPushButton("Paste URL", this);
    // Without autoDefault, focus on Paste does not make it the default button, so Return in the
    // address still goes to the dialog's own default.
    paste->setAutoDefault(false);
    connect(paste, &QPushButton::clicked, this, &CAddressDownloadDlg::PasteIntoInput);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(m_address, 1);
    row->addWidget(paste);
    InputArea().addWidget(IconLabel("Video URL:", QStyle::SP_FileLinkIcon));
    InputArea().addLayout(row);
    InputArea().addStretch(1);
}

QString CAddressDownloadDlg::Input() const
{
    // currentText returns whatever is typed, even text that matches no item.
    return m_address->currentText();
}

void CAddressDownloadDlg::SetInput(const QString& input)
{
    m_address->setEditText(input);
}

QWidget& CAddressDownloadDlg::InputWidget()
{
    return *m_address;
}

QString CAddressDownloadDlg::EmptyInputMessage() const
{
    return "Please enter a video URL or ID.";
}

} // namespace clipvane
