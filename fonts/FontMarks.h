// What the editor points out in a font while it is drawn. Nothing here is
// refused: an upload sends whatever is drawn.
#pragma once

#include "chip/ChipFont.h"

#include <bitset>

namespace lumaport::fonts {

// The characters with no ink that have characters with ink on both sides of
// them in their row of sixteen (0x40..0x4F, say): a letter forgotten, more
// likely than a character meant blank. A blank at either end of a row, or in
// a row without ink, is not marked.
std::bitset<256> blankAmongFilled(const ChipFont &font);

} // namespace lumaport::fonts
