/*
 * Turns raw bytes into drawable rows by settling everything per byte value up front. The
 * constructor fills 256-entry tables with each byte's glyph index, advance and whether it needs a
 * box, and the other methods only look these up. Drawing has two stages: add() walks a row and
 * collects glyphs and boxes into a batch, then draw() paints the glyphs as one run and the boxes
 * as pixmaps. Measuring and placing sum the same advance table, so widths agree with what is
 * painted.
 */
#include "ByteGlyphs.h"

#include "history/PaneBytes.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <vector>

namespace lumaport {
namespace {

// The box's name is set this much smaller than the text, with this much room
// on each side of it, and a pixel of the background on each side of the box.
constexpr qreal kBoxTextScale = 0.72;
constexpr qreal kBoxPadding = 1.5;
constexpr qreal kBoxGap = 1;

// A byte without a mnemonic is named by its upper-case hex digits, so 0x85 gives "85".
QString boxText(std::uint8_t byte)
{
    const QByteArray name = byteMnemonic(byte);
    return name.isEmpty() ? QString::number(byte, 16).toUpper() : QString::fromLatin1(name);
}

} // namespace

ByteGlyphs::ByteGlyphs(const QFont &font)
    : m_rawFont(QRawFont::fromFont(font)), m_boxFont(font),
      m_devicePixelRatio(qApp ? qApp->devicePixelRatio() : 1.0)
{
    const QFontMetricsF metrics(font);
    m_ascent = metrics.ascent();
    m_lineHeight = std::max(1, int(std::ceil(metrics.height())));
    m_boxFont.setPixelSize(std::max(6, int(std::lround(metrics.ascent() * kBoxTextScale))));
    const QFontMetricsF boxMetrics(m_boxFont);

    for (int b = 0; b < 256; ++b) {
        const auto byte = std::uint8_t(b);
        bool box = !byteMnemonic(byte).isEmpty() || byte == kPaneLineBreak;
        // 0xA0 is looked up as a plain space, so it takes the space's advance even if the font has
        // no glyph for it.
        if (!box && m_rawFont.isValid()) {
            const QChar c(char16_t(byte == 0xA0 ? u' ' : char16_t(byte)));
            const QList<quint32> glyphs = m_rawFont.glyphIndexesForString(QString(c));
            const QList<QPointF> advances = m_rawFont.advancesForGlyphIndexes(glyphs);
            // Glyph index 0 is the font's missing-character glyph, so it counts as no character.
            if (glyphs.size() == 1 && glyphs[0] != 0 && !advances.isEmpty() &&
                advances[0].x() > 0) {
                m_glyph[b] = glyphs[0];
                m_advance[b] = advances[0].x();
            } else {
                box = true; // no character for it in this font
            }
        } else if (!m_rawFont.isValid()) {
            box = true;
        }
        m_box[b] = box;
        // Room for the padding and gap on both sides, rounded up: a name 14.2 wide gives 14.2 + 5
        // = 19.2, so 20.
        if (box)
            m_advance[b] = std::ceil(boxMetrics.horizontalAdvance(boxText(byte)) +
                                     2 * (kBoxPadding + kBoxGap));
    }
}

qreal ByteGlyphs::width(const char *bytes, qsizetype count) const
{
    qreal w = 0;
    for (qsizetype i = 0; i < count; ++i)
        w += m_advance[std::uint8_t(bytes[i])];
    return w;
}

const QPixmap &ByteGlyphs::box(std::uint8_t byte, const QColor &ink, const QColor &paper) const
{
    const auto key = std::make_tuple(byte, ink.rgba(), paper.rgba(), m_devicePixelRatio);
    auto it = m_boxes.find(key);
    if (it != m_boxes.end())
        return it->second;
    // The gaps belong to the advance but not to the pixmap: an advance of 20 gives a box 18 wide.
    const QSizeF size(m_advance[byte] - 2 * kBoxGap, std::max(1, m_lineHeight - 2));
    QPixmap pixmap((size * m_devicePixelRatio).toSize());
    pixmap.setDevicePixelRatio(m_devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is moved into the cache.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(QPointF(0, 0), size), 1.5, 1.5);
        p.setPen(paper);
        p.setFont(m_boxFont);
        p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, boxText(byte));
    }
    // References into a std::map survive later insertions, so the returned pixmap stays valid as
    // the cache grows.
    return m_boxes.emplace(key, std::move(pixmap)).first->second;
}

void ByteGlyphs::add(Batch &batch, qreal x, qreal top, const char *bytes, qsizetype count) const
{
    const qreal baseline = top + m_ascent;
    for (qsizetype i = 0; i < count; ++i) {
        const auto byte = std::uint8_t(bytes[i]);
        if (m_box[byte]) {
            batch.boxes.emplace_back(QPointF(std::round(x + kBoxGap), top + 1), byte);
        } else if (byte != ' ' && byte != 0xA0) {
            // Spaces reach neither list; they only move x on.
            batch.glyphs.push_back(m_glyph[byte]);
            batch.positions.emplace_back(x, baseline);
        }
        x += m_advance[byte];
    }
}

void ByteGlyphs::draw(QPainter &painter, const Batch &batch, const QColor &ink,
                      const QColor &paper) const
{
    if (!batch.glyphs.empty()) {
        QGlyphRun run;
        run.setRawFont(m_rawFont);
        // setRawData does not copy: the batch's vectors must stay unchanged until the run is
        // drawn.
        run.setRawData(batch.glyphs.data(), batch.positions.data(), int(batch.glyphs.size()));
        painter.setPen(ink);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    for (const auto &[at, byte] : batch.boxes)
        painter.drawPixmap(at, box(byte, ink, paper));
}

void ByteGlyphs::draw(QPainter &painter, qreal x, qreal top, const char *bytes, qsizetype count,
                      const QColor &ink, const QColor &paper) const
{
    Batch batch;
    add(batch, x, top, bytes, count);
    draw(painter, batch, ink, paper);
}

} // namespace lumaport
