// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QColor>
#include <QPixmap>
#include <QPolygonF>
#include <QRectF>

#include <vector>

namespace clipvane
{

// A filled shape of a picture drawn in a 48-unit square: a rounded rectangle, or a polygon when
// `m_points` is not empty.
struct CFlatShape
{
    QColor m_colour;
    QRectF m_rect;
    qreal m_radius = 0;
    QPolygonF m_points;
};

using FlatPicture = std::vector<CFlatShape>;

// The same shapes as a pixmap of any size and as an SVG document, so that the icons the desktop
// shows from the icon theme and those the window paints are one drawing.
QPixmap PaintFlatPicture(const FlatPicture& picture, int size);
QByteArray FlatPictureSvg(const FlatPicture& picture);

} // namespace clipvane
