#include "ScreenImage.h"

#include <algorithm>

namespace lumaport::sim {

namespace {

void fill(QImage &image, const QRect &rect, QRgb colour)
{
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
    return {std::max(columns * ChipFont::kCharWidth, (lines * 4 + 2) / 3),
            std::max(lines, rows * ChipFont::kCharHeight)};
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
    if (!settings.screenOn)
        return image;

    for (int y = 0; y < screen.rows(); ++y) {
        for (int x = 0; x < screen.columns(); ++x) {
            const QRect box = layout.cell(x, y);
            const ScreenCell &cell = screen.cell(x, y);
            if (cell.written)
                drawGlyph(image, box.topLeft(), screen.font(cell.font), cell.code, layout.scale(),
                          cell.inverted ? inverse(kChipColours) : kChipColours);
            else
                fill(image, box, kChipColours.ground);
        }
    }

    if (settings.cursorShown) {
        QRect box = layout.cell(settings.cursor.x(), settings.cursor.y());
        box.setTop(box.bottom() + 1 - kCursorRows * layout.scale());
        box &= image.rect();
        for (int py = box.top(); py <= box.bottom(); ++py) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(py));
            for (int px = box.left(); px <= box.right(); ++px)
                line[px] = line[px] == kChipColours.ink ? kChipColours.ground : kChipColours.ink;
        }
    }
    return image;
}

int fittingScreenScale(const ScreenGeometry &geometry, QSize room, int preferred)
{
    // The larger of the two fields, so that a change of standard still fits.
    const QSize pal = fieldSize(geometry.columns, geometry.palRows, kPalLines);
    const QSize ntsc = fieldSize(geometry.columns, geometry.ntscRows, kNtscLines);
    const QSize largest = pal.expandedTo(ntsc);
    int scale = std::clamp(preferred, 1, kMaxScreenScale);
    while (scale > 1 &&
           (largest.width() * scale > room.width() || largest.height() * scale > room.height()))
        --scale;
    return scale;
}

} // namespace lumaport::sim
