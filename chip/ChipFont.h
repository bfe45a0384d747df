// A font as the chip holds it, and the one way its characters are drawn.
//
// The chip keeps 256 characters of 8 x 12 pixels per font and receives them
// block by block (see FontUpload.h): block (r, q) carries pixel row r of
// characters 64q..64q+63. A ChipFont holds exactly those bits, so a font that
// is only partly uploaded holds the rows that arrived and blank rows elsewhere.
//
// drawGlyph() is the only code that turns these bits into pixels. The virtual
// chip's screen and "lumaport-cli font preview --text" both draw through it, so
// the two agree pixel for pixel.
#pragma once

#include "FontUpload.h"

#include <QByteArrayView>
#include <QImage>
#include <QPoint>
#include <QRgb>

#include <array>
#include <cstdint>

namespace lumaport {

class FontPicture;

class ChipFont
{
public:
    static constexpr int kCharacters = 256;
    static constexpr int kCharWidth = 8;
    static constexpr int kCharHeight = kFontRows;

    // A blank font: no character has ink. The chip's fonts start so.
    ChipFont() = default;

    // The font an upload of picture leaves on the chip: the bits of its
    // blocks (fontBlock()), so exactly what the ink rule makes of the picture.
    static ChipFont fromPicture(const FontPicture &picture);

    // Stores block (row, quarter) as it arrived: byte k becomes pixel row row
    // of character 64 quarter + k. row 0..11 and quarter 0..3; others are ignored.
    void setBlock(int row, int quarter, const FontBlock &block);

    // Sets pixel row y (0..11) of character code to bits, leftmost pixel in
    // the top bit: what the font editor draws. Other rows are ignored.
    void setRow(std::uint8_t code, int y, std::uint8_t bits)
    {
        if (y >= 0 && y < kCharHeight)
            m_rows[std::size_t(code) * kCharHeight + std::size_t(y)] = bits;
    }

    // Pixel row y (0..11) of character code, leftmost pixel in the top bit.
    std::uint8_t row(std::uint8_t code, int y) const
    {
        return m_rows[std::size_t(code) * kCharHeight + std::size_t(y)];
    }
    // True when pixel (x, y) of character code is ink (x 0..7, y 0..11).
    bool ink(std::uint8_t code, int x, int y) const { return (row(code, y) >> (7 - x)) & 1; }

    friend bool operator==(const ChipFont &, const ChipFont &) = default;

private:
    std::array<std::uint8_t, kCharacters * kCharHeight> m_rows{};
};

// The colours a character is drawn in: ink for set bits, ground for clear ones.
struct GlyphColours
{
    QRgb ink;
    QRgb ground;
};

// The chip's picture: white characters on a black ground, as on a monitor.
// Inverted characters swap the two.
inline constexpr GlyphColours kChipColours{0xFFFFFFFFu, 0xFF000000u};

inline constexpr GlyphColours inverse(GlyphColours colours)
{
    return {colours.ground, colours.ink};
}

// The magnification that lumaport-sim's screen and the text preview of
// lumaport-cli use unless told otherwise, so that their pictures match.
inline constexpr int kDefaultGlyphScale = 3;

// Draws character code of font with its top left corner at topLeft, each
// chip pixel as a scale x scale square (scale 1 or more): 8 scale x 12 scale
// pixels in all. Whatever falls outside image is left out. image must be
// Format_RGB32 or Format_ARGB32.
void drawGlyph(QImage &image, QPoint topLeft, const ChipFont &font, std::uint8_t code, int scale,
               GlyphColours colours = kChipColours);

// The characters of text side by side in one line, without gaps, each drawn
// by drawGlyph(): 8 scale x text.size() by 12 scale pixels, Format_RGB32. A
// null image when text is empty or the picture would be too large to hold.
QImage renderGlyphLine(const ChipFont &font, QByteArrayView text, int scale,
                       GlyphColours colours = kChipColours);

} // namespace lumaport
