// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/DownloadListModel.h"

#include <QCache>
#include <QImage>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace clipvane
{

// Decoded covers of the rows on screen, read from the tasks' cover cache files (or from a
// cover still in memory), so that a long list holds only what it shows.
class CCoverCache
{
public:
    CCoverCache() : m_images(24 * 1024 * 1024) {}
    // The task's cover, or a null image.
    QImage CoverOf(const CMediaDownloadTask& task);

private:
    QCache<QString, QImage> m_images; // by cache file, costed in bytes
};

// A button drawn inside a cell.
struct CCellButton
{
    int m_command = 0;
    QString m_text;
    QString m_hoverText;
    QRect m_rect;
};

// Draws the list's rows as the list view shows them: the state icon, the cover box, wrapped
// texts, the buttons inside cells, the progress line along the bottom and the hot row's
// remove icon; and reports clicks on those buttons.
class CDownloadRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kRemoveCommand = -1; // the hot row's remove icon

    explicit CDownloadRowDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // Renaming in place: a plain line over the name's text, kept inside its cell however long
    // the name (the default editor grows over the next cells).
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    // The small line under an unfinished row's status ("Left: 1.2 MB  45%"); none for a
    // finished row.
    static QString ProgressLine(const CMediaDownloadTask& task);
    // The narrowest File Name column that shows a completed row's buttons whole.
    static int FileNameColumnMinimum(const QFontMetrics& metrics);

    void SetHotRow(int row) { m_hotRow = row; }
    // The pointer is on no button any more (it left the list, or the button went from under
    // it): the prompt goes.
    bool HasHover() const { return !m_hoverText.isEmpty(); }
    void ClearHover()
    {
        if (!m_hoverText.isEmpty())
        {
            m_hoverText.clear();
            emit HoverTextChanged({});
        }
    }
    void SetCoverShown(bool shown) { m_coverShown = shown; }
    // Whether the Duration and Size columns are hidden: their texts then go on the cover.
    void SetLabelsOnCover(bool duration, bool size)
    {
        m_durationOnCover = duration;
        m_sizeOnCover = size;
    }
    static int RowHeight(bool coverShown, int coverHeight);

    // The buttons of a cell, placed in `cell`.
    static QList<CCellButton> ButtonsOf(const CMediaDownloadTask& task, int column, QRect cell,
                                        const QFontMetrics& metrics);
    // The inner rectangle of a row's cell (the row's rounded box, clipped to the cell).
    static QRect InnerRect(QRect cell, bool coverShown, int coverHeight);
    static QRect RemoveIconRect(QRect inner);

signals:
    void ButtonClicked(int row, int command);
    // The text for the status bar while the pointer is over a button (empty when it left).
    void HoverTextChanged(const QString& text);

private:
    static int ButtonWidth(const QString& text, const QFontMetrics& metrics);
    void PaintCover(QPainter& painter, QRect cell, const CMediaDownloadTask& task,
                    bool selected) const;
    void PaintButtons(QPainter& painter, const QList<CCellButton>& buttons) const;

    mutable CCoverCache m_covers;
    int m_hotRow = -1;
    bool m_coverShown = true;
    bool m_durationOnCover = false;
    bool m_sizeOnCover = false;
    QString m_hoverText;
};

} // namespace clipvane
