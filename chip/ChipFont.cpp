/*
 * Fills a font's row bytes from picture blocks and paints them into 32-bit images. fromPicture()
 * stores each block through setBlock(); renderGlyphLine() sizes one image and leaves each
 * character to drawGlyph(). Both painters only read the font.
 */
#include "ChipFont.h"

#include "FontPicture.h"

#include <algorithm>
#include <limits>

namespace lumaport {

ChipFont ChipFont::fromPicture(const FontPicture &picture)
{
    ChipFont font;
    for (int r = 0; r < kFontRows; ++r)
        for (int q = 0; q < kFontQuarters; ++q)
            font.setBlock(r, q, fontBlock(picture, r, q));
    return font;
}

void ChipFont::setBlock(int row, int quarter, const FontBlock &block)
{
    if (row < 0 || row >= kCharHeight || quarter < 0 || quarter >= kFontQuarters)
        return;
    for (int k = 0; k < kFontBlockSize; ++k) {
        // Block (5, 2) fills row 5 of characters 128 to 191: k = 3 is character 131, stored at
        // byte 131 * 12 + 5 = 1577.
        const std::size_t code = std::size_t(kFontBlockSize * quarter + k);
        m_rows[code * kCharHeight + std::size_t(row)] = block[std::size_t(k)];
    }
}

void drawGlyph(QImage &image, QPoint topLeft, const ChipFont &font, std::uint8_t code, int scale,
               GlyphColours colours)
{
    if (scale < 1)
        return;
    const QRect box(topLeft, QSize(ChipFont::kCharWidth * scale, ChipFont::kCharHeight * scale));
    // Clipping first keeps scanLine() and line[px] inside the image; for a glyph wholly outside,
    // the rectangle is empty and neither loop runs.
    const QRect visible = box & image.rect();
    for (int py = visible.top(); py <= visible.bottom(); ++py) {
        const std::uint8_t bits = font.row(code, (py - box.top()) / scale);
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(py));
        for (int px = visible.left(); px <= visible.right(); ++px) {
            // Counted from the unclipped box, so a glyph cut at the left still shows its
            // right-hand columns.
            const int x = (px - box.left()) / scale;
            line[px] = (bits >> (7 - x)) & 1 ? colours.ink : colours.ground;
        }
    }
}

QImage renderGlyphLine(const ChipFont &font, QByteArrayView text, int scale, GlyphColours colours)
{
    if (text.isEmpty() || scale < 1)
        return {};
    // QImage refuses pictures of more than 2^31 bytes; ask for none that large.
    const qint64 width = qint64(ChipFont::kCharWidth) * scale * text.size();
    const qint64 height = qint64(ChipFont::kCharHeight) * scale;
    // Dividing the limit avoids overflow in the product. At scale 3 the height is 36, so width may
    // reach 14913080.
    if (width > std::numeric_limits<int>::max() / 4 / height)
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (qsizetype i = 0; i < text.size(); ++i)
        drawGlyph(image, QPoint(int(i) * ChipFont::kCharWidth * scale, 0), font,
                  std::uint8_t(text[i]), scale, colours);
    return image;
}

} // namespace lumaport
