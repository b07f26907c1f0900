// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/CoverImage.h"

#include <QImage>
#include <QPixmap>

namespace clipvane
{

// A decoded cover as a Qt image that owns its pixels.
QImage ImageFromCover(const CCoverImage& cover);
// The cover scaled into a box of the given size, centred, on white; a white box without one.
QPixmap CoverInBox(const CCoverImage& cover, int width, int height);

} // namespace clipvane
