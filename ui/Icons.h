// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>

#include "ui/FlatShapes.h"

#include <array>

namespace clipvane
{

// The program's pictures, drawn in code so that they stay sharp at any scale: flat shapes in
// the program's red and a few status colours.
namespace Icons
{

inline constexpr QRgb kAccent = 0xFFFE2D56; // the progress bar's red

// The sizes the desktop's icon theme and the window use for the program's icon.
inline constexpr std::array kAppIconSizes = {16, 24, 32, 48, 64, 128, 256};

// The program's icon: a play sign over a bar on a red rounded square.
FlatPicture AppPicture();
// The icon of a ".download" list file: a page carrying the program's icon.
FlatPicture ListFilePicture();
QIcon App();
// The state icon of a status code (24×24), or a null pixmap for states that show none.
QPixmap State(int statusCode, int size = 24);
// The cover placeholder (32×32) for a video or an audio task.
QPixmap Placeholder(bool audio);
// The hot row's remove icon (32×32).
QPixmap Remove();
// A toolbar picture (24×24) for a command.
QIcon Toolbar(int command);
// The drop box's picture (48×48): idle or busy.
QPixmap DropBox(bool busy);
// A digit "0" to "9" for the drop box (8×10).
QPixmap Digit(int digit);

} // namespace Icons

} // namespace clipvane
