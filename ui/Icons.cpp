// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Icons.h"

#include "model/TaskStates.h"
#include "ui/Commands.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

namespace clipvane::Icons
{
namespace
{

QPixmap Blank(int width, int height)
{
    // The transparent fill means that only what is painted shows.
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void Prepare(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
}

// A filled circle with a white sign drawn by `sign` in a 24-unit square.
template <typename Sign> QPixmap Badge(int size, QColor colour, Sign sign)
{
    QPixmap pixmap = Blank(size, size);
    QPainter painter(&pixmap);
    Prepare(painter);
    // The scale maps the sign's 24-unit coordinates onto the pixmap. The circle at (2,2,20,20)
    // leaves a two-unit margin on each side.
    painter.scale(size / 24.0, size / 24.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(2, 2, 20, 20));
    // The white brush is set along with the pen so that signs drawn as shapes, such as the stop
    // square, come out solid.
    painter.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::white);
    sign(painter);
    return pixmap;
}

void DownArrow(QPainter& painter, QRectF box)
{
    // The shaft runs down the middle of the box. The two head strokes rise from the bottom point
    // by half the box width on each side. For the box (8,6.5,8,11), the tip is at (12,17.5) and
    // the arms start at (8,13.5) and (16,13.5).
    const qreal x = box.center().x();
    painter.drawLine(QPointF(x, box.top()), QPointF(x, box.bottom()));
    painter.drawLine(QPointF(x - box.width() / 2, box.bottom() - box.width() / 2),
                     QPointF(x, box.bottom()));
    painter.drawLine(QPointF(x + box.width() / 2, box.bottom() - box.width() / 2),
                     QPointF(x, box.bottom()));
}

} // namespace

FlatPicture AppPicture()
{
    // In the 48-unit square, this draws a rounded accent square with radius 11, a white triangle
    // and a white bar below it.
    return {
        {QColor::fromRgba(kAccent), QRectF(2, 2, 44, 44), 11, {}},
        {Qt::white, {}, 0, QPolygonF({{18, 12}, {34, 22}, {18, 32}})},
        {Qt::white, QRectF(13, 35, 22, 4), 2, {}},
    };
}

FlatPicture ListFilePicture()
{
    // This is a grey page outline with a clipped corner, a white page inset by 1.5 units, and a
    // light triangle for the folded corner.
    FlatPicture picture = {
        {QColor(0x9A, 0xA0, 0xA6),
         {},
         0,
         QPolygonF({{9, 3}, {30, 3}, {39, 12}, {39, 45}, {9, 45}})},
        {Qt::white,
         {},
         0,
         QPolygonF({{10.5, 4.5}, {29.4, 4.5}, {37.5, 12.6}, {37.5, 43.5}, {10.5, 43.5}})},
        {QColor(0xD0, 0xD4, 0xD8), {}, 0, QPolygonF({{29.4, 4.5}, {29.4, 12.6}, {37.5, 12.6}})},
    };
    // The program's mark in the middle of the page, at three eighths of its size.
    QTransform place;
    // Points are scaled first and then shifted. So the mark's square (2,2,44,44) becomes
    // (15.75,18.75,16.5,16.5), centred horizontally on the page at x 24.
    place.translate(15, 18);
    place.scale(0.375, 0.375);
    for (CFlatShape shape : AppPicture())
    {
        shape.m_rect = place.mapRect(shape.m_rect);
        // mapRect does not touch the radius, so it is scaled by hand: 11 becomes 4.125.
        shape.m_radius *= 0.375;
        shape.m_points = place.map(shape.m_points);
        picture.push_back(shape);
    }
    return picture;
}

QIcon App()
{
    QIcon icon;
    for (const int size : kAppIconSizes)
    {
        // One pixmap is added per listed size, so QIcon can pick the nearest drawn size instead of
        // scaling a single image.
        icon.addPixmap(PaintFlatPicture(AppPicture(), size));
    }
    return icon;
}

QPixmap State(int statusCode, int size)
{
    // A status code with no case gets a null pixmap. The canceled-but-exists and incomplete states
    // share the orange badge.
    switch (statusCode)
    {
    case kStatusPaused:
        return Badge(size, QColor(0xF0, 0xA0, 0x20),
                     [](QPainter& p)
                     {
                         p.drawLine(QPointF(9.5, 8), QPointF(9.5, 16));
                         p.drawLine(QPointF(14.5, 8), QPointF(14.5, 16));
                     });
    case kStatusActive:
        return Badge(size, QColor(0x20, 0x80, 0xE0),
                     [](QPainter& p) { DownArrow(p, QRectF(8, 6.5, 8, 11)); });
    case kStatusQueued:
        return Badge(size, QColor(0x90, 0x98, 0xA0),
                     [](QPainter& p)
                     {
                         p.drawLine(QPointF(12, 7), QPointF(12, 12));
                         p.drawLine(QPointF(12, 12), QPointF(15.5, 14.5));
                     });
    case kStatusCompleted:
        return Badge(size, QColor(0x2E, 0xB0, 0x5A),
                     [](QPainter& p)
                     {
                         p.setBrush(Qt::NoBrush);
                         p.drawPolyline(QPolygonF({{7.5, 12.5}, {10.8, 15.8}, {16.5, 8.5}}));
                     });
    case kStatusCanceledExists:
    case kStatusIncomplete:
        return Badge(size, QColor(0xF0, 0x80, 0x20),
                     [](QPainter& p)
                     {
                         p.drawLine(QPointF(12, 7), QPointF(12, 13));
                         // With the 2.4 round-cap pen, a single point is drawn as a round dot
                         // below the stroke.
                         p.drawPoint(QPointF(12, 16.8));
                     });
    case kStatusFailed:
        return Badge(size, QColor(0xE0, 0x3A, 0x3A),
                     [](QPainter& p)
                     {
                         p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
                         p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
                     });
    case kStatusCanceled:
        return Badge(size, QColor(0x70, 0x78, 0x80),
                     [](QPainter& p) { p.drawRect(QRectF(9, 9, 6, 6)); });
    default:
        return {};
    }
}

QPixmap Placeholder(bool audio)
{
    // The audio placeholder draws two ellipses joined by a polyline. The other draws a rounded
    // frame with a filled triangle inside it, all in the same grey.
    QPixmap pixmap = Blank(32, 32);
    QPainter painter(&pixmap);
    Prepare(painter);
    painter.setPen(QPen(QColor(0xB0, 0xB4, 0xB8), 2));
    painter.setBrush(Qt::NoBrush);
    if (audio)
    {
        painter.drawEllipse(QRectF(7, 20, 7, 6));
        painter.drawEllipse(QRectF(19, 17, 7, 6));
        painter.drawPolyline(QPolygonF({{14, 23}, {14, 8}, {26, 5}, {26, 20}}));
    }
    else
    {
        painter.drawRoundedRect(QRectF(4, 7, 24, 18), 3, 3);
        painter.setBrush(QColor(0xB0, 0xB4, 0xB8));
        // The pen is dropped before the triangle, so it is a plain fill in the frame's grey.
        painter.setPen(Qt::NoPen);
        painter.drawPolygon(QPolygonF({{13, 11}, {21, 16}, {13, 21}}));
    }
    return pixmap;
}

QPixmap Remove()
{
    QPixmap pixmap = Blank(32, 32);
    QPainter painter(&pixmap);
    Prepare(painter);
    painter.setPen(Qt::NoPen);
    // A faint disc, with alpha 28, sits behind a dark grey cross.
    painter.setBrush(QColor(0, 0, 0, 28));
    painter.drawEllipse(QRectF(6, 6, 20, 20));
    painter.setPen(QPen(QColor(0x60, 0x60, 0x60), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(12, 12), QPointF(20, 20));
    painter.drawLine(QPointF(20, 12), QPointF(12, 20));
    return pixmap;
}

QIcon Toolbar(int command)
{
    // Every command is drawn on the same 24-pixel square with a round-capped ink pen. A command
    // with no case gets three dots.
    QPixmap pixmap = Blank(24, 24);
    QPainter painter(&pixmap);
    Prepare(painter);
    const QColor ink(0x40, 0x44, 0x48);
    painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (command)
    {
    case kCmdPasteAndStart:
    case kCmdPastePageSourceAndStart:
        painter.drawRoundedRect(QRectF(5, 5, 14, 16), 2, 2);
        // The board outline is drawn without a brush. The clip above it is drawn after the brush
        // is set, so only the clip is filled.
        painter.setBrush(ink);
        painter.drawRect(QRectF(9, 3, 6, 4));
        painter.setPen(QPen(QColor::fromRgba(kAccent), 2, Qt::SolidLine, Qt::RoundCap));
        DownArrow(painter, QRectF(9, 9, 6, 9));
        break;
    case kCmdAddUrl:
        // A plus: a new download.
        painter.setPen(QPen(QColor::fromRgba(kAccent), 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(12, 5), QPointF(12, 19));
        painter.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case kCmdStartAll:
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2E, 0xB0, 0x5A));
        painter.drawPolygon(QPolygonF({{7, 4}, {20, 12}, {7, 20}}));
        break;
    case kCmdPauseAll:
        painter.setPen(QPen(QColor(0xF0, 0xA0, 0x20), 3.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(8.5, 5), QPointF(8.5, 19));
        painter.drawLine(QPointF(15.5, 5), QPointF(15.5, 19));
        break;
    case kCmdRemoveCompleted:
        // A two-point polyline draws the lid line over the bin.
        painter.drawPolyline(QPolygonF({{5, 7}, {19, 7}}));
        painter.drawRoundedRect(QRectF(7, 7, 10, 13), 1.5, 1.5);
        painter.drawLine(QPointF(10, 4), QPointF(14, 4));
        // The check mark switches to a thinner green pen after the ink parts are drawn.
        painter.setPen(QPen(QColor(0x2E, 0xB0, 0x5A), 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawPolyline(QPolygonF({{9.5, 13.5}, {11.5, 15.5}, {14.8, 11.5}}));
        break;
    case kCmdMainMenu:
        for (const qreal y : {7.0, 12.0, 17.0})
        {
            painter.drawLine(QPointF(5, y), QPointF(19, y));
        }
        break;
    default:
        painter.setBrush(ink);
        for (const qreal x : {6.0, 12.0, 18.0})
        {
            painter.drawEllipse(QPointF(x, 12), 1.2, 1.2);
        }
        break;
    }
    return QIcon(pixmap);
}

QPixmap DropBox(bool busy)
{
    // When busy, this is a plain accent square. When idle, it is a dark square at alpha 230 with a
    // white down arrow above a line.
    QPixmap pixmap = Blank(48, 48);
    QPainter painter(&pixmap);
    Prepare(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(busy ? QColor::fromRgba(kAccent) : QColor(0x30, 0x34, 0x38, 230));
    painter.drawRoundedRect(QRectF(1, 1, 46, 46), 10, 10);
    if (!busy)
    {
        painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        DownArrow(painter, QRectF(17, 11, 14, 20));
        painter.drawLine(QPointF(14, 36), QPointF(34, 36));
    }
    return pixmap;
}

QPixmap Digit(int digit)
{
    QPixmap pixmap = Blank(8, 10);
    QPainter painter(&pixmap);
    // The font is 11 pixels tall, while the pixmap is 10, so the text rectangle starts at y -1 and
    // is 12 tall to centre the glyph.
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The remainder by 10 keeps nonnegative values to a single digit in the 8-pixel width: 12
    // shows as "2".
    painter.drawText(QRect(0, -1, 8, 12), Qt::AlignCenter, QString::number(digit % 10));
    return pixmap;
}

} // namespace clipvane::Icons
