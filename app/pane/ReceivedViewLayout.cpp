// The received-data pane's view: layout and geometry. Segments of the history
// are wrapped into rows only when they come into view (a few pages of them are
// kept); positions, rows and points on the screen are found from those rows.
#include "ReceivedView.h"

#include "app/pane/HandleScrollBar.h"
#include "history/ReceivedHistory.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace lumaport {
namespace {

struct Wrapped
{
    std::vector<int> starts{0};
    std::vector<std::size_t> firstMarks{0};
};

// marks: the device's marks, in offset order, each laid out before the byte
// at its offset like a wide character; a row may end after a mark, and one
// that does not fit behind what a row holds starts a row of its own.
Wrapped wrapRows(const ByteGlyphs &glyphs, const char *bytes, int count, qreal width,
                 const std::vector<PaneMark> &marks)
{
    // Rows break after a space or hyphen when a word does not fit, anywhere in
    // a word longer than a row. Spaces at the end of a row hang over its edge.
    Wrapped wrapped;
    int rowStart = 0;
    qreal x = 0;
    int breakAt = -1;
    qreal xAtBreak = 0;
    std::size_t mark = 0;
    const auto newRow = [&](int start, std::size_t firstMark) {
        wrapped.starts.push_back(start);
        wrapped.firstMarks.push_back(firstMark);
        rowStart = start;
        breakAt = -1;
    };
    for (int i = 0; i <= count; ++i) {
        for (; mark < marks.size() && marks[std::size_t(mark)].offset <= i; ++mark) {
            const qreal w = marks[mark].width;
            if (x > 0 && x + w > width) {
                newRow(i, mark);
                x = 0;
            }
            x += w;
        }
        if (i == count)
            break;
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
                // The marks behind the break go with it.
                std::size_t first = mark;
                while (first > 0 && marks[first - 1].offset >= breakAt)
                    --first;
                x -= xAtBreak;
                newRow(breakAt, first);
            } else {
                x = 0;
                newRow(i, mark);
            }
        }
        x += w;
        if (byte == '-') {
            breakAt = i + 1;
            xAtBreak = x;
        }
    }
    return wrapped;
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
        const std::vector<PaneMark> marks = marksIn(segment);
        Wrapped wrapped =
            wrapRows(*m_glyphs, bytes.constData(), int(bytes.size()), textWidth(), marks);
        slot.rowStarts = std::move(wrapped.starts);
        slot.firstMarks = std::move(wrapped.firstMarks);
        slot.marks = marks.size();
        slot.segment = segment;
    }
    return slot.rowStarts;
}

std::pair<std::size_t, std::size_t> ReceivedView::rowMarks(const Row &row) const
{
    rowStarts(row.segment);
    const LaidOut &slot = m_rows[std::size_t(row.segment) % kLaidOutSlots];
    const auto r = std::size_t(row.row);
    return {slot.firstMarks[r],
            r + 1 < slot.firstMarks.size() ? slot.firstMarks[r + 1] : slot.marks};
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
    // A position stands behind the row's marks at its place.
    qreal marks = 0;
    const auto [first, end] = rowMarks(row);
    if (first < end) {
        const std::vector<PaneMark> all = marksIn(row.segment);
        for (std::size_t k = first; k < end; ++k)
            if (all[k].offset <= to)
                marks += all[k].width;
    }
    return kMargin + m_glyphs->width(bytes.constData() + from, to - from) + marks;
}

std::vector<PaneMark> ReceivedView::marksIn(qint64 segment) const
{
    std::vector<PaneMark> marks;
    const auto &events = m_history.deviceEvents();
    if (events.empty())
        return marks;
    const qint64 start = m_history.segmentStart(segment);
    const qint64 end = start + m_history.segmentLength(segment);
    // Events stand in the order of their places: only those of this segment
    // are looked at, however many there are.
    auto event = std::partition_point(events.begin(), events.end(),
                                      [&](const auto &e) { return e.position < start; });
    for (; event != events.end() && event->position <= end; ++event)
        if (m_history.segmentAt(event->position) == segment)
            marks.push_back(
                PaneMark{int(event->position - start), markWidth(event->text), event->text});
    std::stable_sort(marks.begin(), marks.end(),
                     [](const PaneMark &a, const PaneMark &b) { return a.offset < b.offset; });
    return marks;
}

QFont ReceivedView::markFont() const
{
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    return small;
}

qreal ReceivedView::markWidth(const QString &text) const
{
    // The label, a little room either side of it, and the bar before it.
    return std::ceil(QFontMetricsF(markFont()).horizontalAdvance(text)) + 10;
}

qint64 ReceivedView::positionInRow(const Row &row, qreal x) const
{
    const QByteArray bytes = segmentBytes(row.segment);
    const qint64 segmentStart = m_history.segmentStart(row.segment);
    const qint64 start = rowStart(row);
    const qint64 end = rowEnd(row);
    qreal left = kMargin;
    const std::vector<PaneMark> marks = marksIn(row.segment);
    const auto [firstMark, endMark] = rowMarks(row);
    for (qint64 p = start; p < end; ++p) {
        for (std::size_t k = firstMark; k < endMark; ++k)
            if (marks[k].offset == p - segmentStart)
                left += marks[k].width;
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
