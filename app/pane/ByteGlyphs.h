// How the pane and the monitor draw bytes: printable Latin-1 as the font's
// characters, every other byte (and any the font has no character for) as a
// small inverted box with the byte's name in it (LF, ESC, DEL, "85"). The box
// needs only letters and digits, which every font has, so control bytes are
// legible whatever fonts are installed.
//
// Each byte has one fixed advance, so a row of bytes is laid out by adding up
// advances: no text shaping, no kerning, and hit testing is the same sum.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QRawFont>

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class QPainter;

namespace lumaport {

class ByteGlyphs
{
public:
    explicit ByteGlyphs(const QFont &font);

    qreal advance(std::uint8_t byte) const { return m_advance[byte]; }
    // Whether the byte is drawn as a box rather than as a character.
    bool isBox(std::uint8_t byte) const { return m_box[byte]; }
    int lineHeight() const { return m_lineHeight; }
    qreal ascent() const { return m_ascent; }
    // The sum of the advances of count bytes.
    qreal width(const char *bytes, qsizetype count) const;

    // Bytes collected for drawing in one go: many rows cost one glyph run.
    struct Batch
    {
        std::vector<quint32> glyphs;
        std::vector<QPointF> positions;
        std::vector<std::pair<QPointF, std::uint8_t>> boxes;
        void clear()
        {
            glyphs.clear();
            positions.clear();
            boxes.clear();
        }
    };
    // Adds bytes as one row whose first byte's left edge is at x and whose
    // top is at top.
    void add(Batch &batch, qreal x, qreal top, const char *bytes, qsizetype count) const;
    // Draws characters in `ink`, boxes in `ink` with their name in `paper`.
    void draw(QPainter &painter, const Batch &batch, const QColor &ink, const QColor &paper) const;
    // The same for one row.
    void draw(QPainter &painter, qreal x, qreal top, const char *bytes, qsizetype count,
              const QColor &ink, const QColor &paper) const;

private:
    const QPixmap &box(std::uint8_t byte, const QColor &ink, const QColor &paper) const;

    QRawFont m_rawFont;
    QFont m_boxFont;
    std::array<qreal, 256> m_advance{};
    std::array<quint32, 256> m_glyph{};
    std::array<bool, 256> m_box{};
    qreal m_ascent = 0;
    int m_lineHeight = 1;
    qreal m_devicePixelRatio = 1;
    // Boxes drawn once per byte and colours.
    mutable std::map<std::tuple<std::uint8_t, QRgb, QRgb, qreal>, QPixmap> m_boxes;
};

} // namespace lumaport
