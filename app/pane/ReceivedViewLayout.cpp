// The received-data pane's view: layout and geometry. Segments of the history
// are wrapped into rows only when they come into view (a few pages of them are
// kept); positions, rows and points on the screen are found from those rows.
#include "ReceivedView.h"

#include "app/pane/HandleScrollBar.h"
#include "history/ReceivedHistory.h"

#include <algorithm>

namespace lumaport {
namespace {

std::vector<int> wrapRows(const ByteGlyphs &glyphs, const char *bytes, int count, qreal width)
{
    // Rows break after a space or hyphen when a word does not fit, anywhere in
    // a word longer than a row. Spaces at the end of a row hang over its edge.
    std::vector<int> starts{0};
    int rowStart = 0;
    qreal x = 0;
    int breakAt = -1;
    qreal xAtBreak = 0;
    for (int i = 0; i < count; ++i) {
        const auto byte = std::uint8_t(bytes[i]);
        const qreal w = glyphs.advance(byte);
        if (byte == ' ') {
            x += w;
            breakAt = i + 1;
            xAtBreak = x;
            continue;
        }
        if (x + w > width && i > rowStart) {
            if (breakAt > rowStart) {
                rowStart = breakAt;
                x -= xAtBreak;
            } else {
                rowStart = i;
                x = 0;
            }
            starts.push_back(rowStart);
            breakAt = -1;
        }
        x += w;
        if (byte == '-') {
            breakAt = i + 1;
            xAtBreak = x;
        }
    }
    return starts;
}

} // namespace

// -- Layout.

qreal ReceivedView::textWidth() const
{
    return std::max<qreal>(1, viewport()->width() - 2 * kMargin);
}

int ReceivedView::visibleRows() const
{
    return std::max(1, (viewport()->height() - kMargin) / m_glyphs->lineHeight());
}

QByteArray ReceivedView::segmentBytes(qint64 segment) const
{
    if (segment != m_bytesSegment) {
        m_bytes =
            m_history.bytes(m_history.segmentStart(segment), m_history.segmentLength(segment));
        m_bytesSegment = segment;
    }
    return m_bytes;
}

const std::vector<int> &ReceivedView::rowStarts(qint64 segment) const
{
    LaidOut &slot = m_rows[std::size_t(segment) % kLaidOutSlots];
    if (slot.segment != segment) {
        const QByteArray bytes = segmentBytes(segment);
        slot.rowStarts = wrapRows(*m_glyphs, bytes.constData(), int(bytes.size()), textWidth());
        slot.segment = segment;
    }
    return slot.rowStarts;
}

ReceivedView::Row ReceivedView::rowOf(qint64 position) const
{
    position = std::clamp<qint64>(position, 0, m_history.size());
    const qint64 segment = m_history.segmentAt(position);
    const auto within = int(position - m_history.segmentStart(segment));
    const std::vector<int> &starts = rowStarts(segment);
    const auto row = int(std::upper_bound(starts.begin(), starts.end(), within) - starts.begin());
    return Row{segment, std::max(0, row - 1)};
}

qint64 ReceivedView::rowStart(const Row &row) const
{
    return m_history.segmentStart(row.segment) + rowStarts(row.segment)[std::size_t(row.row)];
}

qint64 ReceivedView::rowEnd(const Row &row) const
{
    const std::vector<int> &starts = rowStarts(row.segment);
    const qint64 start = m_history.segmentStart(row.segment);
    return std::size_t(row.row) + 1 < starts.size() ? start + starts[std::size_t(row.row) + 1]
                                                    : start + m_history.segmentLength(row.segment);
}

bool ReceivedView::nextRow(Row &row) const
{
    if (std::size_t(row.row) + 1 < rowStarts(row.segment).size()) {
        ++row.row;
        return true;
    }
    if (row.segment + 1 < m_history.segmentCount()) {
        row = Row{row.segment + 1, 0};
        return true;
    }
    return false;
}

bool ReceivedView::previousRow(Row &row) const
{
    if (row.row > 0) {
        --row.row;
        return true;
    }
    if (row.segment > 0) {
        row.segment -= 1;
        row.row = int(rowStarts(row.segment).size()) - 1;
        return true;
    }
    return false;
}

qreal ReceivedView::xOf(const Row &row, qint64 position) const
{
    const QByteArray bytes = segmentBytes(row.segment);
    const qint64 segmentStart = m_history.segmentStart(row.segment);
    const int from = rowStarts(row.segment)[std::size_t(row.row)];
    const auto to = int(std::clamp<qint64>(position - segmentStart, from, bytes.size()));
    return kMargin + m_glyphs->width(bytes.constData() + from, to - from);
}

qint64 ReceivedView::positionInRow(const Row &row, qreal x) const
{
    const QByteArray bytes = segmentBytes(row.segment);
    const qint64 segmentStart = m_history.segmentStart(row.segment);
    const qint64 start = rowStart(row);
    const qint64 end = rowEnd(row);
    qreal left = kMargin;
    for (qint64 p = start; p < end; ++p) {
        const qreal w = m_glyphs->advance(std::uint8_t(bytes[p - segmentStart]));
        if (x < left + w / 2)
            return p;
        left += w;
    }
    // Past the end of a row that wraps: in front of its last character, as the
    // end itself shows at the start of the next row.
    if (end > start && rowOf(end) != row)
        return end - 1;
    return end;
}

ReceivedView::Row ReceivedView::rowAtY(int y, int *rowTop) const
{
    const int height = m_glyphs->lineHeight();
    const int wanted = std::clamp((y - kMargin) / height, 0, visibleRows());
    Row row = top();
    int k = 0;
    while (k < wanted && nextRow(row))
        ++k;
    if (rowTop)
        *rowTop = kMargin + k * height;
    return row;
}

ReceivedView::Row ReceivedView::lastTop() const
{
    const qint64 last = m_history.segmentCount() - 1;
    Row row{last, int(rowStarts(last).size()) - 1};
    for (int k = 1; k < visibleRows() && previousRow(row); ++k) {
    }
    return row;
}

std::optional<int> ReceivedView::rowsBetween(const Row &from, const Row &to, int limit) const
{
    Row row = from;
    for (int k = 0; k <= limit; ++k) {
        if (row == to)
            return k;
        if (!nextRow(row))
            break;
    }
    row = from;
    for (int k = 0; k <= limit; ++k) {
        if (row == to)
            return -k;
        if (!previousRow(row))
            break;
    }
    return std::nullopt;
}

void ReceivedView::setTop(const Row &row)
{
    const qint64 before = m_topPosition;
    m_topPosition = rowStart(row);
    m_settingScrollBar = true;
    auto *bar = scrollBar();
    bar->hold();
    bar->setValue(int(row.segment));
    bar->release();
    m_settingScrollBar = false;
    if (m_topPosition != before)
        requestDraw();
}

void ReceivedView::updateScrollBar()
{
    const Row last = lastTop();
    Row current = top();
    if (current > last)
        current = last;
    if (rowStart(current) != m_topPosition) {
        m_topPosition = rowStart(current);
        requestDraw();
    }
    m_settingScrollBar = true;
    auto *bar = scrollBar();
    bar->hold();
    bar->setRange(0, int(last.segment));
    bar->setPageStep(visibleRows());
    bar->setSingleStep(1);
    bar->setValue(int(current.segment));
    bar->release();
    m_settingScrollBar = false;
}

void ReceivedView::scrollContentsBy(int, int)
{
    if (m_settingScrollBar)
        return;
    // The operator moved the scroll bar: its value is the top segment.
    const Changes changes(*this);
    const Row wanted{verticalScrollBar()->value(), 0};
    m_topPosition = rowStart(std::min(wanted, lastTop()));
    requestDraw();
}

void ReceivedView::ensureCursorVisible()
{
    const Changes changes(*this);
    const Row caret = rowOf(m_cursor);
    const Row first = top();
    if (caret < first) {
        setTop(caret);
        return;
    }
    const int rows = visibleRows();
    Row row = first;
    for (int k = 0; k < rows; ++k) {
        if (row == caret)
            return;
        if (!nextRow(row))
            break;
    }
    // Below the view: the caret's row becomes the last one in view.
    Row newTop = caret;
    for (int k = 1; k < rows && previousRow(newTop); ++k) {
    }
    setTop(newTop);
}

void ReceivedView::scrollToPosition(qint64 position)
{
    const Changes changes(*this);
    const qint64 caret = m_cursor;
    m_cursor = std::clamp<qint64>(position, 0, m_history.size());
    ensureCursorVisible();
    m_cursor = caret;
}

qint64 ReceivedView::firstVisiblePosition() const
{
    return m_topPosition;
}

qint64 ReceivedView::lastVisiblePosition() const
{
    Row row = top();
    for (int k = 1; k < visibleRows() && nextRow(row); ++k) {
    }
    return rowEnd(row);
}

QRect ReceivedView::characterRect(qint64 position) const
{
    position = std::clamp<qint64>(position, 0, m_history.size());
    const Row row = rowOf(position);
    // Rows in view: the whole ones and the part of one below them.
    Row at = top();
    int y = kMargin;
    for (int k = 0; at != row; ++k) {
        if (k >= visibleRows() || !nextRow(at))
            return {};
        y += m_glyphs->lineHeight();
    }
    const qreal x = xOf(row, position);
    const qreal w = position < rowEnd(row) ? m_glyphs->advance(m_history.at(position)) : 1;
    return QRectF(x, y, std::max<qreal>(1, w), m_glyphs->lineHeight()).toAlignedRect();
}

QRect ReceivedView::cursorRect() const
{
    const QRect character = characterRect(m_cursor);
    return character.isEmpty() ? QRect()
                               : QRect(character.left(), character.top(), 1, character.height());
}

qint64 ReceivedView::positionAt(const QPoint &point) const
{
    return positionInRow(rowAtY(point.y()), point.x());
}

void ReceivedView::forgetLayout()
{
    for (LaidOut &slot : m_rows)
        slot.segment = -1;
    m_bytesSegment = -1;
}

} // namespace lumaport
