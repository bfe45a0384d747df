// The received-data history: what was received, its line index and the limit
// on what is held (see ReceivedHistory.h). The pane's text, as pieces over
// what was received and what was typed, and its segments are in
// ReceivedHistoryText.cpp.
#include "ReceivedHistory.h"

#include <algorithm>
#include <cstring>

namespace lumaport {
namespace {

// Received bytes between two zero bytes are copied when there are fewer of
// them than this: a piece of their own would cost more than the copy.
constexpr qint64 kShortestPiece = 32;

// Received line starts are kept in 32 bits after a base, which moves on to the
// oldest byte held once the newest start is this far from it.
constexpr qint64 kLineStartSpan = qint64(3) << 30;

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;

char foldCase(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

ReceivedHistory::ReceivedHistory(qint64 receivedLimit, QObject *parent)
    : QObject(parent),
      m_limit(std::clamp(receivedLimit, ChunkedBytes::kChunkBytes, kLargestReceivedLimit))
{
    connect(this, &ReceivedHistory::textChanged, this, &ReceivedHistory::moveDeviceEvents);
}

void ReceivedHistory::addDeviceEvent(qint64 msecsSinceEpoch, const QString &text)
{
    // Where appendReceived() puts the next byte: before the final line break.
    const qint64 position = endsWithLineBreak() ? m_size - 1 : m_size;
    m_deviceEvents.push_back(DeviceEvent{m_received.end(), position, msecsSinceEpoch, text});
    emit deviceEventAdded();
}

void ReceivedHistory::moveDeviceEvents(qint64 position, qint64 removed, qint64 added)
{
    // Text inserted at an event's place goes behind it, as received bytes do.
    for (DeviceEvent &event : m_deviceEvents)
        if (event.position > position)
            event.position = std::max(position, event.position - removed) +
                             (event.position > position + removed ? added : 0);
}

// -- What was received.

void ReceivedHistory::appendReceived(QByteArrayView bytes, qint64 msecsSinceEpoch)
{
    if (bytes.isEmpty())
        return;
    const qint64 from = m_received.end();
    m_received.append(bytes.data(), bytes.size());
    indexReceivedLines(from, bytes, msecsSinceEpoch);
    emit bytesReceived(from, bytes.size());

    // The pane: the bytes go in front of the final line break, which the text
    // gets first if it has none.
    const qint64 sizeBefore = m_size;
    qint64 changeAt = m_size;
    if (endsWithLineBreak())
        changeAt = m_size - 1;
    else
        insertTyped(m_size, QByteArrayView(&kCarriageReturn, 1));
    qint64 at = m_size - 1;
    const char *data = bytes.data();
    const qint64 count = bytes.size();
    for (qint64 i = 0; i < count;) {
        if (data[i] == 0) {
            ++i;
            continue;
        }
        const void *zero = std::memchr(data + i, 0, std::size_t(count - i));
        const qint64 end = zero ? static_cast<const char *>(zero) - data : count;
        const qint64 length = end - i;
        bool extends = false;
        if (at > 0) {
            const Piece &before = m_pieces[pieceAt(at - 1)];
            extends = !before.typed && before.position + before.length == at &&
                      before.start + before.length == from + i;
        }
        if (extends || length >= kShortestPiece)
            insertPiece(at, from + i, length, false);
        else
            insertTyped(at, bytes.sliced(i, length));
        at += length;
        i = end;
    }
    if (m_size != sizeBefore)
        emit textChanged(changeAt, 0, m_size - sizeBefore);
    keepWithinLimit();
    emit receivedAppended();
}

void ReceivedHistory::indexReceivedLines(qint64 from, QByteArrayView bytes, qint64 msecsSinceEpoch)
{
    if (m_timeOrigin < 0)
        m_timeOrigin = msecsSinceEpoch;
    if (from + bytes.size() - m_lineStartBase > kLineStartSpan) {
        const auto rebase = std::uint32_t(m_received.begin() - m_lineStartBase);
        for (std::uint32_t &start : m_receivedLineStarts)
            start -= rebase;
        m_lineStartBase = m_received.begin();
    }
    m_lastTime = std::max(msecsSinceEpoch - m_timeOrigin, m_lastTime);
    const qint64 rounds = m_lastTime >> 32;
    const char *data = bytes.data();
    for (qint64 i = 0; i < bytes.size(); ++i) {
        const char b = data[i];
        if (m_lineEnd != LineEnd::None) {
            if (m_lineEnd == LineEnd::AfterCarriageReturn && b == kLineFeed) {
                m_lineEnd = LineEnd::AfterLineFeed; // CR LF ends one line
                continue;
            }
            const qint64 line = m_firstReceivedLine + receivedLineCount();
            while (qint64(m_timeWraps.size()) < rounds)
                m_timeWraps.push_back(line);
            m_receivedLineStarts.push_back(std::uint32_t(from + i - m_lineStartBase));
            m_receivedLineTimes.push_back(std::uint32_t(m_lastTime));
            m_lineEnd = LineEnd::None;
        }
        if (b == kCarriageReturn)
            m_lineEnd = LineEnd::AfterCarriageReturn;
        else if (b == kLineFeed)
            m_lineEnd = LineEnd::AfterLineFeed;
    }
}

QByteArray ReceivedHistory::received(qint64 from, qint64 size) const
{
    QByteArray out(size, Qt::Uninitialized);
    m_received.copy(from, size, out.data());
    return out;
}

qint64 ReceivedHistory::receivedLineStart(qint64 line) const
{
    return m_lineStartBase + m_receivedLineStarts[std::size_t(line)];
}

qint64 ReceivedHistory::receivedLineEnd(qint64 line) const
{
    return line + 1 < receivedLineCount() ? receivedLineStart(line + 1) : m_received.end();
}

qint64 ReceivedHistory::receivedLineTime(qint64 line) const
{
    const qint64 absolute = m_firstReceivedLine + line;
    const qint64 rounds =
        std::upper_bound(m_timeWraps.begin(), m_timeWraps.end(), absolute) - m_timeWraps.begin();
    return m_timeOrigin + (rounds << 32) + qint64(m_receivedLineTimes[std::size_t(line)]);
}

qint64 ReceivedHistory::receivedLineAt(qint64 offset) const
{
    const auto within = std::uint32_t(std::max<qint64>(0, offset - m_lineStartBase));
    const auto it =
        std::upper_bound(m_receivedLineStarts.begin(), m_receivedLineStarts.end(), within);
    return std::max<qint64>(0, (it - m_receivedLineStarts.begin()) - 1);
}

qint64 ReceivedHistory::findReceived(QByteArrayView needle, qint64 from, bool backwards,
                                     bool caseSensitive) const
{
    const qint64 n = needle.size();
    const qint64 begin = receivedBegin();
    const qint64 end = receivedEnd();
    if (n == 0 || end - begin < n)
        return -1;
    const auto fold = [caseSensitive](char c) { return caseSensitive ? c : foldCase(c); };
    const char first = fold(needle[0]);
    const auto matchesAt = [&](qint64 offset) {
        for (qint64 k = 1; k < n; ++k)
            if (fold(m_received.at(offset + k)) != fold(needle[k]))
                return false;
        return true;
    };
    if (!backwards) {
        for (qint64 offset = std::max(from, begin); offset + n <= end;) {
            qint64 available = 0;
            const char *data = m_received.contiguous(offset, &available);
            available = std::min(available, end - n + 1 - offset);
            for (qint64 k = 0; k < available; ++k)
                if (fold(data[k]) == first && matchesAt(offset + k))
                    return offset + k;
            offset += available;
        }
        return -1;
    }
    for (qint64 offset = std::min(from - 1, end - n); offset >= begin;) {
        const qint64 chunkStart =
            std::max(begin, offset / ChunkedBytes::kChunkBytes * ChunkedBytes::kChunkBytes);
        qint64 available = 0;
        const char *data = m_received.contiguous(chunkStart, &available);
        for (qint64 k = offset - chunkStart; k >= 0; --k)
            if (fold(data[k]) == first && matchesAt(chunkStart + k))
                return chunkStart + k;
        offset = chunkStart - 1;
    }
    return -1;
}

qint64 ReceivedHistory::heldBytes() const
{
    return m_received.size() + m_typed.size() +
           receivedLineCount() *
               qint64(sizeof(m_receivedLineStarts[0]) + sizeof(m_receivedLineTimes[0])) +
           lineCount() * qint64(sizeof(m_lineStarts[0])) +
           qint64(m_pieces.size() * sizeof(Piece) + m_longLines.size() * sizeof(LongLine));
}

void ReceivedHistory::setLimit(qint64 receivedLimit)
{
    m_limit = std::clamp(receivedLimit, ChunkedBytes::kChunkBytes, kLargestReceivedLimit);
    keepWithinLimit();
}

void ReceivedHistory::keepWithinLimit()
{
    // A whole chunk goes at a time, so the history then costs a chunk's worth
    // less than its limit and the appends until the next chunk goes pay
    // nothing here. The newest chunk stays.
    while (heldBytes() > m_limit &&
           (m_received.begin() / ChunkedBytes::kChunkBytes + 1) * ChunkedBytes::kChunkBytes <
               m_received.end())
        dropOldestChunk();
}

void ReceivedHistory::dropOldestChunk()
{
    m_received.dropBefore((m_received.begin() / ChunkedBytes::kChunkBytes + 1) *
                          ChunkedBytes::kChunkBytes);
    const qint64 begin = m_received.begin();

    // The line that holds the first byte kept now starts with it; the lines
    // kept are not touched.
    const qint64 dropLines = receivedLineAt(begin);
    m_receivedLineStarts.erase(m_receivedLineStarts.begin(),
                               m_receivedLineStarts.begin() + dropLines);
    m_receivedLineTimes.erase(m_receivedLineTimes.begin(), m_receivedLineTimes.begin() + dropLines);
    m_firstReceivedLine += dropLines;
    if (!m_receivedLineStarts.empty())
        m_receivedLineStarts.front() =
            std::max(m_receivedLineStarts.front(), std::uint32_t(begin - m_lineStartBase));

    // The pane loses its text up to the last byte that was let go. Received
    // pieces stand in the order the bytes came, so the first that reaches past
    // begin ends the search.
    qint64 cut = 0;
    for (const Piece &piece : m_pieces) {
        if (piece.typed)
            continue;
        if (piece.start >= begin)
            break;
        cut = piece.position + std::min(piece.length, begin - piece.start);
        if (piece.start + piece.length > begin)
            break;
    }
    if (cut > 0) {
        emit textAboutToBeRemoved(0, cut);
        removeText(0, cut);
        emit textChanged(0, cut, 0);
    }
    while (!m_deviceEvents.empty() && m_deviceEvents.front().offset < begin)
        m_deviceEvents.pop_front();
    emit receivedDropped();
}

} // namespace lumaport
