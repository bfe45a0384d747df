// What an upload sent, turned back into a picture: a font as the chip receives
// it (48 blocks of 64 bytes) made into the font picture an operator draws
// (chip/FontPicture.h), 2048 x 12 pixels, character c in columns 8c..8c+7.
// The virtual chip gives it to its screen as the font and saves it in its
// output directory, so what arrived can be compared with what was sent.
#pragma once

#include <QImage>

#include <array>
#include <cstdint>

namespace lumaport::sim {

// Block 4r + q holds pixel row r of characters 64q..64q+63: byte k carries the
// pixels x = 512q + 8k + l for l = 0..7, leftmost pixel in the top bit.
using FontBlocks = std::array<std::array<std::uint8_t, 64>, 48>;

inline constexpr int kFontWidth = 2048;
inline constexpr int kFontHeight = 12;

// Black where a bit is set, white where it is clear: the colours the uploader
// reads back as set (red component zero) and clear. A one-bit image, so it
// saves as a small BMP that Lumaport can upload again.
QImage pictureFromBlocks(const FontBlocks &blocks);

} // namespace lumaport::sim
