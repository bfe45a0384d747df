/*
 * Paints a chip screen into a QImage, either as the whole video field or as one row of cells
 * without the field. ScreenLayout turns a scale into an image size and cell rectangles.
 * renderScreen() walks those rectangles while renderScreenRow() builds its own, and both hand them
 * to drawCell(), which draws a glyph or blank ground and then the cursor over it. The layout and
 * fittingScreenScale() measure the field by the same fieldSize().
 */
#include "ScreenImage.h"

#include <algorithm>

namespace lumaport::sim {

namespace {

void fill(QImage &image, const QRect &rect, QRgb colour)
{
    // right() and bottom() of a QRect are the last pixels inside it, hence the <= and the + 1
    // below. A rect wholly outside the image leaves an empty one, whose bottom lies above its top,
    // so nothing is written.
    const QRect visible = rect & image.rect();
    for (int y = visible.top(); y <= visible.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::fill(line + visible.left(), line + visible.right() + 1, colour);
    }
}

// The field at scale 1: 4:3 with square pixels, or the cells where they
// reach further.
QSize fieldSize(int columns, int rows, int lines)
{
    // The + 2 makes the division round up: 288 lines give 1154 / 3 = 384 pixels, 240 lines give
    // 962 / 3 = 320.
    return {std::max(columns * ChipFont::kCharWidth, (lines * 4 + 2) / 3),
            std::max(lines, rows * ChipFont::kCharHeight)};
}

// Cell (x, y) of screen into box of image, and the cursor when it is there.
void drawCell(QImage &image, const QRect &box, const ChipScreen &screen, int x, int y, int scale)
{
    const ScreenCell &cell = screen.cell(x, y);
    if (cell.written)
        drawGlyph(image, box.topLeft(), screen.font(cell.font), cell.code, scale,
                  cell.inverted ? inverse(kChipColours) : kChipColours);
    else
        fill(image, box, kChipColours.ground);

    const ChipScreen::Settings &settings = screen.settings();
    if (!settings.cursorShown || settings.cursor != QPoint(x, y))
        return;
    QRect cursor = box;
    // bottom() is inclusive, so at scale 3 a cell whose last pixel row is 35 gets its cursor on
    // rows 30 to 35.
    cursor.setTop(cursor.bottom() + 1 - kCursorRows * scale);
    // The loop writes straight into scan lines, so a cell pushed below the field must be clipped
    // first.
    cursor &= image.rect();
    for (int py = cursor.top(); py <= cursor.bottom(); ++py) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(py));
        for (int px = cursor.left(); px <= cursor.right(); ++px)
            line[px] = line[px] == kChipColours.ink ? kChipColours.ground : kChipColours.ink;
    }
}

} // namespace

ScreenLayout::ScreenLayout(const ChipScreen &screen, int scale)
    : m_scale(std::clamp(scale, 1, kMaxScreenScale))
{
    const int lines = screen.settings().standard == VideoStandard::Pal ? kPalLines : kNtscLines;
    const int textWidth = screen.columns() * ChipFont::kCharWidth;
    const QSize field = fieldSize(screen.columns(), screen.rows(), lines);
    const int width = field.width();
    m_size = field * m_scale;
    // The margin is halved before scaling, so the cells start on a whole chip pixel: a field of
    // 384 around 240 pixels of text gives 72, or 144 at scale 2.
    m_origin =
        QPoint((width - textWidth) / 2 * m_scale, screen.settings().verticalPosition * m_scale);
}

QRect ScreenLayout::cell(int x, int y) const
{
    const int w = ChipFont::kCharWidth * m_scale;
    const int h = ChipFont::kCharHeight * m_scale;
    return {m_origin.x() + x * w, m_origin.y() + y * h, w, h};
}

QImage renderScreen(const ChipScreen &screen, int scale)
{
    const ScreenLayout layout(screen, scale);
    QImage image(layout.imageSize(), QImage::Format_RGB32);
    image.fill(kScreenField);
    const ChipScreen::Settings &settings = screen.settings();
    // A new QImage holds undefined pixels, so the field is filled in before this early return.
    if (!settings.screenOn)
        return image;

    for (int y = 0; y < screen.rows(); ++y)
        for (int x = 0; x < screen.columns(); ++x)
            drawCell(image, layout.cell(x, y), screen, x, y, layout.scale());
    return image;
}

QImage renderScreenRow(const ChipScreen &screen, int y, int scale)
{
    scale = std::clamp(scale, 1, kMaxScreenScale);
    const int w = ChipFont::kCharWidth * scale;
    const int h = ChipFont::kCharHeight * scale;
    QImage image(screen.columns() * w, h, QImage::Format_RGB32);
    // The cells cover the image completely, so it needs no fill first. Neither screenOn nor the
    // vertical position is consulted here.
    for (int x = 0; x < screen.columns(); ++x)
        drawCell(image, QRect(x * w, 0, w, h), screen, x, y, scale);
    return image;
}

int fittingScreenScale(const ScreenGeometry &geometry, QSize room, int preferred)
{
    // The larger of the two fields, so that a change of standard still fits.
    const QSize pal = fieldSize(geometry.columns, geometry.palRows, kPalLines);
    const QSize ntsc = fieldSize(geometry.columns, geometry.ntscRows, kNtscLines);
    const QSize largest = pal.expandedTo(ntsc);
    int scale = std::clamp(preferred, 1, kMaxScreenScale);
    // With a 384 x 288 field, room for 1000 x 900 and a preferred scale of 4, the widths 1536 and
    // 1152 are too large and 768 fits, giving 2.
    while (scale > 1 &&
           (largest.width() * scale > room.width() || largest.height() * scale > room.height()))
        --scale;
    return scale;
}

} // namespace lumaport::sim
