// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/MediaDownloadManager.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <QTimer>

namespace clipvane
{

// The list's columns, in display order.
inline constexpr int kListColumnState = 0;
inline constexpr int kListColumnCover = 1;
inline constexpr int kListColumnUrl = 2;
inline constexpr int kListColumnFileName = 3;
inline constexpr int kListColumnResolution = 4;
inline constexpr int kListColumnDuration = 5;
inline constexpr int kListColumnSize = 6;
inline constexpr int kListColumnStatus = 7;
inline constexpr int kListColumnCount = 8;

// The manager's tasks as rows, in the manager's order. It hears the manager's changes as its
// list client and repaints a changed row at most about four times a second, so that many
// running downloads and long lists stay cheap.
class CDownloadListModel : public QAbstractTableModel, public CDownloadListClient
{
    Q_OBJECT

public:
    static constexpr int kTaskRole = Qt::UserRole + 1;

    explicit CDownloadListModel(QObject* parent = nullptr);
    void SetManager(CMediaDownloadManager* manager) { m_manager = manager; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The file name of a completed download whose file is there can be edited in place: the
    // file is renamed.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    void sort(int column, Qt::SortOrder order) override;

    CMediaDownloadTask* TaskAt(int row) const;
    CMediaDownloadTask* TaskOf(const QModelIndex& index) const { return TaskAt(index.row()); }
    int RowOf(const CMediaDownloadTask& task) const;
    // Compares two tasks by a column's sort key (negative, 0, positive).
    static int CompareBy(int column, const CMediaDownloadTask& a, const CMediaDownloadTask& b);
    int SortColumn() const { return m_sortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }

    // CDownloadListClient
    void BeginInsertTasks(size_t first, size_t count) override;
    void EndInsertTasks() override;
    void BeginRemoveTask(size_t index) override;
    void EndRemoveTask() override;
    void BeginMoveTask(size_t from, size_t to) override;
    void EndMoveTask() override;
    void BeginResetList() override;
    void EndResetList() override;
    void OnTaskChanged(CMediaDownloadTask& task, int columns) override;
    void OnSpeedChanged(int64_t bytesPerSecond) override { emit SpeedChanged(bytesPerSecond); }

signals:
    void SpeedChanged(qint64 bytesPerSecond);
    // A task's state changed (for the frame's commands and counts).
    void TaskStateChanged();
    // A file could not take the name typed for it (taken, or not allowed).
    void RenameFailed(const QString& name);

private:
    void FlushChanges();

    CMediaDownloadManager* m_manager = nullptr;
    mutable QHash<const CMediaDownloadTask*, int> m_rows; // rebuilt after list changes
    QSet<const CMediaDownloadTask*> m_changed;
    QTimer m_flush;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

} // namespace clipvane
