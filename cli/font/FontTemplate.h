// The blank font picture an operator draws a font on.
//
// It is 2048 x 12 and white, with the 256 cells told apart by a light tint on
// every other cell and a warmer tint on the first cell of each group of
// sixteen (codes 00, 10, ... F0). Every tint keeps its red component well
// above zero, so none of it is ink: only what the operator draws in black (or
// any colour without red) reaches the chip.
#pragma once

#include <QImage>
#include <QRgb>

namespace lumaport {

inline constexpr QRgb kTemplateGround = 0xFFFFFFu;     // even cells
inline constexpr QRgb kTemplateOddCell = 0xDCE8FAu;    // odd cells: pale blue
inline constexpr QRgb kTemplateGroupStart = 0xFFE6B4u; // cells 00, 10, ... F0: pale amber

// The template, Format_RGB32.
QImage fontTemplateImage();

} // namespace lumaport
