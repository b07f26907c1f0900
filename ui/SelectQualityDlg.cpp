// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SelectQualityDlg.h"

#include "engine/CoverRowLoader.h"
#include "sources/StreamChoice.h"
#include "ui/CoverPictures.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace clipvane
{
namespace
{

// Handed to CAutoCloseDialog as this dialog's bit; MediaSelectDlg.cpp hands 0.
constexpr int kAutoCloseBit = 1;
constexpr int kCoverWidth = 130;
constexpr int kCoverHeight = 74;
// Tree items are nested under groups and rebuilt after each sort, so each item carries its index
// into m_content.m_rows; group items carry none.
constexpr int kRowRole = Qt::UserRole + 1; // the row's index in the list content

// Maps a header column index to its sort key; the order must match the header labels, so clicking
// column 4 ("Size") sorts by SelectQualityColumn::Size.
const SelectQualityColumn kColumns[] = {SelectQualityColumn::Format, SelectQualityColumn::Quality,
                                        SelectQualityColumn::VideoInfo,
                                        SelectQualityColumn::AudioInfo, SelectQualityColumn::Size};

} // namespace

// Keeps its own copy of the list because SortBy reorders m_content.m_rows in place.
CSelectQualityDlg::CSelectQualityDlg(const CSelectQualityList& list, QWidget* parent)
    : CAutoCloseDialog(kAutoCloseBit, parent), m_content(list), m_cover(new QLabel(this)),
      m_list(new QTreeWidget(this))
{
    setWindowTitle("Select Quality");
    resize(680, 460);
    auto* title = new QLabel(QString::fromStdString(m_content.m_title), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    m_cover->setFixedSize(kCoverWidth, kCoverHeight);
    // A blank boxed cover is shown until the loader delivers the real one, or for good if there is
    // no cover URL.
    m_cover->setPixmap(CoverInBox(CCoverImage(), kCoverWidth, kCoverHeight));
    auto* duration = new QLabel(QString::fromStdString(m_content.m_duration), this);
    auto* message = new QLabel(QString::fromStdString(m_content.m_prompt), this);
    message->setWordWrap(true);

    m_list->setColumnCount(5);
    m_list->setHeaderLabels({"Format", "Quality", "Video Info", "Audio Info", "Size"});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Format, Quality and Size keep their widths; the two info columns share the rest.
    QHeaderView* header = m_list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    // Column 0 also holds the tree indent once groups are shown, so the indentation is added to
    // its 72 pixels.
    m_list->setColumnWidth(0, 72 + m_list->indentation());
    m_list->setColumnWidth(1, 80);
    m_list->setColumnWidth(4, 80);
    m_list->header()->setSectionsClickable(true);
    m_list->header()->setSortIndicatorShown(false);
    connect(m_list->header(), &QHeaderView::sectionClicked, this, &CSelectQualityDlg::SortBy);
    FillList();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    // Connected to this class's accept, not QDialog's, so OK with nothing selected shows a message
    // instead of closing.
    connect(buttons, &QDialogButtonBox::accepted, this, &CSelectQualityDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CSelectQualityDlg::UpdateOk);
    // A group header has no row index, so double-clicking it gives -1 and does not accept.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this,
            [this]
            {
                if (SelectedRow() >= 0)
                {
                    accept();
                }
            });
    // Sets OK's initial state: disabled unless FillList preselected a row.
    UpdateOk();

    auto* texts = new QVBoxLayout;
    texts->addWidget(title);
    texts->addWidget(duration);
    texts->addWidget(message);
    texts->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(m_cover);
    top->addLayout(texts, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(AutoCloseBox());
    bottom->addStretch(1);
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);
    layout->addLayout(bottom);
    // The keys choose in the list from the start: the arrows move the choice, Enter takes it.
    ChainTabOrder({m_list, AutoCloseBox(), m_ok, buttons->button(QDialogButtonBox::Cancel)});
    m_list->setFocus();

    // The loader exists only when there is a cover URL, which is why the destructor checks it for
    // null.
    if (!m_content.m_coverUrl.empty())
    {
        m_coverLoader = std::make_unique<CCoverRowLoader>(
            std::vector<std::string>{m_content.m_coverUrl},
            [this](size_t, CCoverImage cover)
            {
                QMetaObject::invokeMethod(
                    this,
                    [this, picture = std::move(cover)]
                    { m_cover->setPixmap(CoverInBox(picture, kCoverWidth, kCoverHeight)); },
                    Qt::QueuedConnection);
            });
        m_coverLoader->Start();
    }
}

CSelectQualityDlg::~CSelectQualityDlg()
{
    if (m_coverLoader)
    {
        m_coverLoader->StopAndWait();
    }
}

// Rebuilds the whole tree from m_content: first one header per group, then every row in the
// current m_rows order, placed under its group or at the top level.
void CSelectQualityDlg::FillList()
{
    m_list->clear();
    std::vector<QTreeWidgetItem*> groups;
    for (const std::string& group : m_content.m_groups)
    {
        auto* item = new QTreeWidgetItem(m_list, {QString::fromStdString(group)});
        // Group headers are enabled but not selectable, so a selection can only ever be a stream
        // row.
        item->setFlags(Qt::ItemIsEnabled);
        item->setFirstColumnSpanned(true);
        item->setExpanded(true);
        groups.push_back(item);
    }
    const QFont boldFont = [this]
    {
        QFont font = m_list->font();
        font.setBold(true);
        return font;
    }();
    QTreeWidgetItem* preselected = nullptr;
    for (size_t i = 0; i < m_content.m_rows.size(); ++i)
    {
        const CSelectQualityRow& row = m_content.m_rows[i];
        const QStringList texts = {
            QString::fromStdString(row.m_format), QString::fromStdString(row.m_quality),
            QString::fromStdString(row.m_videoInfo), QString::fromStdString(row.m_audioInfo),
            QString::fromStdString(row.m_size)};
        // A row whose group is negative or past the last group goes at the top level; with 2
        // groups, m_group values of -1 and 2 both land there.
        const bool grouped = row.m_group >= 0 && static_cast<size_t>(row.m_group) < groups.size();
        auto* item = grouped ? new QTreeWidgetItem(groups[static_cast<size_t>(row.m_group)], texts)
                             : new QTreeWidgetItem(m_list, texts);
        item->setData(0, kRowRole, static_cast<int>(i));
        item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
        for (int column = 0; column < 5; ++column)
        {
            if (row.m_bold)
            {
                item->setFont(column, boldFont);
            }
            if (row.m_grey)
            {
                item->setForeground(column, QColor(0x80, 0x80, 0x80));
            }
        }
        // Only the row at m_preselectedRow is selected; SortBy moves that index along with the
        // chosen row.
        if (static_cast<int>(i) == m_content.m_preselectedRow)
        {
            preselected = item;
        }
    }
    // Branch decorations are shown only when there are groups to expand.
    m_list->setRootIsDecorated(!groups.empty());
    m_list->expandAll();
    if (preselected != nullptr)
    {
        m_list->setCurrentItem(preselected);
        preselected->setSelected(true);
    }
}

// Any column index outside 0 to 4 is ignored.
void CSelectQualityDlg::SortBy(int column)
{
    if (column < 0 || column >= 5)
    {
        return;
    }
    // The first click sorts up, the same column again reverses, another keeps the direction.
    if (column == m_sortColumn)
    {
        m_ascending = !m_ascending;
    }
    m_sortColumn = column;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The chosen row stays chosen after the sort: it is found again by its stream.
    const int chosen = SelectedRow();
    // The stream index identifies the chosen row, because its position in m_rows changes during
    // the sort.
    const std::optional<size_t> chosenStream =
        chosen >= 0 ? std::optional(m_content.m_rows[static_cast<size_t>(chosen)].m_streamIndex)
                    : std::nullopt;
    const SelectQualityColumn key = kColumns[column];
    // The stable sort keeps rows that compare equal in their previous order; descending uses order
    // > 0, which is still a strict ordering.
    std::stable_sort(m_content.m_rows.begin(), m_content.m_rows.end(),
                     [&](const CSelectQualityRow& a, const CSelectQualityRow& b)
                     {
                         const int order = CompareSelectQualityRows(a, b, key);
                         return m_ascending ? order < 0 : order > 0;
                     });
    // If nothing was selected, the index stays at -1 and no row is reselected after the rebuild.
    m_content.m_preselectedRow = -1;
    for (size_t i = 0; chosenStream && i < m_content.m_rows.size(); ++i)
    {
        if (m_content.m_rows[i].m_streamIndex == *chosenStream)
        {
            m_content.m_preselectedRow = static_cast<int>(i);
        }
    }
    FillList();
    QApplication::restoreOverrideCursor();
}

// Returns the content index stored on the first selected item, or -1 when nothing is selected or
// the item carries no index.
int CSelectQualityDlg::SelectedRow() const
{
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
    {
        return -1;
    }
    const QVariant row = selected.front()->data(0, kRowRole);
    return row.isValid() ? row.toInt() : -1;
}

void CSelectQualityDlg::UpdateOk()
{
    m_ok->setEnabled(SelectedRow() >= 0);
}

// Refuses to close without a selection. m_chosen receives the row's stream index, not its position
// in the list, so it stays correct after any sort.
void CSelectQualityDlg::accept()
{
    const int row = SelectedRow();
    if (row < 0)
    {
        QMessageBox::information(this, windowTitle(), "Please select a stream.");
        return;
    }
    m_chosen = static_cast<int>(m_content.m_rows[static_cast<size_t>(row)].m_streamIndex);
    CAutoCloseDialog::accept();
}

} // namespace clipvane
