// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DownloadListModel.h"

#include "net/UrlUtils.h"

#include "base/TextUtils.h"
#include "engine/TaskFiles.h"
#include "ui/Commands.h"

#include <QApplication>
#include <QCursor>
#include <filesystem>

namespace clipvane
{
namespace
{

// Presents the download manager's tasks as table rows and keeps attached views in step with the
// manager's list changes. The manager calls the Begin/End pairs around inserts, removals, moves
// and resets, and each End clears the task-to-row cache so that RowOf rebuilds it from the
// manager's current order. OnTaskChanged only collects changed tasks, and a single-shot 250 ms
// timer later turns them into one dataChanged per row in FlushChanges. Cell text comes from the
// task's Texts() and GetStatus(), and sorting hands CompareBy to the manager's SortTasks.
constexpr int kRepaintIntervalMs = 250;
// UrlText cuts display addresses longer than this and appends "...", so a 300-character address
// shows as its first 256 characters plus the ellipsis.
constexpr int kMaxUrlCharacters = 256;

// Compares through QString without case, so "abc" and "ABC" give 0 and both text columns sort
// regardless of case.
int CompareText(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
}

// Three-way result built from operator< alone: for a=3, b=5 it gives -1, for equal values 0; for
// bools false sorts before true.
template <typename T> int CompareValues(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int64_t DurationOf(const CMediaDownloadTask& task)
{
    // The destination's duration wins once it is positive; otherwise the source's figure is used,
    // so an unfinished task still sorts by what the source reported.
    const int64_t destination = task.m_destination.m_durationInMs;
    return destination > 0 ? destination : task.m_source.m_durationInMs.Get();
}

int64_t SizeOf(const CMediaDownloadTask& task)
{
    // A completed task sorts by the size of the file it wrote, any other task by the size the
    // source announced.
    return task.IsCompleted() ? task.m_destination.m_size.Get() : task.m_source.m_size.Get();
}

bool HasPicture(const CMediaDownloadTask& task)
{
    // Any cached thumbnail file or a cover on either side counts as a picture; this is only the
    // cover column's sort key.
    return !task.m_destination.m_thumbnailCacheFile.empty() ||
           !task.m_destination.m_cover.Empty() || !task.m_source.m_cover.Empty();
}

QString UrlText(const std::string& phrase)
{
    QString text = QString::fromStdString(AddressForDisplay(phrase));
    if (text.size() > kMaxUrlCharacters)
    {
        text = text.left(kMaxUrlCharacters) + "...";
    }
    return text;
}

} // namespace

CDownloadListModel::CDownloadListModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The timer runs once per start and OnTaskChanged starts it only when idle, so a burst of
    // changes within 250 ms yields a single flush.
    m_flush.setInterval(kRepaintIntervalMs);
    m_flush.setSingleShot(true);
    connect(&m_flush, &QTimer::timeout, this, &CDownloadListModel::FlushChanges);
}

int CDownloadListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: child indexes have no rows, and without a manager the list is empty.
    return parent.isValid() || m_manager == nullptr ? 0 : static_cast<int>(m_manager->Count());
}

int CDownloadListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kListColumnCount;
}

CMediaDownloadTask* CDownloadListModel::TaskAt(int row) const
{
    // Negative or too-large rows and a missing manager give null, which data, flags and setData
    // treat as an empty cell.
    if (m_manager == nullptr || row < 0 || static_cast<size_t>(row) >= m_manager->Count())
    {
        return nullptr;
    }
    return &m_manager->Task(static_cast<size_t>(row));
}

int CDownloadListModel::RowOf(const CMediaDownloadTask& task) const
{
    // The cache is filled in one pass over all tasks only when it is empty; the list-change
    // handlers clear it, so the next lookup sees the new order. A task not in the manager gives
    // -1.
    if (m_rows.isEmpty() && m_manager != nullptr)
    {
        for (size_t row = 0; row < m_manager->Count(); ++row)
        {
            m_rows.insert(&m_manager->Task(row), static_cast<int>(row));
        }
    }
    return m_rows.value(&task, -1);
}

QVariant CDownloadListModel::data(const QModelIndex& index, int role) const
{
    const CMediaDownloadTask* task = TaskOf(index);
    if (task == nullptr)
    {
        return {};
    }
    if (role == kTaskRole)
    {
        // The task pointer travels as void* under kTaskRole for code that needs the task itself
        // rather than its text.
        return QVariant::fromValue(static_cast<void*>(const_cast<CMediaDownloadTask*>(task)));
    }
    // The editor starts from the bare file name without its folder: for "C:/Videos/clip.mp4" it is
    // "clip.mp4".
    if (role == Qt::EditRole && index.column() == kListColumnFileName)
    {
        return QString::fromStdString(
            std::filesystem::path(task->m_destination.m_file).filename().string());
    }
    // Below this only display and tooltip text is produced; other roles such as decoration get
    // nothing.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
    {
        return {};
    }
    const CTaskTexts texts = task->Texts();
    // A destination value, once present, is shown instead of the source value, so a finished
    // download shows what it wrote rather than what was announced.
    const auto either = [](const std::string& first, const std::string& second)
    { return QString::fromStdString(first.empty() ? second : first); };
    switch (index.column())
    {
    case kListColumnUrl:
        return UrlText(task->m_options.m_phrase);
    case kListColumnFileName:
        return QString::fromStdString(texts.m_fileName);
    case kListColumnResolution:
        return either(texts.m_destinationResolution, texts.m_sourceResolution);
    case kListColumnDuration:
        return either(texts.m_destinationDuration, texts.m_sourceDuration);
    case kListColumnSize:
        return either(texts.m_destinationSize, texts.m_sourceSize);
    case kListColumnStatus:
    {
        // The tip tells the whole reason, which the cell may have to cut.
        const CTaskStatus status = task->GetStatus();
        QString text = QString::fromStdString(status.m_text);
        if (role == Qt::ToolTipRole && !status.m_detail.empty())
        {
            text += " (" + QString::fromStdString(status.m_detail) + ")";
        }
        return text;
    }
    default:
        return {};
    }
}

QVariant CDownloadListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Column 0 has no header text; sections 1..7 map to consecutive column commands, e.g. section
    // 3 gives kCmdColumnFirst + 2.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section <= 0 ||
        section >= kListColumnCount)
    {
        return {};
    }
    return CommandText(kCmdColumnFirst + section - 1).m_text;
}

Qt::ItemFlags CDownloadListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    const CMediaDownloadTask* task = TaskOf(index);
    // Only a completed task whose destination file still exists is editable, since committing the
    // edit renames that file.
    if (task != nullptr && index.column() == kListColumnFileName && task->IsCompleted() &&
        DestinationExists(*task))
    {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool CDownloadListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    CMediaDownloadTask* task = TaskOf(index);
    // Rechecks flags at commit time, so the rename is refused if the task or its file changed
    // since the editor opened.
    if (task == nullptr || role != Qt::EditRole || index.column() != kListColumnFileName ||
        !flags(index).testFlag(Qt::ItemIsEditable))
    {
        return false;
    }
    const QString name = value.toString().trimmed();
    // An empty name after trimming, or a nonzero result from the rename, both emit RenameFailed
    // with the typed name and keep the old name.
    if (name.isEmpty() || RenameDestinationFile(*task, name.toStdString()) != 0)
    {
        emit RenameFailed(name);
        return false;
    }
    // The task's file path changed, so the manager is asked to save, and the whole row is reported
    // as changed.
    m_manager->RequestSave();
    emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(kListColumnCount - 1));
    return true;
}

int CDownloadListModel::CompareBy(int column, const CMediaDownloadTask& a,
                                  const CMediaDownloadTask& b)
{
    switch (column)
    {
    case kListColumnState:
        // Orders by main state first and uses the sub-state only to break ties.
        if (const int main = CompareValues(a.m_mainState.Get(), b.m_mainState.Get()); main != 0)
        {
            return main;
        }
        return CompareValues(a.m_subState.Get(), b.m_subState.Get());
    case kListColumnCover:
        return CompareValues(HasPicture(a), HasPicture(b));
    case kListColumnUrl:
        return CompareText(a.m_options.m_phrase, b.m_options.m_phrase);
    case kListColumnFileName:
        return CompareText(std::filesystem::path(a.m_destination.m_file).filename().string(),
                           std::filesystem::path(b.m_destination.m_file).filename().string());
    case kListColumnResolution:
        // Resolution sorts by the source's video quality value, not by the text the cell shows.
        return CompareValues(a.m_source.m_videoQuality, b.m_source.m_videoQuality);
    case kListColumnDuration:
        return CompareValues(DurationOf(a), DurationOf(b));
    case kListColumnSize:
        return CompareValues(SizeOf(a), SizeOf(b));
    case kListColumnStatus:
        // Status sorts by its text, so equal statuses group together alphabetically.
        return CompareText(a.GetStatus().m_text, b.GetStatus().m_text);
    default:
        return 0;
    }
}

void CDownloadListModel::sort(int column, Qt::SortOrder order)
{
    // A bad column or no manager leaves both the order and the stored sort settings unchanged.
    if (m_manager == nullptr || column < 0 || column >= kListColumnCount)
    {
        return;
    }
    m_sortColumn = column;
    m_sortOrder = order;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Descending flips the sign of every comparison, so a pair giving -1 becomes 1 and the
    // strict-less predicate reverses the order, while equal pairs stay not-less.
    const int direction = order == Qt::AscendingOrder ? 1 : -1;
    m_manager->SortTasks(
        [column, direction](const CMediaDownloadTask& a, const CMediaDownloadTask& b)
        { return CompareBy(column, a, b) * direction < 0; });
    QApplication::restoreOverrideCursor();
}

void CDownloadListModel::BeginInsertTasks(size_t first, size_t count)
{
    // Qt takes an inclusive last row: inserting 3 tasks at position 10 announces rows 10..12.
    beginInsertRows({}, static_cast<int>(first), static_cast<int>(first + count) - 1);
}

void CDownloadListModel::EndInsertTasks()
{
    // The cache is cleared before Qt learns of the new rows, so any lookup it triggers maps tasks
    // to their new positions.
    m_rows.clear();
    endInsertRows();
    emit TaskStateChanged();
}

void CDownloadListModel::BeginRemoveTask(size_t index)
{
    beginRemoveRows({}, static_cast<int>(index), static_cast<int>(index));
}

void CDownloadListModel::EndRemoveTask()
{
    m_rows.clear();
    m_changed.clear(); // a removed task must not be looked up again
    endRemoveRows();
    emit TaskStateChanged();
}

void CDownloadListModel::BeginMoveTask(size_t from, size_t to)
{
    // Qt names the row before which the moved row lands.
    const int target = static_cast<int>(to > from ? to + 1 : to);
    // Moving row 2 down to 5 passes 6 to Qt; moving row 5 up to 2 passes 2.
    beginMoveRows({}, static_cast<int>(from), static_cast<int>(from), {}, target);
}

void CDownloadListModel::EndMoveTask()
{
    m_rows.clear();
    endMoveRows();
}

void CDownloadListModel::BeginResetList()
{
    beginResetModel();
}

void CDownloadListModel::EndResetList()
{
    m_rows.clear();
    m_changed.clear();
    endResetModel();
    emit TaskStateChanged();
}

void CDownloadListModel::OnTaskChanged(CMediaDownloadTask& task, int)
{
    // The column mask is ignored: every change repaints the whole row, and a task changing many
    // times before the flush is held once.
    m_changed.insert(&task);
    if (!m_flush.isActive())
    {
        m_flush.start();
    }
}

void CDownloadListModel::FlushChanges()
{
    // The pending set is taken out first, so changes reported while these signals are handled
    // start a new batch.
    const QSet<const CMediaDownloadTask*> changed = std::exchange(m_changed, {});
    for (const CMediaDownloadTask* task : changed)
    {
        // A task no longer found in the manager gives -1 and is skipped.
        if (const int row = RowOf(*task); row >= 0)
        {
            emit dataChanged(index(row, 0), index(row, kListColumnCount - 1));
        }
    }
    // The frame hears TaskStateChanged only when this batch held at least one task.
    if (!changed.isEmpty())
    {
        emit TaskStateChanged();
    }
}

} // namespace clipvane
