/*
 * Shows one character enlarged and turns mouse drags into pixel changes in the document. A press
 * begins a stroke, moves draw lines from the last pixel to the new one, and releasing the last
 * drawing button ends it. The widget keeps no pixels of its own: painting reads the glyph from the
 * document, whose glyphsChanged signal asks for the repaint.
 */
#include "GlyphGrid.h"

#include "CharacterName.h"
#include "FontDocument.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace lumaport::fonts {

namespace {

constexpr int kMargin = 1;
const QColor kInk(0x1B, 0x1F, 0x2E);
const QColor kGround(Qt::white);
const QColor kLine(0xC4, 0xC9, 0xD4);

} // namespace

GlyphGrid::GlyphGrid(FontDocument &document, QWidget *parent)
    : QWidget(parent), m_document(document)
{
    setObjectName(QStringLiteral("glyphGrid"));
    setAccessibleName(tr("Character grid"));
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_document, &FontDocument::glyphsChanged, this, [this](int first, int last) {
        if (m_code >= first && m_code <= last)
            update();
    });
    describe();
}

void GlyphGrid::setCode(int code)
{
    if (code == m_code)
        return;
    // A stroke belongs to the character it began on, so it ends before m_code changes; the rest of
    // that drag then fails the stroking() test in mouseMoveEvent.
    m_document.endStroke();
    m_code = code;
    describe();
    update();
}

QRect GlyphGrid::pixelRect(int x, int y) const
{
    return {kMargin + x * kPixel, kMargin + y * kPixel, kPixel, kPixel};
}

QSize GlyphGrid::sizeHint() const
{
    // The extra pixel holds the closing grid line: 2 + 8 * 26 + 1 = 211 wide, 2 + 12 * 26 + 1 =
    // 315 high.
    return {2 * kMargin + ChipFont::kCharWidth * kPixel + 1,
            2 * kMargin + ChipFont::kCharHeight * kPixel + 1};
}

QPoint GlyphGrid::pixelAt(QPoint pos) const
{
    const int x = (pos.x() - kMargin) / kPixel;
    const int y = (pos.y() - kMargin) / kPixel;
    // The raw position is compared with the margin because division rounds towards zero: at 0, (0
    // - 1) / 26 is 0 and would pass for the first column.
    if (pos.x() < kMargin || pos.y() < kMargin || x >= ChipFont::kCharWidth ||
        y >= ChipFont::kCharHeight)
        return {-1, -1};
    return {x, y};
}

void GlyphGrid::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().window());
    const Glyph glyph = m_document.glyph(m_code);
    for (int y = 0; y < ChipFont::kCharHeight; ++y)
        for (int x = 0; x < ChipFont::kCharWidth; ++x) {
            const QRect box = pixelRect(x, y);
            if (!box.intersects(event->rect()))
                continue;
            // The leftmost pixel is the top bit, so x = 0 reads bit 7.
            const bool ink = (glyph[std::size_t(y)] >> (7 - x)) & 1;
            painter.fillRect(box, ink ? kInk : kGround);
        }
    // The lines come after the squares, which would otherwise cover them. Eight columns need nine
    // lines, hence the <= below.
    painter.setPen(kLine);
    for (int x = 0; x <= ChipFont::kCharWidth; ++x)
        painter.drawLine(kMargin + x * kPixel, kMargin, kMargin + x * kPixel,
                         kMargin + ChipFont::kCharHeight * kPixel);
    for (int y = 0; y <= ChipFont::kCharHeight; ++y)
        painter.drawLine(kMargin, kMargin + y * kPixel, kMargin + ChipFont::kCharWidth * kPixel,
                         kMargin + y * kPixel);
}

void GlyphGrid::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return QWidget::mousePressEvent(event);
    const QPoint pixel = pixelAt(event->position().toPoint());
    if (pixel.x() < 0)
        return;
    m_inking = event->button() == Qt::LeftButton;
    m_document.beginStroke(m_code);
    // With no last pixel, drawTo starts at the press and draws no line from where an earlier
    // stroke stopped.
    m_last = QPoint(-1, -1);
    drawTo(pixel);
}

void GlyphGrid::mouseMoveEvent(QMouseEvent *event)
{
    // Also turns away a drag that was pressed outside the grid, for which no stroke was begun.
    if (!m_document.stroking() || !(event->buttons() & (Qt::LeftButton | Qt::RightButton)))
        return;
    const QPoint pos = event->position().toPoint();
    // Past the edge the stroke follows the nearest pixel, as a pen held
    // against the frame would.
    const QPoint pixel(std::clamp((pos.x() - kMargin) / kPixel - (pos.x() < kMargin ? 1 : 0), 0,
                                  ChipFont::kCharWidth - 1),
                       std::clamp((pos.y() - kMargin) / kPixel - (pos.y() < kMargin ? 1 : 0), 0,
                                  ChipFont::kCharHeight - 1));
    drawTo(pixel);
}

void GlyphGrid::mouseReleaseEvent(QMouseEvent *event)
{
    // buttons() lists what is still held after this release, so with both buttons down the stroke
    // lasts until the second one is up.
    if (event->buttons() & (Qt::LeftButton | Qt::RightButton))
        return;
    m_document.endStroke();
    m_last = QPoint(-1, -1);
}

void GlyphGrid::drawTo(QPoint to)
{
    if (to == m_last)
        return;
    // At the start of a stroke both ends are the same pixel, and the loop draws it once and stops.
    QPoint from = m_last.x() < 0 ? to : m_last;
    // Bresenham's line from the last pixel to this one.
    const int dx = std::abs(to.x() - from.x());
    // dy is kept negative so that one error term serves both axes. From (0,0) to (3,1), dx = 3, dy
    // = -1 and error starts at 2; the pixels drawn are (0,0), (1,0), (2,1) and (3,1).
    const int dy = -std::abs(to.y() - from.y());
    const int sx = from.x() < to.x() ? 1 : -1;
    const int sy = from.y() < to.y() ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        m_document.strokePixel(from.x(), from.y(), m_inking);
        if (from == to)
            break;
        // Both tests use the value from before either step, so one round can move along x and y
        // together, which makes a diagonal step.
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            from.rx() += sx;
        }
        if (twice <= dx) {
            error += dx;
            from.ry() += sy;
        }
    }
    m_last = to;
}

void GlyphGrid::describe()
{
    setAccessibleDescription(characterName(m_code));
    // Tells assistive technology that the description has changed.
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace lumaport::fonts
