// One character of a font as the editor changes it: twelve pixel rows of
// eight pixels, and what can be done to a character or a run of them.
//
// Pure functions on values: the document applies them, the undo stack
// records their results.
#pragma once

#include "chip/ChipFont.h"

#include <array>
#include <cstdint>
#include <vector>

namespace lumaport::fonts {

// Rows 0..11 from the top, the leftmost pixel in the top bit.
using Glyph = std::array<std::uint8_t, ChipFont::kCharHeight>;

// Character code of font.
Glyph glyphOf(const ChipFont &font, int code);
// Writes glyph into character code of font.
void setGlyph(ChipFont &font, int code, const Glyph &glyph);

bool isBlank(const Glyph &glyph);

// What the editor's character commands do to one character.
enum class GlyphChange
{
    Clear,
    Invert,
    ShiftLeft, // each moves the ink one pixel; what leaves the cell is lost
    ShiftRight,
    ShiftUp,
    ShiftDown,
    FlipHorizontal, // left and right swapped
    FlipVertical,   // top and bottom swapped
};

Glyph changed(const Glyph &glyph, GlyphChange change);

} // namespace lumaport::fonts
