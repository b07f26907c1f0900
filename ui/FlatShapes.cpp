// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FlatShapes.h"

#include <QPainter>

namespace clipvane
{
namespace
{

// Writes up to six significant digits and drops trailing zeros, so whole coordinates such as 11
// come out as "11" and 0.375 as "0.375".
QByteArray Number(qreal value)
{
    return QByteArray::number(value, 'g', 6);
}

// The colour goes into a fill attribute as #rrggbb, which carries no alpha. A separate
// fill-opacity is added only when the colour is not fully opaque. For example, alpha 230 gives
// fill-opacity="0.901961".
QByteArray SvgColour(const QColor& colour)
{
    QByteArray text = "fill=\"" + colour.name(QColor::HexRgb).toLatin1() + "\"";
    if (colour.alpha() != 255)
    {
        text += " fill-opacity=\"" + Number(colour.alphaF()) + "\"";
    }
    return text;
}

} // namespace

QPixmap PaintFlatPicture(const FlatPicture& picture, int size)
{
    // The transparent fill leaves everything outside the shapes see-through. The scale lets every
    // shape keep its 48-unit coordinates: at size 24, the point (18,12) lands on (9,6).
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 48.0, size / 48.0);
    // With no pen, shapes are fills only, as in the SVG, which has no stroke.
    painter.setPen(Qt::NoPen);
    for (const CFlatShape& shape : picture)
    {
        painter.setBrush(shape.m_colour);
        if (shape.m_points.isEmpty())
        {
            painter.drawRoundedRect(shape.m_rect, shape.m_radius, shape.m_radius);
        }
        else
        {
            painter.drawPolygon(shape.m_points);
        }
    }
    return pixmap;
}

QByteArray FlatPictureSvg(const FlatPicture& picture)
{
    QByteArray svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" "
                     "viewBox=\"0 0 48 48\">\n";
    // Shapes are written in list order, so later ones lie above earlier ones, just as they do in
    // the pixmap.
    for (const CFlatShape& shape : picture)
    {
        if (shape.m_points.isEmpty())
        {
            svg += "  <rect x=\"" + Number(shape.m_rect.x()) + "\" y=\"" +
                   Number(shape.m_rect.y()) + "\" width=\"" + Number(shape.m_rect.width()) +
                   "\" height=\"" + Number(shape.m_rect.height()) + "\" rx=\"" +
                   Number(shape.m_radius) + "\" " + SvgColour(shape.m_colour) + "/>\n";
        }
        else
        {
            QByteArray points;
            for (const QPointF& point : shape.m_points)
            {
                // Each point is written as x,y, with a space before every point but the first.
                points +=
                    (points.isEmpty() ? "" : " ") + Number(point.x()) + "," + Number(point.y());
            }
            svg += "  <polygon points=\"" + points + "\" " + SvgColour(shape.m_colour) + "/>\n";
        }
    }
    return svg + "</svg>\n";
}

} // namespace clipvane
