// The received-data history: the pane's text, a table of pieces that point
// into what was received or what the operator typed, with its line index and
// its segments (see ReceivedHistory.h).
#include "ReceivedHistory.h"

#include "history/PaneBytes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace lumaport {
namespace {

// The typed bytes are packed anew once more than this many are no longer used
// (and more than are used).
constexpr qint64 kTypedSlack = qint64(1) << 20;

const std::array<char16_t, 256> &paneChars()
{
    static const std::array<char16_t, 256> chars = [] {
        std::array<char16_t, 256> table{};
        for (int b = 0; b < 256; ++b)
            table[std::size_t(b)] = paneChar(std::uint8_t(b)).unicode();
        return table;
    }();
    return chars;
}

qint64 extraSegments(qint64 length)
{
    return length <= ReceivedHistory::kSegmentBytes ? 0
                                                    : (length - 1) / ReceivedHistory::kSegmentBytes;
}

} // namespace

// -- The pane's text.

qint64 ReceivedHistory::lineLength(qint64 line) const
{
    const qint64 end = line + 1 < lineCount() ? lineStart(line + 1) - 1 : m_size;
    return end - lineStart(line);
}

qint64 ReceivedHistory::lineAt(qint64 position) const
{
    const auto it =
        std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position + m_lineStartShift);
    return std::max<qint64>(0, (it - m_lineStarts.begin()) - 1);
}

bool ReceivedHistory::endsWithLineBreak() const
{
    return m_size > 0 && at(m_size - 1) == kPaneLineBreak;
}

std::size_t ReceivedHistory::pieceAt(qint64 position) const
{
    // Finds the last piece that begins at or before position, so the end of the text gives the
    // last piece, not one past it. The table must not be empty, or the subtraction below wraps
    // around.
    const auto it =
        std::upper_bound(m_pieces.begin(), m_pieces.end(), position,
                         [](qint64 p, const Piece &piece) { return p < piece.position; });
    return std::size_t(it - m_pieces.begin()) - 1;
}

std::uint8_t ReceivedHistory::at(qint64 position) const
{
    const Piece &piece = m_pieces[pieceAt(position)];
    return std::uint8_t(store(piece).at(piece.start + position - piece.position));
}

void ReceivedHistory::copy(qint64 position, qint64 size, char *dest) const
{
    if (size <= 0)
        return;
    // Only the first piece is searched for: pieces lie end to end, so within is 0 from the second
    // one on. The range must end inside the text, as nothing here stops at the last piece.
    for (std::size_t i = pieceAt(position); size > 0; ++i) {
        const Piece &piece = m_pieces[i];
        const qint64 within = position - piece.position;
        const qint64 n = std::min(size, piece.length - within);
        store(piece).copy(piece.start + within, n, dest);
        dest += n;
        position += n;
        size -= n;
    }
}

QByteArray ReceivedHistory::bytes(qint64 position, qint64 size) const
{
    QByteArray out(size, Qt::Uninitialized);
    copy(position, size, out.data());
    return out;
}

QString ReceivedHistory::text(qint64 position, qint64 size) const
{
    QString out(size, Qt::Uninitialized);
    char16_t *dest = reinterpret_cast<char16_t *>(out.data());
    const auto &chars = paneChars();
    constexpr qint64 kBlock = 4096;
    char block[kBlock];
    while (size > 0) {
        const qint64 n = std::min(size, kBlock);
        copy(position, n, block);
        for (qint64 k = 0; k < n; ++k)
            *dest++ = chars[std::uint8_t(block[k])];
        position += n;
        size -= n;
    }
    return out;
}

void ReceivedHistory::insert(qint64 position, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    position = std::clamp<qint64>(position, 0, m_size);
    insertTyped(position, bytes);
    emit textChanged(position, 0, bytes.size());
}

void ReceivedHistory::remove(qint64 position, qint64 size)
{
    position = std::clamp<qint64>(position, 0, m_size);
    size = std::clamp<qint64>(size, 0, m_size - position);
    if (size == 0)
        return;
    emit textAboutToBeRemoved(position, size);
    removeText(position, size);
    emit textChanged(position, size, 0);
}

void ReceivedHistory::setText(QByteArrayView bytes)
{
    const qint64 removed = m_size;
    if (removed > 0) {
        emit textAboutToBeRemoved(0, removed);
        removeText(0, removed);
    }
    if (!bytes.isEmpty())
        insertTyped(0, bytes);
    if (removed > 0 || !bytes.isEmpty())
        emit textChanged(0, removed, bytes.size());
}

void ReceivedHistory::clear()
{
    m_deviceEvents.clear();
    m_received.clear();
    m_typed.clear();
    m_typedLive = 0;
    m_receivedLineStarts.clear();
    m_lineStartBase = 0;
    m_receivedLineTimes.clear();
    m_timeWraps.clear();
    m_firstReceivedLine = 0;
    m_timeOrigin = -1;
    m_lastTime = 0;
    m_lineEnd = LineEnd::AfterLineFeed;
    m_pieces.clear();
    m_size = 0;
    // Empty text still has one line, which starts at 0; lineAt() and insertPiece() count on that
    // entry.
    m_lineStarts.assign(1, 0);
    m_lineStartShift = 0;
    m_longLines.clear();
    m_extraSegments = 0;
    emit reset();
}

void ReceivedHistory::insertTyped(qint64 position, QByteArrayView bytes)
{
    const qint64 start = m_typed.end();
    m_typed.append(bytes.data(), bytes.size());
    insertPiece(position, start, bytes.size(), true);
}

// Makes position the start of a piece without changing the text; both ends of the text are
// boundaries already. A piece at 10 with start 100 and length 8, split at 13, becomes one at 10
// (start 100, length 3) and one at 13 (start 103, length 5).
void ReceivedHistory::splitPieceAt(qint64 position)
{
    if (position <= 0 || position >= m_size)
        return;
    const std::size_t i = pieceAt(position);
    Piece &left = m_pieces[i];
    if (left.position == position)
        return;
    const qint64 leftLength = position - left.position;
    const Piece right{position, left.start + leftLength, left.length - leftLength, left.typed};
    left.length = leftLength;
    m_pieces.insert(m_pieces.begin() + qsizetype(i) + 1, right);
}

void ReceivedHistory::insertPiece(qint64 position, qint64 start, qint64 length, bool typed)
{
    // The line breaks among the new bytes start lines of their own.
    const qint64 line = lineAt(position);
    // Each start is the position after a break, as it will be once the bytes are in, with the
    // shift added as in the stored ones.
    std::vector<qint64> newStarts;
    const ChunkedBytes &bytes = typed ? m_typed : m_received;
    qint64 offset = position;
    bytes.forEachSpan(start, start + length, [&](const char *data, qint64 n) {
        for (const char *p = data, *end = data + n;
             (p = static_cast<const char *>(std::memchr(p, kPaneLineBreak, std::size_t(end - p))));
             ++p)
            newStarts.push_back(offset + (p - data) + 1 + m_lineStartShift);
        offset += n;
    });

    splitPieceAt(position);
    const std::size_t i = position == m_size ? m_pieces.size() : pieceAt(position);
    std::size_t shiftFrom = i + 1;
    // Bytes that follow on from the piece before, in the same store, make that piece longer:
    // typing a, b and c in a row gives one piece of length 3. No entry is added then, so the
    // pieces to move begin at i, not i + 1.
    if (i > 0 && m_pieces[i - 1].typed == typed &&
        m_pieces[i - 1].start + m_pieces[i - 1].length == start &&
        m_pieces[i - 1].position + m_pieces[i - 1].length == position) {
        m_pieces[i - 1].length += length;
        shiftFrom = i;
    } else {
        m_pieces.insert(m_pieces.begin() + qsizetype(i), Piece{position, start, length, typed});
    }
    for (std::size_t k = shiftFrom; k < m_pieces.size(); ++k)
        m_pieces[k].position += length;
    if (typed)
        m_typedLive += length;
    m_size += length;

    // The old starts move before the new ones go in, because the new ones already hold their final
    // positions.
    for (std::size_t k = std::size_t(line) + 1; k < m_lineStarts.size(); ++k)
        m_lineStarts[k] += length;
    m_lineStarts.insert(m_lineStarts.begin() + qsizetype(line) + 1, newStarts.begin(),
                        newStarts.end());
    updateLongLines(line, 1, 1 + qint64(newStarts.size()));
}

void ReceivedHistory::removeText(qint64 position, qint64 size)
{
    const qint64 end = position + size;
    // Lines first + 1 to last lose their starts, and what is left of them joins line first. Both
    // are looked up while the line index still describes the old text.
    const qint64 first = lineAt(position);
    const qint64 last = lineAt(end);

    splitPieceAt(position);
    splitPieceAt(end);
    // Looked up only after both splits, since each can add a piece and move the indexes. For an
    // end at m_size, pieceAt() would give the last piece, which has to go as well.
    const std::size_t a = pieceAt(position);
    const std::size_t b = end == m_size ? m_pieces.size() : pieceAt(end);
    for (std::size_t k = a; k < b; ++k)
        if (m_pieces[k].typed)
            m_typedLive -= m_pieces[k].length;
    m_pieces.erase(m_pieces.begin() + qsizetype(a), m_pieces.begin() + qsizetype(b));
    for (std::size_t k = a; k < m_pieces.size(); ++k)
        m_pieces[k].position -= size;
    // Neighbours that meet again become one piece.
    if (a > 0 && a < m_pieces.size()) {
        // Text typed into the middle of a received run splits it; once that text is removed, the
        // two halves follow on in the store again and are joined, which keeps the table short.
        Piece &before = m_pieces[a - 1];
        const Piece &after = m_pieces[a];
        if (before.typed == after.typed && before.start + before.length == after.start) {
            before.length += after.length;
            m_pieces.erase(m_pieces.begin() + qsizetype(a));
        }
    }
    m_size -= size;

    // Line starts in (position, end] went with their line breaks.
    m_lineStarts.erase(m_lineStarts.begin() + qsizetype(first) + 1,
                       m_lineStarts.begin() + qsizetype(last) + 1);
    // With starts 0, 5 and 9 and no shift yet, removing 4 bytes at 3 drops the 5; the shift and
    // the first stored start both become 4, so the lines start at 0 and 9 - 4 = 5.
    if (first == 0) {
        // Every line moves (the front of the text went, as past the limit):
        // the shift does, and the first line still starts at 0.
        m_lineStartShift += size;
        m_lineStarts[0] += size;
    } else {
        for (std::size_t k = std::size_t(first) + 1; k < m_lineStarts.size(); ++k)
            m_lineStarts[k] -= size;
    }
    updateLongLines(first, last - first + 1, 1);

    // Packing copies only the bytes in use, which are then fewer than the bytes it frees. With 3
    // MiB in use, 2 MiB unused is left alone; 4 MiB is not.
    const qint64 unused = m_typed.size() - m_typedLive;
    if (unused > kTypedSlack && unused > m_typedLive)
        compactTyped();
}

void ReceivedHistory::compactTyped()
{
    // Typed pieces are copied in text order and only their start changes. Positions and lengths
    // stay, so the line index, the segments and m_typedLive need no update.
    ChunkedBytes packed;
    for (Piece &piece : m_pieces) {
        if (!piece.typed)
            continue;
        const qint64 start = packed.end();
        m_typed.forEachSpan(piece.start, piece.start + piece.length,
                            [&packed](const char *data, qint64 n) { packed.append(data, n); });
        piece.start = start;
    }
    m_typed = std::move(packed);
}

// Call it once m_size and m_lineStarts describe the new text, as the lines are measured again
// through lineLength(). Entries of the old lines are dropped, those after them renumbered, and the
// new lines that are too long for one segment put in between.
void ReceivedHistory::updateLongLines(qint64 first, qint64 oldCount, qint64 newCount)
{
    const auto byLine = [](const LongLine &l, qint64 line) { return l.line < line; };
    const auto lo = std::lower_bound(m_longLines.begin(), m_longLines.end(), first, byLine);
    const auto hi = std::lower_bound(lo, m_longLines.end(), first + oldCount, byLine);
    const std::size_t index = std::size_t(lo - m_longLines.begin());
    m_longLines.erase(lo, hi);
    for (std::size_t k = index; k < m_longLines.size(); ++k)
        m_longLines[k].line += newCount - oldCount;
    std::vector<LongLine> added;
    for (qint64 line = first; line < first + newCount; ++line)
        if (const qint64 extra = extraSegments(lineLength(line)); extra > 0)
            added.push_back(LongLine{line, extra, 0});
    m_longLines.insert(m_longLines.begin() + qsizetype(index), added.begin(), added.end());
    qint64 through = index > 0 ? m_longLines[index - 1].extraThrough : 0;
    for (std::size_t k = index; k < m_longLines.size(); ++k) {
        through += m_longLines[k].extra;
        m_longLines[k].extraThrough = through;
    }
    m_extraSegments = through;
}

// -- Segments.

qint64 ReceivedHistory::lineSegmentCount(qint64 line) const
{
    return 1 + extraSegments(lineLength(line));
}

qint64 ReceivedHistory::firstSegmentOfLine(qint64 line) const
{
    const auto it = std::lower_bound(m_longLines.begin(), m_longLines.end(), line,
                                     [](const LongLine &l, qint64 n) { return l.line < n; });
    return line + (it == m_longLines.begin() ? 0 : std::prev(it)->extraThrough);
}

qint64 ReceivedHistory::lineOfSegment(qint64 segment) const
{
    // The last long line whose first segment is at or before segment.
    std::size_t lo = 0;
    std::size_t hi = m_longLines.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const qint64 firstSegment =
            m_longLines[mid].line + (mid > 0 ? m_longLines[mid - 1].extraThrough : 0);
        if (firstSegment <= segment)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return segment;
    const LongLine &l = m_longLines[lo - 1];
    return std::max(l.line, segment - l.extraThrough);
}

qint64 ReceivedHistory::segmentAt(qint64 position) const
{
    const qint64 line = lineAt(position);
    // The end of a line of exactly 4096 bytes divides to 1, though the line has only segment 0;
    // the minimum keeps it there.
    const qint64 within =
        std::min((position - lineStart(line)) / kSegmentBytes, lineSegmentCount(line) - 1);
    return firstSegmentOfLine(line) + within;
}

qint64 ReceivedHistory::segmentStart(qint64 segment) const
{
    const qint64 line = lineOfSegment(segment);
    return lineStart(line) + (segment - firstSegmentOfLine(line)) * kSegmentBytes;
}

qint64 ReceivedHistory::segmentLength(qint64 segment) const
{
    const qint64 line = lineOfSegment(segment);
    const qint64 within = (segment - firstSegmentOfLine(line)) * kSegmentBytes;
    return std::min(kSegmentBytes, lineLength(line) - within);
}

} // namespace lumaport
