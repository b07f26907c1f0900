// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CoverPictures.h"

#include <QPainter>

namespace clipvane
{

// Picks the pixel format from the channel count: 4 is RGBA, 3 is RGB, and any other count is read
// as 8-bit grey. Each row is width times channels bytes, so a 100-pixel RGB row is 300 bytes.
QImage ImageFromCover(const CCoverImage& cover)
{
    const QImage::Format format = cover.m_channels == 4   ? QImage::Format_RGBA8888
                                  : cover.m_channels == 3 ? QImage::Format_RGB888
                                                          : QImage::Format_Grayscale8;
    QImage view(cover.m_pixels.data(), cover.m_width, cover.m_height,
                cover.m_width * cover.m_channels, format);
    // The view only borrows the cover's buffer; the copy detaches it, so the image stays valid
    // after the cover is gone.
    return view.copy(); // owns its pixels
}

QPixmap CoverInBox(const CCoverImage& cover, int width, int height)
{
    QPixmap box(width, height);
    box.fill(Qt::white);
    if (cover.Empty())
    {
        return box;
    }
    const QImage scaled =
        ImageFromCover(cover).scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&box);
    // Centres the scaled picture in the box. A 120×90 picture in a 160×90 box is drawn at x 20, y
    // 0.
    painter.drawImage((width - scaled.width()) / 2, (height - scaled.height()) / 2, scaled);
    return box;
}

} // namespace clipvane
