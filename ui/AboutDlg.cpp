// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AboutDlg.h"

#include "app/ProductInfo.h"
#include "engine/FeedbackMail.h"
#include "ui/Icons.h"
#include "ui/LinkButton.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace clipvane
{
// Puts the icon on the left and a column of name, version, tagline and link rows on the right,
// with OK below. A link row is added only for each address the build names.
CAboutDlg::CAboutDlg(CDesktop& desktop, QWidget* parent) : QDialog(parent)
{
    const QString productName = QString(kProductName);
    setWindowTitle("About " + productName);

    auto* icon = new QLabel(this);
    icon->setPixmap(Icons::App().pixmap(48, 48));
    // Only the addresses the build names.
    auto* links = new QGridLayout;
    if (kHasWebSite)
    {
        // The row comes from rowCount, so the mail row lands below the web-site row when both
        // exist.
        const int row = links->rowCount();
        links->addWidget(new QLabel("Web site:", this), row, 0);
        links->addWidget(new CLinkButton(QString(kWebSiteUrl), QString(kWebSiteUrl), desktop, this),
                         row, 1);
    }
    if (kHasSupportMail)
    {
        const int row = links->rowCount();
        links->addWidget(new QLabel("Email box:", this), row, 0);
        // The button shows the plain address but opens SupportMailLink().
        links->addWidget(new CLinkButton(QString(kSupportMailAddress),
                                         QString::fromStdString(SupportMailLink()), desktop, this),
                         row, 1);
    }
    // An empty stretching third column keeps the labels and links packed to the left.
    links->setColumnStretch(2, 1);

    auto* texts = new QVBoxLayout;
    texts->addWidget(
        MakeBoldLabel(QString("%1 %2").arg(productName).arg(kProductMajorVersion), this));
    texts->addWidget(new QLabel("Version " + QString(kProductVersion), this));
    texts->addWidget(
        new QLabel("Download videos from TikTok in batch mode at amazing speed!", this));
    texts->addSpacing(8);
    texts->addLayout(links);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
}

} // namespace clipvane
