// The received-data pane's view: drawing. What is drawn is brought up to date
// once per change of the view, paced by FramePacer for received bytes, and
// painted row by row with the glyphs of ByteGlyphs.
#include "ReceivedView.h"

#include "app/pane/HandleScrollBar.h"
#include "history/ReceivedHistory.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumaport {

// -- Bringing what is drawn up to date.

ReceivedView::Changes::Changes(ReceivedView &view, bool paced) : m_view(view), m_paced(paced)
{
    if (m_view.m_changes == 0) {
        // The operator acts on the view as it is drawn, brought up to date.
        if (!paced)
            m_view.drawChanges();
        m_view.m_pacing = paced;
    }
    ++m_view.m_changes;
}

ReceivedView::Changes::~Changes()
{
    if (--m_view.m_changes > 0)
        return;
    m_view.m_pacing = false;
    if (!m_view.m_drawPending)
        return;
    if (!m_paced) {
        m_view.drawChanges();
        return;
    }
    if (m_view.m_frame.isActive())
        return;
    // After a quiet spell the bytes are drawn at once; while they keep coming
    // the drawing waits for the end of the frame.
    if (const std::int64_t delay = m_view.m_pacer.delayAt(m_view.m_clock.elapsed()); delay > 0)
        m_view.m_frame.start(int(delay));
    else
        m_view.drawChanges();
}

void ReceivedView::markChanged(qint64 position)
{
    m_changedFrom = m_changedFrom < 0 ? position : std::min(m_changedFrom, position);
    requestDraw();
}

void ReceivedView::markAllChanged()
{
    m_redrawAll = true;
    requestDraw();
}

void ReceivedView::requestDraw()
{
    m_drawPending = true;
    if (m_changes == 0 && !m_drawing)
        drawChanges();
}

void ReceivedView::drawChanges()
{
    if (!m_drawPending || m_drawing)
        return;
    m_drawing = true;
    m_frame.stop();
    m_pacer.drawnAt(m_clock.elapsed());
    if (m_scrollBarPending || m_followPending) {
        // The scroll bar moves once, to where the view ends up.
        auto *bar = scrollBar();
        bar->hold();
        if (std::exchange(m_scrollBarPending, false))
            updateScrollBar();
        if (std::exchange(m_followPending, false))
            setTop(lastTop());
        bar->release();
    }
    if (!m_redrawAll && m_drawnTop != m_topPosition) {
        // A few rows on or back: what is drawn moves, and only the rows that
        // come into view are drawn.
        const int height = m_glyphs->lineHeight();
        const QRect rows(0, kMargin, viewport()->width(), viewport()->height() - kMargin);
        const auto k = rowsBetween(rowOf(m_drawnTop), top(), visibleRows());
        if (k && std::abs(*k) * height < rows.height())
            viewport()->scroll(0, -*k * height, rows);
        else
            m_redrawAll = true;
    }
    if (m_redrawAll)
        viewport()->update();
    else if (m_changedFrom >= 0)
        repaintFrom(m_changedFrom);
    m_drawnTop = m_topPosition;
    m_changedFrom = -1;
    m_redrawAll = false;
    m_drawPending = false;
    m_drawing = false;
}

void ReceivedView::repaintFrom(qint64 position)
{
    const Row changed = rowOf(position);
    Row row = top();
    if (changed < row) {
        viewport()->update();
        return;
    }
    const int height = m_glyphs->lineHeight();
    for (int y = kMargin; y < viewport()->height(); y += height) {
        if (row == changed) {
            viewport()->update(0, y, viewport()->width(), viewport()->height() - y);
            return;
        }
        if (!nextRow(row))
            return;
    }
}

// -- Painting.

void ReceivedView::paintEvent(QPaintEvent *event)
{
    // This draws the rows as they are now; the rest of what is drawn will
    // follow with the pending draw, which therefore cannot move it.
    if (m_drawPending)
        m_redrawAll = true;
    QPainter painter(viewport());
    const QPalette &colours = palette();
    const QColor text = colours.color(QPalette::Text);
    const QColor base = colours.color(QPalette::Base);
    const QColor highlight = colours.color(QPalette::Highlight);
    const QColor highlightedText = colours.color(QPalette::HighlightedText);
    const int height = m_glyphs->lineHeight();
    const qint64 selectionStart = std::min(m_cursor, m_anchor);
    const qint64 selectionEnd = std::max(m_cursor, m_anchor);
    const bool caretShown = m_caretOn && hasFocus();
    const Row caretRow = rowOf(m_cursor);
    const int bottom = event->rect().bottom();

    // Highlights and the caret first, then the characters of all rows in one
    // go per colour.
    m_plain.clear();
    m_selected.clear();
    std::optional<qreal> caretX;
    int caretY = 0;
    std::vector<std::pair<QRectF, QString>> marks; // the device's, with their labels
    Row row = top();
    for (int y = kMargin; y <= bottom; y += height) {
        if (y + height >= event->rect().top()) {
            const QByteArray bytes = segmentBytes(row.segment);
            const qint64 segmentStart = m_history.segmentStart(row.segment);
            const qint64 start = rowStart(row);
            const qint64 end = rowEnd(row);
            const char *rowBytes = bytes.constData() + (start - segmentStart);
            qreal x = kMargin;
            // Bytes [a, b) of the row, the selected ones highlighted.
            const auto addRun = [&](qint64 a, qint64 b) {
                const qint64 from = std::clamp(selectionStart, a, b);
                const qint64 to = std::clamp(selectionEnd, a, b);
                m_glyphs->add(m_plain, x, y, rowBytes + (a - start), from - a);
                x += m_glyphs->width(rowBytes + (a - start), from - a);
                if (to > from) {
                    const qreal w = m_glyphs->width(rowBytes + (from - start), to - from);
                    painter.fillRect(QRectF(x, y, w, height), highlight);
                    m_glyphs->add(m_selected, x, y, rowBytes + (from - start), to - from);
                    x += w;
                }
                m_glyphs->add(m_plain, x, y, rowBytes + (to - start), b - to);
                x += m_glyphs->width(rowBytes + (to - start), b - to);
            };
            // The device's marks split the row; each takes its room.
            qint64 done = start;
            if (const auto [first, last] = rowMarks(row); first < last) {
                const std::vector<PaneMark> rowMarksAll = marksIn(row.segment);
                for (std::size_t k = first; k < last; ++k) {
                    const PaneMark &mark = rowMarksAll[k];
                    const qint64 at = std::clamp(segmentStart + mark.offset, done, end);
                    addRun(done, at);
                    done = at;
                    marks.emplace_back(QRectF(x, y, mark.width, height), mark.text);
                    x += mark.width;
                }
            }
            addRun(done, end);
            if (selectionEnd > selectionStart) {
                // A selected line break shows as a little room behind its line.
                const qint64 line = m_history.lineAt(start);
                const qint64 lineEnd = m_history.lineStart(line) + m_history.lineLength(line);
                if (end == lineEnd && line + 1 < m_history.lineCount() && selectionStart <= end &&
                    selectionEnd > end) {
                    painter.fillRect(QRectF(x, y, m_glyphs->advance(' '), height), highlight);
                }
            }
            if (caretShown && row == caretRow) {
                caretX = xOf(row, m_cursor);
                caretY = y;
            }
        }
        if (!nextRow(row))
            break;
    }
    m_glyphs->draw(painter, m_plain, text, base);
    m_glyphs->draw(painter, m_selected, highlightedText, highlight);
    if (caretX)
        painter.fillRect(QRectF(*caretX, caretY, 1, height), text);
    // The marks: a bar, and the event's label on the tooltip colours.
    const QColor bar = colours.color(QPalette::Link);
    painter.setFont(markFont());
    for (const auto &[room, label] : marks) {
        painter.fillRect(QRectF(room.left() + 1, room.top(), 2, room.height()), bar);
        const QRectF box = room.adjusted(4, 1, -1, -1);
        painter.fillRect(box, colours.color(QPalette::ToolTipBase));
        painter.setPen(bar);
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        painter.setPen(colours.color(QPalette::ToolTipText));
        painter.drawText(box, Qt::AlignCenter, label);
    }
}

} // namespace lumaport
