/*
 * Scans each row of sixteen twice, first for its outermost inked codes and then for the blanks
 * between them.
 */
#include "FontMarks.h"

#include "Glyph.h"

namespace lumaport::fonts {

std::bitset<256> blankAmongFilled(const ChipFont &font)
{
    std::bitset<256> marked;
    for (int rowStart = 0; rowStart < ChipFont::kCharacters; rowStart += 16) {
        int firstInk = -1;
        int lastInk = -1;
        for (int code = rowStart; code < rowStart + 16; ++code)
            if (!isBlank(glyphOf(font, code))) {
                if (firstInk < 0)
                    firstInk = code;
                lastInk = code;
            }
        // Ink at 0x41 and 0x44 alone marks 0x42 and 0x43; in a row without ink firstInk stays -1
        // and the loop is skipped.
        for (int code = firstInk + 1; firstInk >= 0 && code < lastInk; ++code)
            if (isBlank(glyphOf(font, code)))
                marked.set(std::size_t(code));
    }
    return marked;
}

} // namespace lumaport::fonts
