#pragma once

#include <QIcon>
#include <QPixmap>

namespace clipvane
{

// The program's pictures, drawn in code so that they stay sharp at any scale: flat shapes in
// the program's red and a few status colours.
namespace Icons
{

inline constexpr QRgb kAccent = 0xFFFE2D56; // the progress bar's red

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
