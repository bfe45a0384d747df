/*
 * Copies a character out of a font as row bytes, writes one back, and computes edited copies.
 * Nothing here keeps state, and changed() works on a copy, so a font is altered only through
 * setGlyph.
 */
#include "Glyph.h"

#include <algorithm>

namespace lumaport::fonts {

namespace {

std::uint8_t mirrored(std::uint8_t bits)
{
    std::uint8_t out = 0;
    // Bit i goes to bit 7 - i: 0xC0, the two leftmost pixels, becomes 0x03.
    for (int i = 0; i < 8; ++i)
        if (bits & (1u << i))
            out |= std::uint8_t(0x80u >> i);
    return out;
}

} // namespace

Glyph glyphOf(const ChipFont &font, int code)
{
    Glyph glyph{};
    for (int y = 0; y < ChipFont::kCharHeight; ++y)
        glyph[std::size_t(y)] = font.row(std::uint8_t(code), y);
    return glyph;
}

void setGlyph(ChipFont &font, int code, const Glyph &glyph)
{
    for (int y = 0; y < ChipFont::kCharHeight; ++y)
        font.setRow(std::uint8_t(code), y, glyph[std::size_t(y)]);
}

bool isBlank(const Glyph &glyph)
{
    return std::all_of(glyph.cbegin(), glyph.cend(), [](std::uint8_t row) { return row == 0; });
}

Glyph changed(const Glyph &glyph, GlyphChange change)
{
    Glyph out = glyph;
    switch (change) {
    case GlyphChange::Clear:
        out.fill(0);
        break;
    case GlyphChange::Invert:
        for (auto &row : out)
            row = std::uint8_t(~row);
        break;
    case GlyphChange::ShiftLeft:
        // The shift is done in int; the cast drops the pixel pushed past the top bit, so 0x81
        // becomes 0x02.
        for (auto &row : out)
            row = std::uint8_t(row << 1);
        break;
    case GlyphChange::ShiftRight:
        for (auto &row : out)
            row = std::uint8_t(row >> 1);
        break;
    case GlyphChange::ShiftUp:
        // Rotating brings the old top row round to the bottom, where it is cleared.
        std::rotate(out.begin(), out.begin() + 1, out.end());
        out.back() = 0;
        break;
    case GlyphChange::ShiftDown:
        // Reverse iterators rotate the other way: the bottom row arrives at the top and is
        // cleared.
        std::rotate(out.rbegin(), out.rbegin() + 1, out.rend());
        out.front() = 0;
        break;
    case GlyphChange::FlipHorizontal:
        for (auto &row : out)
            row = mirrored(row);
        break;
    case GlyphChange::FlipVertical:
        std::reverse(out.begin(), out.end());
        break;
    }
    return out;
}

} // namespace lumaport::fonts
