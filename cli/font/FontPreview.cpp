/*
 * Draws all 256 characters of a font as magnified dots in a labelled 16 x 16 grid.
 * FontPreviewLayout does the geometry: its constructor derives every measure from the scale, and
 * the rectangles for cells, dots and labels follow from those. renderFontPreview() paints in
 * layers, each over the last: margin, grid, paper, ink, then labels. All painting after the first
 * fill goes through fillRect().
 */
#include "FontPreview.h"

#include "chip/FontPicture.h"
#include "chip/FontUpload.h"

#include <algorithm>
#include <array>

namespace lumaport {

namespace {

constexpr int kColumns = 16;
constexpr int kCharWidth = 8;
constexpr int kCharHeight = kFontRows;
constexpr int kGridLine = 1;

// Hex digits 0..F, 5 x 7, one byte a row, the leftmost pixel in bit 4.
constexpr int kDigitWidth = 5;
constexpr int kDigitHeight = 7;
constexpr std::array<std::array<std::uint8_t, kDigitHeight>, 16> kDigits{{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}, // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}, // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}, // 9
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, // A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}, // B
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, // C
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}, // D
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, // E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}, // F
}};

// Needs a 32-bit image, since it writes whole QRgb values into the scan line. Clipping keeps those
// writes inside the image; a rectangle wholly outside it draws nothing. QRect's right() is the
// last column inside, hence the + 1 for the end of the fill.
void fillRect(QImage &image, const QRect &rect, QRgb colour)
{
    const QRect clipped = rect & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::fill(line + clipped.left(), line + clipped.right() + 1, colour);
    }
}

// Draws the hex digits of text centred in box, each pixel a unit x unit square.
void drawLabel(QImage &image, const QRect &box, const char *text, int unit)
{
    const int count = int(std::char_traits<char>::length(text));
    // Each digit takes its 5 columns and a gap of one, with no gap after the last: two digits at
    // unit 2 are (2 * 6 - 1) * 2 = 22 pixels wide.
    const int width = (count * (kDigitWidth + 1) - 1) * unit;
    const int left = box.left() + (box.width() - width) / 2;
    const int top = box.top() + (box.height() - kDigitHeight * unit) / 2;
    for (int i = 0; i < count; ++i) {
        const char ch = text[i];
        // Takes only 0..9 and capital A..F; other characters would index outside kDigits. 'C'
        // gives 2 + 10 = 12.
        const int digit = ch <= '9' ? ch - '0' : ch - 'A' + 10;
        const int x0 = left + i * (kDigitWidth + 1) * unit;
        for (int y = 0; y < kDigitHeight; ++y)
            for (int x = 0; x < kDigitWidth; ++x)
                if ((kDigits[std::size_t(digit)][std::size_t(y)] >> (kDigitWidth - 1 - x)) & 1)
                    fillRect(image, QRect(x0 + x * unit, top + y * unit, unit, unit),
                             kPreviewLabel);
    }
}

} // namespace

// The initializers build on one another, so the members must stay declared in this order. At scale
// 4 the label scale is 2, the padding 4 and the margin 6, which puts the grid's left edge at 6 +
// 22 + 6 = 34 and its top at 6 + 14 + 6 = 26.
FontPreviewLayout::FontPreviewLayout(int scale)
    : m_scale(std::clamp(scale, kMinScale, kMaxScale)),
      m_labelScale(std::max(1, (m_scale + 1) / 2)), m_pad(std::max(1, m_scale)),
      m_margin(3 * m_labelScale)
{
    // Left: two digits of row label between margins; top: one digit high.
    m_left = m_margin + (2 * kDigitWidth + 1) * m_labelScale + m_margin;
    m_top = m_margin + kDigitHeight * m_labelScale + m_margin;
}

// Measured from the last cell, so it follows changes to cell(). At scale 4 that cell ends at
// column 689 and row 937; adding 1 for the inclusive edge, the grid line and the margin gives 697
// x 945.
QSize FontPreviewLayout::imageSize() const
{
    const QRect last = cell(255);
    return {last.right() + 1 + kGridLine + m_margin, last.bottom() + 1 + kGridLine + m_margin};
}

// Neighbouring cells share one grid line, so the step is the cell's size plus 1. At scale 4 a cell
// is 40 x 56; character 0x41 is in column 1, row 4, at x = 35 + 41 = 76 and y = 27 + 4 * 57 = 255.
QRect FontPreviewLayout::cell(int c) const
{
    const int width = 2 * m_pad + kCharWidth * m_scale;
    const int height = 2 * m_pad + kCharHeight * m_scale;
    const int column = c % kColumns;
    const int row = c / kColumns;
    return {m_left + kGridLine + column * (width + kGridLine),
            m_top + kGridLine + row * (height + kGridLine), width, height};
}

QRect FontPreviewLayout::dot(int c, int x, int y) const
{
    const QRect box = cell(c);
    return {box.left() + m_pad + x * m_scale, box.top() + m_pad + y * m_scale, m_scale, m_scale};
}

// Cells 0..15 form the top row, so a column number also serves as a character code here.
QRect FontPreviewLayout::columnLabel(int column) const
{
    const QRect box = cell(column);
    return {box.left(), m_margin, box.width(), kDigitHeight * m_labelScale};
}

// The width left between the margins is exactly that of two digits; drawLabel() centres them on
// the height of the cell.
QRect FontPreviewLayout::rowLabel(int row) const
{
    const QRect box = cell(row * kColumns);
    return {m_margin, box.top(), m_left - 2 * m_margin, box.height()};
}

QImage renderFontPreview(const FontPicture &picture, int scale)
{
    const FontPreviewLayout layout(scale);
    QImage image(layout.imageSize(), QImage::Format_RGB32);
    image.fill(kPreviewMargin);

    // The grid: lines everywhere inside its outline, then each cell's paper on top.
    const QRect first = layout.cell(0);
    const QRect last = layout.cell(255);
    // The corners are inclusive points, one grid line outside the first and last cells. What the
    // cells' paper leaves uncovered stays visible as the lines.
    fillRect(image,
             QRect(QPoint(first.left() - kGridLine, first.top() - kGridLine),
                   QPoint(last.right() + kGridLine, last.bottom() + kGridLine)),
             kPreviewGrid);

    // The bits as the upload sends them: block (row, quarter), byte k is
    // character 64 quarter + k, leftmost pixel in the top bit.
    for (int row = 0; row < kCharHeight; ++row) {
        for (int quarter = 0; quarter < kFontQuarters; ++quarter) {
            const FontBlock block = fontBlock(picture, row, quarter);
            for (int k = 0; k < kFontBlockSize; ++k) {
                const int c = kFontBlockSize * quarter + k;
                // Paper goes down once, before the cell's first dots; repeated on later rows it
                // would wipe out the dots already drawn.
                if (row == 0)
                    fillRect(image, layout.cell(c), kPreviewPaper);
                for (int x = 0; x < kCharWidth; ++x)
                    if ((block[std::size_t(k)] >> (7 - x)) & 1)
                        fillRect(image, layout.dot(c, x, row), kPreviewInk);
            }
        }
    }

    static const char *const kHex[] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                       "8", "9", "A", "B", "C", "D", "E", "F"};
    static const char *const kRows[] = {"00", "10", "20", "30", "40", "50", "60", "70",
                                        "80", "90", "A0", "B0", "C0", "D0", "E0", "F0"};
    for (int i = 0; i < kColumns; ++i) {
        drawLabel(image, layout.columnLabel(i), kHex[i], layout.labelScale());
        drawLabel(image, layout.rowLabel(i), kRows[i], layout.labelScale());
    }
    return image;
}

} // namespace lumaport
