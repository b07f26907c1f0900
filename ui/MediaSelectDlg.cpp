// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MediaSelectDlg.h"

#include "app/AppSettings.h"
#include "engine/CoverRowLoader.h"
#include "model/DestinationNaming.h"
#include "sources/MediaFormats.h"
#include "ui/CoverPictures.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace clipvane
{
namespace
{

// Handed to CAutoCloseDialog as this dialog's bit; SelectQualityDlg.cpp hands 1 instead.
constexpr int kAutoCloseBit = 0;
// Rows are 85 pixels tall, which leaves 13 pixels of room around a 72-pixel cover.
constexpr int kRowHeight = 85;
// The cover column is set to 130 wide at construction, 2 pixels more than the cover itself.
constexpr int kCoverWidth = 128;
constexpr int kCoverHeight = 72;

// The column order must match the header labels set in the constructor: count, "Thumbnail",
// "Title", "Duration".
enum EntryColumn
{
    kEntryIndex,
    kEntryCover,
    kEntryTitle,
    kEntryDuration,
};

// Rows on a light ground with a frame; the selected row in light blue.
class CEntryRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints its own row ground and a bottom divider, then lets the base delegate draw the check
    // box, icon and text. Selected is cleared and the text forced to black first, so the base
    // paint cannot lay the style's selection highlight over the custom fill.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        painter->fillRect(option.rect,
                          selected ? QColor(0xE0, 0xF8, 0xFF) : QColor(0xF8, 0xF8, 0xF8));
        painter->setPen(selected ? QColor(0xC0, 0xF0, 0xFF) : QColor(0xE8, 0xE8, 0xE8));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        QStyleOptionViewItem plain = option;
        plain.state &= ~QStyle::State_Selected;
        plain.palette.setColor(QPalette::Text, Qt::black);
        QStyledItemDelegate::paint(painter, plain, index);
    }
};

} // namespace

// Copies the entries, fills one row per entry with every row ticked, wires the buttons, then
// starts the cover loader last. The rows must exist before covers can arrive, because ShowCover
// looks its row up in the table.
CMediaSelectDlg::CMediaSelectDlg(const std::vector<CEntryOffer>& entries, QWidget* parent)
    : CAutoCloseDialog(kAutoCloseBit, parent), m_entries(entries), m_top(new QVBoxLayout),
      m_headline(new QLabel(this)), m_list(new QTableWidget(this))
{
    setWindowTitle("Which to download?");
    resize(640, 480);
    // With 12 entries the line reads "12 videos/audios found. ...".
    m_headline->setText(
        QString::asprintf("%d videos/audios found. Please check items that you want to download.",
                          static_cast<int>(m_entries.size())));
    m_top->addWidget(m_headline);

    m_list->setColumnCount(4);
    // The check-box column's header shows the entry count, so with 12 entries it reads "12".
    m_list->setHorizontalHeaderLabels(
        {QString::number(static_cast<int>(m_entries.size())), "Thumbnail", "Title", "Duration"});
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Selection only marks the current row; what gets downloaded is decided by the check boxes,
    // not by the selection.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setTabKeyNavigation(false); // Tab leaves the list for the buttons
    m_list->setShowGrid(false);
    m_list->setIconSize(QSize(kCoverWidth, kCoverHeight));
    m_list->setItemDelegate(new CEntryRowDelegate(m_list));
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView* header = m_list->horizontalHeader();
    header->setSectionResizeMode(kEntryTitle, QHeaderView::Stretch);
    m_list->setColumnWidth(kEntryIndex, 52);
    m_list->setColumnWidth(kEntryCover, 130);
    m_list->setColumnWidth(kEntryDuration, 64);
    FillList();
    // A double click on any cell downloads that row alone: ChooseOnly unticks every row, ticks
    // this one and accepts.
    connect(m_list, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { ChooseOnly(row); });

    auto* checkAll = new QPushButton("Check All", this);
    auto* uncheckAll = new QPushButton("Uncheck All", this);
    connect(checkAll, &QPushButton::clicked, this, [this] { SetAllTicked(true); });
    connect(uncheckAll, &QPushButton::clicked, this, [this] { SetAllTicked(false); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(checkAll);
    bottom->addWidget(uncheckAll);
    bottom->addWidget(AutoCloseBox());
    bottom->addStretch(1);
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_top);
    layout->addWidget(m_list, 1);
    layout->addLayout(bottom);
    // The keys work in the list from the start: the arrows move, Space ticks, Enter takes.
    ChainTabOrder({m_list, checkAll, uncheckAll, AutoCloseBox(),
                   buttons->button(QDialogButtonBox::Ok),
                   buttons->button(QDialogButtonBox::Cancel)});
    m_list->setCurrentCell(0, kEntryIndex);
    m_list->setFocus();

    // URLs are collected in entry order, so the row number the loader reports is also the table
    // row that ShowCover updates.
    std::vector<std::string> urls;
    for (const CEntryOffer& entry : m_entries)
    {
        urls.push_back(entry.m_thumbnailUrl);
    }
    // Each finished cover is passed back with its row number; the lambda runs on the loader's
    // side, so it only queues the work and does not touch widgets.
    m_covers = std::make_unique<CCoverRowLoader>(
        std::move(urls),
        [this](size_t row, CCoverImage cover)
        {
            // Hands the picture to the window's thread; dropped when the dialog is gone.
            QMetaObject::invokeMethod(
                this, [this, row, picture = std::move(cover)] { ShowCover(row, picture); },
                Qt::QueuedConnection);
        });
    m_covers->Start();
}

CMediaSelectDlg::~CMediaSelectDlg()
{
    m_covers->StopAndWait(); // before the rows its callbacks fill go away
}

// Builds every row from m_entries in order, so table row i always stands for entry i; the table is
// never sorted.
void CMediaSelectDlg::FillList()
{
    m_list->setRowCount(static_cast<int>(m_entries.size()));
    // One blank boxed picture is made once and shared by every cover cell until its real cover
    // arrives.
    const QPixmap blank = CoverInBox(CCoverImage(), kCoverWidth, kCoverHeight);
    for (size_t i = 0; i < m_entries.size(); ++i)
    {
        const int row = static_cast<int>(i);
        const CEntryOffer& entry = m_entries[i];
        auto* index = new QTableWidgetItem(QString::number(row + 1));
        // The index cell is checkable and selectable but carries no editable flag, so its number
        // text cannot be changed.
        index->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Every row starts ticked, so pressing OK straight away downloads all entries.
        index->setCheckState(Qt::Checked);
        m_list->setItem(row, kEntryIndex, index);
        auto* cover = new QTableWidgetItem;
        cover->setData(Qt::DecorationRole, blank);
        m_list->setItem(row, kEntryCover, cover);
        m_list->setItem(row, kEntryTitle,
                        new QTableWidgetItem(entry.m_title.empty()
                                                 ? QString("unknown")
                                                 : QString::fromStdString(entry.m_title)));
        // A zero or negative duration leaves the cell empty rather than showing a zero time.
        auto* duration = new QTableWidgetItem(
            entry.m_durationInMs > 0 ? QString::fromStdString(DurationText(entry.m_durationInMs))
                                     : QString());
        duration->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_list->setItem(row, kEntryDuration, duration);
    }
}

// Called on the window's thread for each cover the loader delivers; a row number outside the table
// yields no item and is ignored.
void CMediaSelectDlg::ShowCover(size_t row, const CCoverImage& cover)
{
    if (QTableWidgetItem* item = m_list->item(static_cast<int>(row), kEntryCover))
    {
        item->setData(Qt::DecorationRole, CoverInBox(cover, kCoverWidth, kCoverHeight));
    }
}

// Relies on FillList having put an index item in every row; a missing item would be dereferenced
// here.
void CMediaSelectDlg::SetAllTicked(bool ticked)
{
    for (int row = 0; row < m_list->rowCount(); ++row)
    {
        m_list->item(row, kEntryIndex)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

// Unticking all first makes the double-clicked row the only one chosen, then accept goes through
// done, which collects it.
void CMediaSelectDlg::ChooseOnly(int row)
{
    SetAllTicked(false);
    m_list->item(row, kEntryIndex)->setCheckState(Qt::Checked);
    accept();
}

// Stops the cover loader before closing. Only an accepted close records the ticked rows; a cancel
// leaves m_chosen empty.
void CMediaSelectDlg::done(int result)
{
    m_covers->StopAndWait();
    m_chosen.clear();
    if (result == QDialog::Accepted)
    {
        for (int row = 0; row < m_list->rowCount(); ++row)
        {
            if (m_list->item(row, kEntryIndex)->checkState() == Qt::Checked)
            {
                // Table rows map one to one to entries, so the row number is the entry's index in
                // the vector passed to the constructor.
                m_chosen.push_back(static_cast<size_t>(row));
            }
        }
    }
    CAutoCloseDialog::done(result);
}

// Empty until done has run with an accepted result, and also empty if OK was pressed with nothing
// ticked.
std::vector<size_t> CMediaSelectDlg::Chosen() const
{
    return m_chosen;
}

// The base constructor has already built the list and started the cover loader; the playlist
// controls are then added to the top layout under the headline.
CPlaylistSelectDlg::CPlaylistSelectDlg(const std::vector<CEntryOffer>& entries,
                                       const CPlaylistNaming& naming, QWidget* parent)
    : CMediaSelectDlg(entries, parent),
      m_createFolder(new QCheckBox("Create a folder for the playlist", this)),
      m_folderName(new QLineEdit(QString::fromStdString(naming.m_folderName), this)),
      m_nameFormat(new QLineEdit(QString::fromStdString(naming.m_fileNamePattern), this)),
      m_example(new QLabel(this))
{
    setWindowTitle("Playlist");
    Headline()->setText("This is a playlist. Please check items that you want to download.");
    m_createFolder->setChecked(naming.m_createFolder);
    m_folderName->setEnabled(naming.m_createFolder);
    // The folder-name field is enabled only while "Create a folder" is ticked, both at start and
    // on every toggle.
    connect(m_createFolder, &QCheckBox::toggled, m_folderName, &QLineEdit::setEnabled);
    connect(m_nameFormat, &QLineEdit::textChanged, this, &CPlaylistSelectDlg::UpdateExample);

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_createFolder);
    folderRow->addWidget(m_folderName, 1);
    TopLayout()->addLayout(folderRow);
    TopLayout()->addWidget(new QLabel("Save files with name format:", this));
    TopLayout()->addWidget(m_nameFormat);
    TopLayout()->addWidget(new QLabel("<index> = item index, <title> = video title.", this));
    TopLayout()->addWidget(m_example);
    // Puts the playlist controls ahead of the list in the tab order.
    ChainTabOrder({m_createFolder, m_folderName, m_nameFormat, List()});
    // Called once by hand, because the initial pattern was set in the constructor before
    // textChanged was connected.
    UpdateExample();
}

QString CPlaylistSelectDlg::ExampleLine() const
{
    return m_example->text();
}

// Builds the name the first entry would get: the pattern from the field, the first entry's
// sanitized title, index 1 and the total entry count. With no entries the title is an empty
// string.
void CPlaylistSelectDlg::UpdateExample()
{
    const std::string title = Entries().empty() ? std::string() : Entries().front().m_title;
    const std::string name = PlaylistFileName(m_nameFormat->text().toStdString(),
                                              SanitizeFileName(title), 1, Entries().size());
    m_example->setText("For example, the 1st file will be save as: \" " +
                       QString::fromStdString(name) + " \"");
}

// Reads the widgets as they stand; the folder name is returned even while its field is disabled.
CPlaylistNaming CPlaylistSelectDlg::Naming() const
{
    CPlaylistNaming naming;
    naming.m_createFolder = m_createFolder->isChecked();
    naming.m_folderName = m_folderName->text().toStdString();
    naming.m_fileNamePattern = m_nameFormat->text().toStdString();
    return naming;
}

// Saves the "Create a folder" choice to the settings on any close, OK or Cancel, then lets the
// base class collect the ticked rows.
void CPlaylistSelectDlg::done(int result)
{
    const bool createFolder = m_createFolder->isChecked();
    UpdateAppSettings([&](CAppSettings& settings)
                      { settings.m_createFolderForPlaylist = createFolder; });
    CMediaSelectDlg::done(result);
}

} // namespace clipvane
