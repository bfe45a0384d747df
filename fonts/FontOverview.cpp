/*
 * Paints the 256 characters from a cached image and turns presses and keys into the current
 * character. A change in the document redraws the touched glyphs in m_glyphs, recomputes m_blank
 * and schedules repaints; paintEvent then copies from that image and adds ground, frame and marks.
 * Mouse and keys both end in setCurrent, which moves m_current, and m_anchor unless extending,
 * then emits currentChanged. The image, the painting and the hit test share one order, row code /
 * 16 and column code % 16, so a change of layout has to reach them all.
 */
#include "FontOverview.h"

#include "CharacterName.h"
#include "FontDocument.h"
#include "FontMarks.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace lumaport::fonts {

namespace {

constexpr GlyphColours kOverviewColours{0xFF1B1F2Eu, 0xFFFFFFFFu};
const QColor kLine(0xC4, 0xC9, 0xD4);
const QColor kSelected(0xCF, 0xE2, 0xFF);
const QColor kCurrent(0x1F, 0x5F, 0xD0);
// The current character's frame, in pixels along the cell's edge.
constexpr int kFrame = 2;
// A blank character among filled ones: an amber corner.
const QColor kBlankMark(0xE0, 0x8A, 0x00);
// Ink the chip never shows: a red bar under the character.
const QColor kHiddenMark(0xC8, 0x1E, 0x1E);

} // namespace

FontOverview::FontOverview(FontDocument &document, QWidget *parent)
    : QWidget(parent), m_document(document),
      m_glyphs(16 * 8 * kScale, 16 * 12 * kScale, QImage::Format_RGB32)
{
    setObjectName(QStringLiteral("fontOverview"));
    setAccessibleName(tr("Characters"));
    setFocusPolicy(Qt::StrongFocus);
    // Qt then clears nothing before a paint, so paintEvent has to cover its whole rectangle
    // itself; its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A new QImage holds undefined pixels, so all glyphs are drawn before the first paint.
    redrawGlyphs(0, 255);
    updateMarks();
    // A mark depends on the neighbours in the row: with 0x41 inked and 0x42 and 0x43 blank, inking
    // 0x43 marks 0x42, which may lie outside first..last. Hence the whole widget is repainted when
    // the marks differ.
    connect(&m_document, &FontDocument::glyphsChanged, this, [this](int first, int last) {
        redrawGlyphs(first, last);
        const std::bitset<256> before = m_blank;
        updateMarks();
        if (before != m_blank)
            update();
    });
    setCurrent(0);
}

// Offset by the one-pixel outer line. Cells are 22 x 30, so 0x41 (column 1, row 4) starts at (23,
// 121).
QRect FontOverview::cellRect(int code) const
{
    return {1 + (code % 16) * kCellWidth, 1 + (code / 16) * kCellHeight, kCellWidth, kCellHeight};
}

QSize FontOverview::sizeHint() const
{
    return {16 * kCellWidth + 2, 16 * kCellHeight + 2};
}

void FontOverview::redrawGlyphs(int first, int last)
{
    for (int code = first; code <= last; ++code) {
        drawGlyph(m_glyphs, QPoint((code % 16) * 8 * kScale, (code / 16) * 12 * kScale),
                  m_document.font(), std::uint8_t(code), kScale, kOverviewColours);
        update(cellRect(code));
    }
}

void FontOverview::updateMarks()
{
    m_blank = blankAmongFilled(m_document.font());
}

void FontOverview::setCurrent(int code, bool extend)
{
    code = std::clamp(code, 0, 255);
    // Read before m_current and m_anchor move: the old range needs repainting as well as the new
    // one, or cells that left the selection would stay tinted.
    const int oldFirst = selectionFirst();
    const int oldLast = selectionLast();
    m_current = code;
    if (!extend)
        m_anchor = code;
    updateSelection(oldFirst, oldLast);
    updateSelection(selectionFirst(), selectionLast());
    setAccessibleDescription(characterName(code));
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
    emit currentChanged(code);
}

void FontOverview::updateSelection(int first, int last)
{
    for (int code = first; code <= last; ++code)
        update(cellRect(code));
}

void FontOverview::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), kLine);
    const std::bitset<256> &hidden = m_document.hiddenInk();
    for (int code = 0; code < 256; ++code) {
        const QRect cell = cellRect(code);
        if (!cell.intersects(event->rect()))
            continue;
        // Leaves the cell's last column and row in the line colour, which separates the
        // characters.
        const QRect inner = cell.adjusted(0, 0, -1, -1);
        const bool selected = code >= selectionFirst() && code <= selectionLast();
        // The current character's frame runs along its cell's edge, and the
        // marks sit inside it: the frame never hides them.
        const QRect within = inner.adjusted(kFrame, kFrame, -kFrame, -kFrame);
        if (code == m_current) {
            painter.fillRect(inner, kCurrent);
            // The ground of the glyph itself: the frame says it is chosen.
            painter.fillRect(within, QColor(Qt::white));
        } else {
            painter.fillRect(inner, selected ? kSelected : QColor(Qt::white));
        }
        const QPoint at = inner.topLeft() + QPoint(kPad - 1, kPad - 1);
        // The image is opaque, so a selected cell's colour shows only in the padding around the
        // glyph.
        painter.drawImage(
            at, m_glyphs,
            QRect((code % 16) * 8 * kScale, (code / 16) * 12 * kScale, 8 * kScale, 12 * kScale));
        if (m_blank[std::size_t(code)]) {
            const QPoint corner = within.topRight() + QPoint(1, 0);
            const QPoint triangle[3] = {corner, corner + QPoint(-7, 0), corner + QPoint(0, 7)};
            painter.setPen(Qt::NoPen);
            painter.setBrush(kBlankMark);
            painter.drawPolygon(triangle, 3);
        }
        // Under the glyph's last row; on the current character it covers the
        // inner half of the frame's bottom edge.
        if (hidden[std::size_t(code)])
            painter.fillRect(QRect(within.left(), at.y() + 12 * kScale, within.width(), 2),
                             kHiddenMark);
    }
}

void FontOverview::mousePressEvent(QMouseEvent *event)
{
    // Takes off the outer line that cellRect adds: a press at (50, 125) becomes (49, 124), column
    // 2 of row 4, so 0x42. Negative values are refused before the division, which would round -1
    // to column 0.
    const QPoint pos = event->position().toPoint() - QPoint(1, 1);
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= 16 * kCellWidth || pos.y() >= 16 * kCellHeight)
        return;
    setFocus(Qt::MouseFocusReason);
    setCurrent(pos.y() / kCellHeight * 16 + pos.x() / kCellWidth,
               event->modifiers() & Qt::ShiftModifier);
}

void FontOverview::keyPressEvent(QKeyEvent *event)
{
    if (!takeKey(event))
        QWidget::keyPressEvent(event);
}

bool FontOverview::takeKey(QKeyEvent *event)
{
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        step = -1;
        break;
    case Qt::Key_Right:
        step = 1;
        break;
    case Qt::Key_Up:
        step = -16;
        break;
    case Qt::Key_Down:
        step = 16;
        break;
    default:
        break;
    }
    if (step != 0) {
        const int next = m_current + step;
        // At either end the arrow is used up without a move: Down from 0xF5 would give 261. Left
        // and Right run on across rows, so Left from 0x40 gives 0x3F.
        if (next >= 0 && next <= 255)
            setCurrent(next, extend);
        return true;
    }
    // A typed character, not a shortcut: Ctrl and Alt are the menus'.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const int code = latin1Code(event->text());
    if (code < 32 || code == 127)
        return false;
    // Drops any extended selection even with Shift held, since Shift is part of typing a capital.
    setCurrent(code);
    return true;
}

} // namespace lumaport::fonts
