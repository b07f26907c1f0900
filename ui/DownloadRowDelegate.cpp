// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DownloadRowDelegate.h"

#include "app/ProductInfo.h"
#include "engine/TaskFiles.h"
#include "sources/MediaSourceSearch.h"
#include "ui/Commands.h"
#include "ui/CoverPictures.h"
#include "ui/Icons.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace clipvane
{
namespace
{

// Draws each download row as one framed box spread over its cells, with per-column content, small
// in-cell buttons and a progress strip, and turns mouse events on those buttons into commands.
// ButtonsOf chooses a cell's buttons from the task's state and lays them out left to right along
// the cell's bottom; paint and editorEvent both call it with the inner rectangle from InnerRect,
// so hit-testing follows what was drawn. CCoverCache supplies cover images, preferring decoded
// covers held on the task and otherwise loading, scaling and caching a thumbnail file. editorEvent
// records the hovered button's text in m_hoverText, which PaintButtons uses to highlight it.
constexpr int kButtonHeight = 19;
constexpr int kButtonMinimumWidth = 52;
constexpr int kCellMarginX = 6;
constexpr int kCellMarginY = 8;
constexpr int kButtonSpacing = 6;
// Height in pixels of the progress strip along the bottom edge of each row's box.
constexpr int kProgressHeight = 2;

// Selected rows use a darker fill and frame than other rows; the same frame colours outline the
// cover.
const QColor kSelectedFill(0xE8, 0xE8, 0xE8);
const QColor kSelectedFrame(0xD8, 0xD8, 0xD8);
const QColor kRowFill(0xF8, 0xF8, 0xF8);
const QColor kRowFrame(0xE8, 0xE8, 0xE8);
const QColor kProgressText(0x60, 0x60, 0x60);
const QColor kButtonText(0x20, 0x20, 0x20);

// Breaks the text into at most `lines` lines of `width`, the last one ending in an ellipsis when
// the text goes on.
QString WrapText(QString rest, const QFontMetrics& metrics, int width, int lines)
{
    QStringList out;
    while (!rest.isEmpty() && out.size() < lines)
    {
        // The last allowed line takes everything that remains, elided, so cut text always ends in
        // an ellipsis.
        if (out.size() == lines - 1)
        {
            out << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        qsizetype take = rest.size();
        // Drops one character at a time until the part fits; at least one character is kept, so a
        // single glyph wider than the line still moves the loop forward.
        while (take > 1 && metrics.horizontalAdvance(rest.left(take)) > width)
        {
            --take;
        }
        // Break after the last space that fits, when there is one.
        if (take < rest.size())
        {
            // Searching from take-1 finds the last space inside the fitting part. For "hello
            // world" where "hello wor" fits, take is 9, the space is at 5, take becomes 6, the
            // line is "hello" and "world" remains. With no space, or only one at position 0, the
            // line breaks mid-word.
            const qsizetype space = rest.lastIndexOf(' ', take - 1);
            take = space > 0 ? space + 1 : take;
        }
        // The break space stays at the end of this line and trimming removes it.
        out << rest.left(take).trimmed();
        rest = rest.mid(take);
    }
    return out.join('\n');
}

} // namespace

QImage CCoverCache::CoverOf(const CMediaDownloadTask& task)
{
    QString file;
    {
        // The task's record lock is held only while its cover fields and file names are read;
        // loading the file below happens outside it.
        const std::lock_guard lock(task.m_recordLock);
        for (const CCoverImage* cover : {&task.m_destination.m_cover, &task.m_source.m_cover})
        {
            // The destination's cover is tried before the source's, and each is used only if its
            // buffer holds width×height×channels bytes, e.g. 160×90×3 = 43200; a shorter buffer
            // falls through to the next cover or the thumbnail file.
            if (!cover->Empty() && static_cast<size_t>(cover->m_width * cover->m_height *
                                                       cover->m_channels) <= cover->m_pixels.size())
            {
                return ImageFromCover(*cover);
            }
        }
        // With no usable cover, the destination's thumbnail file is preferred and the source's is
        // the fallback.
        file = QString::fromStdString(task.m_destination.m_thumbnailCacheFile.empty()
                                          ? task.m_source.m_thumbnailCacheFile
                                          : task.m_destination.m_thumbnailCacheFile);
    }
    if (file.isEmpty())
    {
        return {};
    }
    // Loaded thumbnails are kept per file path, so repaints do not read the file again.
    if (const QImage* cached = m_images.object(file))
    {
        return *cached;
    }
    QImage image(file);
    if (image.isNull())
    {
        return {};
    }
    // Fits within 144×256 keeping the aspect ratio: a 1280×720 thumbnail becomes 144×81.
    image = image.scaled(144, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The entry is stored as its own heap-allocated QImage with its byte size as its weight in the
    // cache.
    m_images.insert(file, new QImage(image), image.sizeInBytes());
    return image;
}

int CDownloadRowDelegate::RowHeight(bool coverShown, int coverHeight)
{
    // With covers the row is the cover height plus 9, e.g. 90 gives 99; without covers it is a
    // fixed 83.
    return coverShown ? coverHeight + 9 : 83;
}

QRect CDownloadRowDelegate::InnerRect(QRect cell, bool coverShown, int coverHeight)
{
    QRect inner = cell;
    if (coverShown)
    {
        // The box is two pixels taller than the cover and centred in the cell: a 99-pixel cell
        // with a 90-pixel cover gives height 92 and a top offset of 3. Without covers the box
        // keeps 4 pixels free above and below.
        const int height = coverHeight + 2;
        inner.setTop(cell.top() + (cell.height() - height) / 2);
        inner.setHeight(height);
    }
    else
    {
        inner.adjust(0, 4, 0, -4);
    }
    return inner;
}

QRect CDownloadRowDelegate::RemoveIconRect(QRect inner)
{
    // A 32×32 square in the inner box's bottom-right corner; paint draws the remove icon there and
    // editorEvent tests the same square.
    return QRect(inner.right() - 32, inner.bottom() - 32, 32, 32);
}

QList<CCellButton> CDownloadRowDelegate::ButtonsOf(const CMediaDownloadTask& task, int column,
                                                   QRect cell, const QFontMetrics& metrics)
{
    QList<CCellButton> buttons;
    const auto add = [&](int command, const char* text, const char* hover) {
        // Each button starts with an empty rectangle; positions are assigned after all of the
        // column's buttons are chosen.
        buttons.push_back({command, text, hover, {}});
    };
    switch (column)
    {
    case kListColumnUrl:
        if (task.m_options.m_phraseType == kPhraseAddress)
        {
            add(kCmdOpenWebPage, "Browse", "Open this web page with your web browser");
        }
        break;
    case kListColumnFileName:
        // A previewable unfinished file gets Preview instead of Play, while Open Folder depends
        // only on a playable file.
        if (!PreviewFile(task).empty())
        {
            add(kCmdPreview, "Preview", "Preview incomplete video");
        }
        else if (HasPlayableFile(task) && !task.m_destination.m_file.empty())
        {
            add(kCmdPlay, "Play", "Play downloaded video");
        }
        if (HasPlayableFile(task))
        {
            add(kCmdOpenFolder, "Open Folder", "Show destination file in folder");
        }
        break;
    case kListColumnStatus:
    {
        const int32_t status = task.GetStatus().m_code;
        // Active or queued tasks offer Pause; failed or incomplete ones offer Send Feedback only
        // when kHasSupportMail is set; other unfinished tasks offer Start, and a completed task
        // gets no status button.
        if (task.IsActive() || task.m_mainState == kMainStateQueued)
        {
            add(kCmdPause, "Pause", "Pause this download");
        }
        else if (status == kStatusFailed || status == kStatusIncomplete)
        {
            if (kHasSupportMail)
            {
                add(kCmdEmailUs, "Send Feedback",
                    "Send this URL to us, we will try to find out how to download this video, "
                    "thanks!");
            }
        }
        else if (!task.IsCompleted())
        {
            add(kCmdStart, "Start", "Start this download");
        }
        break;
    }
    default:
        break;
    }
    // Buttons run from the left margin with their bottoms kCellMarginY above the cell's bottom:
    // for a cell bottom of 100 they span y 74..92.
    int x = cell.left() + kCellMarginX;
    const int y = cell.bottom() - kCellMarginY - kButtonHeight + 1;
    for (CCellButton& button : buttons)
    {
        const int width = ButtonWidth(button.m_text, metrics);
        button.m_rect = QRect(x, y, width, kButtonHeight);
        x += width + kButtonSpacing;
    }
    return buttons;
}

int CDownloadRowDelegate::ButtonWidth(const QString& text, const QFontMetrics& metrics)
{
    // Text width plus 12 pixels of padding, rounded up to a multiple of 4 and never below 52: text
    // 45 wide gives 57, rounded to 60.
    const int width = metrics.horizontalAdvance(text) + 12;
    return std::max(kButtonMinimumWidth, (width + 3) / 4 * 4);
}

QWidget* CDownloadRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                            const QModelIndex&) const
{
    // Editing uses a plain line edit; the model gives it the file name through the edit role and
    // renames the file when the text is committed.
    return new QLineEdit(parent);
}

void CDownloadRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex&) const
{
    // The editor sits 4 pixels below the inner box's top, 2 pixels in from each side, at its own
    // preferred height.
    const QRect inner = InnerRect(option.rect, m_coverShown, AppSettings()->m_coverHeight);
    editor->setGeometry(inner.left() + 2, inner.top() + kCellMarginY / 2, inner.width() - 4,
                        editor->sizeHint().height());
}

QString CDownloadRowDelegate::ProgressLine(const CMediaDownloadTask& task)
{
    // A finished task whose worker thread is still running keeps its progress line.
    if (task.IsFinished() && !task.IsThreadRunning())
    {
        return {}; // "Left: 0 KB" under "Completed" tells nothing
    }
    const CTaskTexts texts = task.Texts();
    QString progress = QString::fromStdString(texts.m_progress);
    if (!texts.m_percentage.empty())
    {
        progress += "  " + QString::fromStdString(texts.m_percentage);
    }
    // Progress that is only whitespace counts as none, so the status cell draws no second line.
    return progress.trimmed().isEmpty() ? QString() : progress;
}

// Both margins, the two buttons' widths and one spacing between them.
int CDownloadRowDelegate::FileNameColumnMinimum(const QFontMetrics& metrics)
{
    // A completed row's two buttons, whole.
    return kCellMarginX + ButtonWidth("Play", metrics) + kButtonSpacing +
           ButtonWidth("Open Folder", metrics) + kCellMarginX;
}

QSize CDownloadRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Only the height is set here; the width still comes from the base class.
    size.setHeight(RowHeight(m_coverShown, AppSettings()->m_coverHeight));
    return size;
}

void CDownloadRowDelegate::PaintCover(QPainter& painter, QRect cell, const CMediaDownloadTask& task,
                                      bool selected) const
{
    const std::shared_ptr<const CAppSettings> settings = AppSettings();
    // The box has the configured cover size, sits one pixel in from the cell's left and is centred
    // vertically.
    const QRect box(cell.left() + 1, cell.top() + (cell.height() - settings->m_coverHeight) / 2,
                    settings->m_coverWidth, settings->m_coverHeight);
    const QImage cover = m_covers.CoverOf(task);
    if (!cover.isNull())
    {
        painter.fillRect(box, Qt::black);
        // The picture keeps its aspect ratio and is centred on black: a 144×81 image in a 160×120
        // box draws at 160×90 with bars above and below.
        const QSize fitted = cover.size().scaled(box.size(), Qt::KeepAspectRatio);
        const QRect target(box.center().x() - fitted.width() / 2 + 1,
                           box.center().y() - fitted.height() / 2 + 1, fitted.width(),
                           fitted.height());
        painter.drawImage(target, cover);
    }
    else
    {
        painter.fillRect(box, Qt::white);
        const QPixmap placeholder =
            Icons::Placeholder(task.m_source.m_mediaType == kMediaTypeAudio);
        painter.drawPixmap(box.center() - QPoint(15, 15), placeholder);
    }
    painter.setPen(selected ? kSelectedFrame : kRowFrame);
    painter.setBrush(Qt::NoBrush); // a frame only: the row's fill would cover the picture
    painter.drawRect(box.adjusted(0, 0, -1, -1));

    const CTaskTexts texts = task.Texts();
    QFont small = painter.font();
    // Labels use a font at 80% of the row's size; paint's save and restore undo the font and pen
    // changes.
    small.setPointSizeF(small.pointSizeF() * 0.8);
    painter.setFont(small);
    const QFontMetrics metrics(small);
    int labelTop = box.top() + 2;
    // Each non-empty label becomes a grey tag right-aligned at the top of the box, the next one
    // stacked below it; an empty text takes no space.
    const auto label = [&](const std::string& text)
    {
        if (text.empty())
        {
            return;
        }
        const QString value = QString::fromStdString(text);
        const int width = metrics.horizontalAdvance(value) + 6;
        const QRect rect(box.right() - width - 1, labelTop, width, metrics.height());
        painter.fillRect(rect, QColor(0xE0, 0xE0, 0xE0));
        painter.setPen(kButtonText);
        painter.drawText(rect, Qt::AlignCenter, value);
        labelTop += metrics.height() + 2;
    };
    // The duration and size tags each appear only when their option is on, and each prefers the
    // destination value as the list columns do.
    if (m_durationOnCover)
    {
        label(texts.m_destinationDuration.empty() ? texts.m_sourceDuration
                                                  : texts.m_destinationDuration);
    }
    if (m_sizeOnCover)
    {
        label(texts.m_destinationSize.empty() ? texts.m_sourceSize : texts.m_destinationSize);
    }
}

void CDownloadRowDelegate::PaintButtons(QPainter& painter, const QList<CCellButton>& buttons) const
{
    for (const CCellButton& button : buttons)
    {
        // The half-pixel inset places the one-pixel outline on whole pixels inside the button's
        // rectangle.
        const QRectF rect = QRectF(button.m_rect).adjusted(0.5, 0.5, -0.5, -0.5);
        // A button lights up when its hover text equals the one editorEvent last recorded; an
        // empty record lights up nothing.
        const bool hot = m_hoverText == button.m_hoverText && !m_hoverText.isEmpty();
        painter.setPen(QColor(0xC8, 0xC8, 0xC8));
        painter.setBrush(hot ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xF2, 0xF2, 0xF2));
        painter.drawRoundedRect(rect, 4, 4);
        painter.setPen(kButtonText);
        painter.drawText(button.m_rect, Qt::AlignCenter, button.m_text);
    }
}

void CDownloadRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    const auto* model = qobject_cast<const CDownloadListModel*>(index.model());
    const CMediaDownloadTask* task = model != nullptr ? model->TaskOf(index) : nullptr;
    // Cells from another model, or rows with no task, draw nothing.
    if (task == nullptr)
    {
        return;
    }
    const int coverHeight = AppSettings()->m_coverHeight;
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QRect cell = option.rect;
    QRect inner = InnerRect(cell, m_coverShown, coverHeight);
    // Only the first cell's box starts 4 pixels in, and only the first and last cells draw side
    // lines, so the row's cells read as one box.
    if (index.column() == 0)
    {
        inner.setLeft(cell.left() + 4);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // White background first, then the box fill without an outline, then the top and bottom frame
    // lines of this cell.
    painter->fillRect(cell, Qt::white);
    painter->setPen(Qt::NoPen);
    painter->setBrush(selected ? kSelectedFill : kRowFill);
    painter->drawRect(inner);
    painter->setPen(selected ? kSelectedFrame : kRowFrame);
    painter->drawLine(inner.topLeft(), inner.topRight());
    painter->drawLine(inner.bottomLeft(), inner.bottomRight());
    if (index.column() == 0)
    {
        painter->drawLine(inner.topLeft(), inner.bottomLeft());
    }
    if (index.column() == kListColumnCount - 1)
    {
        painter->drawLine(inner.topRight(), inner.bottomRight());
    }

    const CTaskStatus status = task->GetStatus();
    // Text area inside the margins, ending above the button row with 2 more pixels of gap.
    const QRect text = inner.adjusted(kCellMarginX, kCellMarginY, -kCellMarginX,
                                      -kCellMarginY - kButtonHeight - 2);
    painter->setPen(option.palette.color(QPalette::Text));
    switch (index.column())
    {
    case kListColumnState:
    {
        // The state icon is 24 pixels, or in a column narrower than 32 the width minus 8 but at
        // least 8: a 20-pixel column gives 12.
        const int size = cell.width() < 32 ? std::max(8, cell.width() - 8) : 24;
        const QPixmap icon = Icons::State(status.m_code, size);
        if (!icon.isNull())
        {
            painter->drawPixmap(cell.center() - QPoint(size / 2, size / 2), icon);
        }
        break;
    }
    case kListColumnCover:
        PaintCover(*painter, cell, *task, selected);
        break;
    case kListColumnUrl:
    case kListColumnFileName:
    {
        const QString value = index.data().toString();
        const QFontMetrics metrics(painter->font());
        // As many lines as fit the text area's height, at least one: 40 pixels with 16-pixel line
        // spacing gives 2.
        const int lines = std::max(1, text.height() / metrics.lineSpacing());
        const QString wrapped = WrapText(value, metrics, text.width(), lines);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop, wrapped);
        break;
    }
    case kListColumnResolution:
    case kListColumnDuration:
    case kListColumnSize:
    {
        // Resolution is left-aligned, duration and size right-aligned; each stays on one elided
        // line.
        const Qt::Alignment alignment =
            index.column() == kListColumnResolution ? Qt::AlignLeft : Qt::AlignRight;
        painter->drawText(text, static_cast<int>((alignment | Qt::AlignTop).toInt()),
                          painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight,
                                                            text.width()));
        break;
    }
    case kListColumnStatus:
    {
        const QFontMetrics metrics(painter->font());
        QString line = QString::fromStdString(status.m_text);
        if (!status.m_detail.empty())
        {
            line += " (" + QString::fromStdString(status.m_detail) + ")";
        }
        if (task->IsFinished() && !task->IsThreadRunning())
        {
            // A finished row has room for its whole reason: the text wraps, and no progress
            // line follows.
            const int lines = std::max(1, text.height() / metrics.lineSpacing());
            painter->drawText(text, Qt::AlignLeft | Qt::AlignTop,
                              WrapText(line, metrics, text.width(), lines));
            break;
        }
        // While the task runs, its status takes one elided line and any progress text goes one
        // line spacing plus 2 pixels lower in a smaller grey font.
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop,
                          metrics.elidedText(line, Qt::ElideRight, text.width()));
        if (const QString progress = ProgressLine(*task); !progress.isEmpty())
        {
            QFont small = painter->font();
            small.setPointSizeF(small.pointSizeF() * 0.85);
            painter->setFont(small);
            painter->setPen(kProgressText);
            painter->drawText(
                text.adjusted(0, metrics.lineSpacing() + 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                QFontMetrics(small).elidedText(progress, Qt::ElideRight, text.width()));
            // Back to the option's font, so the buttons below are measured and drawn at normal
            // size.
            painter->setFont(option.font);
        }
        break;
    }
    default:
        break;
    }
    // Buttons are laid out from the inner box, the same rectangle editorEvent uses to hit-test
    // them.
    PaintButtons(*painter, ButtonsOf(*task, index.column(), inner, painter->fontMetrics()));

    // The progress line along the bottom of the row's box.
    const QRect bar(inner.left(), inner.bottom() - kProgressHeight + 1, inner.width(),
                    kProgressHeight);
    // The strip is first cleared to white across this cell's box.
    painter->fillRect(bar, Qt::white);
    if (task->HasProgress())
    {
        // The share is clamped to 0..1, so a position past the length draws a full bar.
        const double share = std::clamp(static_cast<double>(task->m_progressPos) /
                                            static_cast<double>(task->m_progressLength),
                                        0.0, 1.0);
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        // The bar runs across the whole row: each cell paints its own share of it.
        const int rowLeft = view != nullptr ? view->visualRect(index.siblingAtColumn(0)).left() : 0;
        const int rowRight =
            view != nullptr ? view->visualRect(index.siblingAtColumn(kListColumnCount - 1)).right()
                            : cell.right();
        // With the row spanning x 0..799 and a share of 0.25 the fill ends before x 200: a cell
        // over 100..299 fills 100..199 and one over 300..399 fills nothing. Without a view the row
        // counts as starting at 0 and ending at this cell's right edge.
        const int filledRight = rowLeft + static_cast<int>(share * (rowRight - rowLeft + 1));
        const QRect filled =
            bar.intersected(QRect(rowLeft, bar.top(), filledRight - rowLeft, kProgressHeight));
        painter->fillRect(filled, QColor::fromRgba(Icons::kAccent));
    }
    // The remove icon appears only in the status cell of m_hotRow, in the square editorEvent
    // tests.
    if (index.row() == m_hotRow && index.column() == kListColumnStatus)
    {
        painter->drawPixmap(RemoveIconRect(inner).topLeft(), Icons::Remove());
    }
    painter->restore();
}

bool CDownloadRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                       const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const auto* listModel = qobject_cast<const CDownloadListModel*>(model);
    const CMediaDownloadTask* task = listModel != nullptr ? listModel->TaskOf(index) : nullptr;
    // Only mouse move, press and release over a task's cell are handled here; anything else goes
    // to the base class.
    if (task == nullptr ||
        (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonRelease &&
         event->type() != QEvent::MouseButtonPress))
    {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
    const QRect inner = InnerRect(option.rect, m_coverShown, AppSettings()->m_coverHeight);
    // Buttons are rebuilt from the task's current state for every event, as paint does; in
    // m_hotRow's status cell the remove square joins them as a button without text.
    QList<CCellButton> buttons = ButtonsOf(*task, index.column(), inner, option.fontMetrics);
    if (index.column() == kListColumnStatus && index.row() == m_hotRow)
    {
        buttons.push_back(
            {kRemoveCommand, {}, "Remove this item from list", RemoveIconRect(inner)});
    }
    QString hover;
    int command = 0;
    // When rectangles overlap, the later button in the list wins.
    for (const CCellButton& button : buttons)
    {
        if (button.m_rect.contains(point))
        {
            hover = button.m_hoverText;
            command = button.m_command;
        }
    }
    // HoverTextChanged fires only on a change, so moves within one button or across empty space do
    // not repeat it.
    if (hover != m_hoverText)
    {
        m_hoverText = hover;
        emit HoverTextChanged(hover);
    }
    // Away from every button the event goes on to the base class, and the view handles it as
    // usual.
    if (command == 0)
    {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    // Press and move over a button are consumed too, but only the release emits ButtonClicked with
    // the row and the command.
    if (event->type() == QEvent::MouseButtonRelease)
    {
        emit ButtonClicked(index.row(), command);
    }
    return true; // a click on a button does not change the selection
}

} // namespace clipvane
