// A picture of a font as the chip will hold it: the 256 characters in a
// 16 x 16 grid, each pixel magnified to a square dot, with the character
// codes in hex along the top (low digit) and left (high digits).
//
// The dots come from the blocks a font upload sends (fontBlock()), so the
// preview shows exactly the bits the chip gets, not the picture's colours.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QSize>

namespace lumaport {

class FontPicture;

// Where everything sits in a preview drawn at a given scale.
class FontPreviewLayout
{
public:
    static constexpr int kMinScale = 1;
    static constexpr int kMaxScale = 16;
    static constexpr int kDefaultScale = 4;

    // scale is clamped to kMinScale..kMaxScale.
    explicit FontPreviewLayout(int scale);

    int scale() const { return m_scale; }
    QSize imageSize() const;
    // The cell of character c (0..255), its padding included, grid lines not.
    QRect cell(int c) const;
    // The square dot of pixel (x, y) of character c (x 0..7, y 0..11).
    QRect dot(int c, int x, int y) const;
    // The box the code label of grid column (low digit) or row (high digit)
    // is drawn in.
    QRect columnLabel(int column) const;
    QRect rowLabel(int row) const;
    // One pixel of a label digit, in image pixels.
    int labelScale() const { return m_labelScale; }

private:
    int m_scale = kDefaultScale;
    int m_labelScale = 1;
    int m_pad = 1;    // paper around a character inside its cell
    int m_margin = 1; // outside the grid and the labels
    int m_left = 0;   // left edge of the grid (its outer line)
    int m_top = 0;    // top edge of the grid (its outer line)
};

inline constexpr QRgb kPreviewInk = 0xFF1B1F2Eu;    // near-black dots
inline constexpr QRgb kPreviewPaper = 0xFFFFFFFFu;  // a cell's ground
inline constexpr QRgb kPreviewGrid = 0xFFC4C9D4u;   // lines between cells
inline constexpr QRgb kPreviewMargin = 0xFFEEF0F4u; // around the grid
inline constexpr QRgb kPreviewLabel = 0xFF4A5266u;  // code digits

// The preview of picture, which has passed fontPictureSizeComplaint().
QImage renderFontPreview(const FontPicture &picture, int scale = FontPreviewLayout::kDefaultScale);

} // namespace lumaport
