// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PageSourceDownloadDlg.h"

#include "sources/MediaSourceSearch.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace clipvane
{
namespace
{

// Help text shown by ShowHowToCopy; it applies only to the page-source kind.
const char* const kHowToCopy =
    "How to copy the source code of a web page from your web browser into the box?\n\n"
    "Please follow the steps below:\n\n"
    "1. Run your web browser and open the video page.\n\n"
    "2. If the page requires login to watch the video, please login to the web site.\n\n"
    "3. Press 'Ctrl+U', you will see the source code of the page.\n\n"
    "4. Press 'Ctrl+A', all source code will be selected; then press 'Ctrl+C', all source code "
    "will be copied.\n\n"
    "5. Paste copied source code into the box.\n\n"
    "You can also drag and drop selected page source code into the Drop Box.";

} // namespace

// The kind decides the title, the wrapping, the tooltip, the label and whether the help link
// appears; the same text box serves both kinds.
CPageSourceDownloadDlg::CPageSourceDownloadDlg(CDesktop& desktop, bool newDownload, EKind kind,
                                               QWidget* parent)
    : CDownloadDlg(desktop, newDownload, parent), m_kind(kind), m_text(new QPlainTextEdit(this))
{
    const bool pageSource = m_kind == kPageSource;
    setWindowTitle(pageSource ? "Download from Page Source" : "Download");
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Page source wraps to the box width. An address list does not wrap, so each address stays on
    // a single visual line.
    m_text->setLineWrapMode(pageSource ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    m_text->setToolTip(pageSource ? "Copy and paste the page source of the video that you want "
                                    "to download"
                                  : "Type or paste one video URL or ID per line");
    m_text->setMinimumHeight(180);
    // Drops are taken on the viewport because that child widget, not the QPlainTextEdit itself,
    // receives a text edit's mouse and drop events.
    TakeFileDropsOf(m_text->viewport());

    if (pageSource)
    {
        // A flat, underlined button that looks like a link and sits above the input; it is created
        // only for page source.
        auto* howTo = new QPushButton("How to copy and paste the source code of a web page?", this);
        howTo->setFlat(true);
        howTo->setAutoDefault(false);
        howTo->setCursor(Qt::PointingHandCursor);
        howTo->setStyleSheet("QPushButton { color: #0066cc; text-decoration: underline; "
                             "border: none; text-align: left; }");
        connect(howTo, &QPushButton::clicked, this, &CPageSourceDownloadDlg::ShowHowToCopy);
        InputArea().addWidget(howTo);
    }
    auto* paste = new QPushButton("Paste", this);
    auto* clear = new QPushButton("Clear", this);
    // Turning off autoDefault stops these buttons from becoming the dialog's default when they get
    // focus, so Enter does not press them.
    for (QPushButton* button : {paste, clear})
    {
        button->setAutoDefault(false);
    }
    connect(paste, &QPushButton::clicked, this, &CPageSourceDownloadDlg::PasteIntoInput);
    connect(clear, &QPushButton::clicked, m_text, &QPlainTextEdit::clear);
    // The text spans three grid rows beside Paste and Clear; the empty third row takes the
    // stretch, which keeps the two buttons at the top.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->addWidget(m_text, 0, 0, 3, 1);
    grid->addWidget(paste, 0, 1);
    grid->addWidget(clear, 1, 1);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 1);
    InputArea().addWidget(
        IconLabel(pageSource ? "Video page source:" : "Video URLs or IDs (one per line):",
                  QStyle::SP_FileIcon));
    InputArea().addLayout(grid, 1);
}

QString CPageSourceDownloadDlg::Input() const
{
    return m_text->toPlainText();
}

void CPageSourceDownloadDlg::SetInput(const QString& input)
{
    m_text->setPlainText(input);
}

// Page source is marked with kPhrasePageSource; an address list reports 0.
int32_t CPageSourceDownloadDlg::InputKind() const
{
    return m_kind == kPageSource ? kPhrasePageSource : 0;
}

QWidget& CPageSourceDownloadDlg::InputWidget()
{
    return *m_text;
}

// The message matches the kind, so an empty address list asks for a URL or ID rather than page
// source.
QString CPageSourceDownloadDlg::EmptyInputMessage() const
{
    return m_kind == kPageSource ? "Please paste the page source of the video."
                                 : "Please enter a video URL or ID.";
}

void CPageSourceDownloadDlg::ShowHowToCopy()
{
    QMessageBox::information(this, "Clipvane", kHowToCopy, QMessageBox::Ok);
}

} // namespace clipvane
