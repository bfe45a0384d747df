// A chip character's twelve rows as the font editor's tests write them: as
// numbers to compare, and a shape with ink in every column to draw with.
#pragma once

#include "fonts/Glyph.h"

#include <QList>

namespace lumaport::test {

using Rows = QList<int>; // a glyph's twelve rows, as numbers

// The rows of glyph, top first.
inline Rows rowsOf(const fonts::Glyph &glyph)
{
    Rows rows;
    for (const auto row : glyph)
        rows << row;
    return rows;
}

// The glyph of rows; rows past the twelfth are left out, missing ones blank.
inline fonts::Glyph glyphFrom(const Rows &rows)
{
    fonts::Glyph glyph{};
    for (qsizetype i = 0; i < rows.size() && i < 12; ++i)
        glyph[std::size_t(i)] = std::uint8_t(rows[i]);
    return glyph;
}

// An 'A'-ish glyph with ink in every column and several rows.
inline const Rows kShape{0x18, 0x24, 0x42, 0x81, 0xFF, 0x81, 0x81, 0x00, 0x00, 0x00, 0x01, 0x80};

} // namespace lumaport::test
