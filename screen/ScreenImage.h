// The picture of the virtual chip's screen (ChipScreen.h), as a plain image.
//
// The cells are drawn by drawGlyph() (chip/ChipFont.h), the same renderer as
// "lumaport-cli font preview --text", so the two agree pixel for pixel. Around
// the cells lies the rest of a video field, in a colour of its own: 288 scan
// lines on PAL/SECAM and 240 on NTSC, 4:3 wide with square pixels, the cells
// centred across it and moved down by the vertical position. Cells pushed
// below the field are cut off. Every chip pixel is drawn as a scale x scale
// square.
#pragma once

#include "ChipScreen.h"

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QSize>

namespace lumaport::sim {

inline constexpr int kPalLines = 288;
inline constexpr int kNtscLines = 240;
inline constexpr int kDefaultScreenScale = kDefaultGlyphScale;
inline constexpr int kMaxScreenScale = 8;

// The video field around the cells, and all of it while the screen is off.
inline constexpr QRgb kScreenField = 0xFF27303Du;

// Where things sit in the picture of screen, drawn at scale.
class ScreenLayout
{
public:
    ScreenLayout(const ChipScreen &screen, int scale);

    int scale() const { return m_scale; }
    QSize imageSize() const { return m_size; }
    // The cell at column x, row y, in image pixels (it may reach beyond the
    // image when the vertical position pushes it down).
    QRect cell(int x, int y) const;

private:
    int m_scale = 1;
    QSize m_size;
    QPoint m_origin; // top left of cell 0,0
};

// The cursor: the bottom rows of its cell, ink and ground swapped.
inline constexpr int kCursorRows = 2;

// The largest scale, at most preferred, at which the screen's picture fits in
// room on either video standard; 1 when none does.
int fittingScreenScale(const ScreenGeometry &geometry, QSize room, int preferred);

// The picture of screen at scale (1..kMaxScreenScale), Format_RGB32.
QImage renderScreen(const ChipScreen &screen, int scale = kDefaultScreenScale);

// The cells of row y (below screen.rows()) alone, side by side, drawn as
// renderScreen() draws them, the cursor included, without the field around
// them: screen.columns() x 8 scale by 12 scale pixels, Format_RGB32. scale is
// clamped to 1..kMaxScreenScale. The font editor's preview line.
QImage renderScreenRow(const ChipScreen &screen, int y, int scale = kDefaultScreenScale);

} // namespace lumaport::sim
