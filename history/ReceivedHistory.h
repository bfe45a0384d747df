// The received-data pane's history: what the chip sent, and the pane's text.
//
// Two things are kept, both compact and neither of them laid out:
//
// - What was received, byte for byte as it came, with an index of its lines
//   and the time each began (a line ends after LF, CR or CR LF). "Save
//   received data as..." and the monitor read it; edits in the pane never
//   touch it. The oldest bytes are let go, a whole chunk at a time, once the
//   history costs more than its limit (512 MiB by default, about six days of
//   a chip talking without pause at 9600 baud); a capture file keeps
//   everything.
// - The pane's text, one byte per character (see PaneBytes.h), as a table of
//   pieces that point into what was received or into the bytes the operator
//   typed. Received bytes are therefore held once, whatever the pane shows;
//   a zero byte splits a piece (the pane never shows it), and the few bytes
//   between two zero bytes are copied instead when a piece would cost more.
//   An index of line starts (8 bytes a line) finds lines.
//
// Appending costs the same however long the history is, at its limit too,
// and so does finding a line or a position. For 96-byte lines the history
// costs about 1.2 bytes per received byte. The limit counts what the indexes
// and pieces cost beside the bytes, so a chip that sends nothing but line
// ends (a line a byte) is held within it as well.
//
// Lines longer than kSegmentBytes are laid out in segments of that many bytes,
// each starting a row of its own, so that laying out any part of the text
// costs at most one segment. Segments are numbered through the whole text; a
// line of up to kSegmentBytes is one segment.
#pragma once

#include "history/ChunkedBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <vector>

namespace lumaport {

class ReceivedHistory : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kDefaultReceivedLimit = qint64(512) << 20;
    static constexpr qint64 kLargestReceivedLimit = qint64(2) << 30;
    static constexpr qint64 kSegmentBytes = 4096;

    // receivedLimit: what the history may cost at most, in bytes: what was
    // received with its line index, and the pane's text (see heldBytes()).
    // At least one chunk of ChunkedBytes and 2 GiB at the most; the newest
    // chunk of received bytes is always held.
    explicit ReceivedHistory(qint64 receivedLimit = kDefaultReceivedLimit,
                             QObject *parent = nullptr);

    // -- What was received.

    // Appends received bytes, which arrived at msecsSinceEpoch (a clock that
    // goes back is taken as standing still), and extends the pane's text as
    // the pane shows received bytes: a carriage return starts a new line, a
    // zero byte shows nothing, and the text gets a final line break behind
    // which the next bytes never go (so typed text on the last line is
    // extended). Emits bytesReceived(), then textChanged() (and, when the
    // limit is passed, receivedDropped()), and last receivedAppended().
    void appendReceived(QByteArrayView bytes, qint64 msecsSinceEpoch);

    // What the history costs now, counted toward its limit: the received and
    // typed bytes, the line indexes and the pane's pieces.
    qint64 heldBytes() const;
    qint64 limit() const { return m_limit; }
    // A new limit (clamped as the constructor's), kept at once.
    void setLimit(qint64 receivedLimit);

    // Offsets count every byte received since the history began or was
    // cleared; the oldest may have been let go.
    qint64 receivedBegin() const { return m_received.begin(); }
    qint64 receivedEnd() const { return m_received.end(); }
    const ChunkedBytes &receivedBytes() const { return m_received; }
    QByteArray received(qint64 from, qint64 size) const;

    // Lines of what was received, numbered from the oldest held (0).
    qint64 receivedLineCount() const { return qint64(m_receivedLineStarts.size()); }
    qint64 receivedLineStart(qint64 line) const;
    // The start of the next line, or receivedEnd() for the last.
    qint64 receivedLineEnd(qint64 line) const;
    // When the line's first byte arrived, milliseconds since the epoch.
    qint64 receivedLineTime(qint64 line) const;
    // The line that holds offset (receivedBegin() <= offset < receivedEnd()).
    qint64 receivedLineAt(qint64 offset) const;

    // The first offset at or after from (or, backwards, the last one before
    // from) where needle was received, or -1. Letters match in either case
    // when caseSensitive is false (ASCII only).
    qint64 findReceived(QByteArrayView needle, qint64 from, bool backwards,
                        bool caseSensitive) const;

    // -- Events of the device between the bytes ("device gone 12:03:01",
    // "back after 4.2 s"): not received bytes, so what was received, the
    // pane's text and the line index never hold them. Each sits where the
    // next received byte was to go: at a received offset, and at a position
    // of the pane's text that moves with the operator's edits (an event
    // whose place is deleted moves to the deletion). Let go with the bytes
    // before them, and by clear().
    struct DeviceEvent
    {
        qint64 offset = 0;   // in what was received
        qint64 position = 0; // in the pane's text
        qint64 msecsSinceEpoch = 0;
        QString text;
    };
    // Adds an event at the end of what was received; emits deviceEventAdded().
    void addDeviceEvent(qint64 msecsSinceEpoch, const QString &text);
    const std::deque<DeviceEvent> &deviceEvents() const { return m_deviceEvents; }

    // -- The pane's text. Positions are offsets into that text, which are also
    // the offsets of its QString (one character per byte).

    qint64 size() const { return m_size; }
    qint64 lineCount() const { return qint64(m_lineStarts.size()); }
    qint64 lineStart(qint64 line) const
    {
        return m_lineStarts[std::size_t(line)] - m_lineStartShift;
    }
    // Without its line break.
    qint64 lineLength(qint64 line) const;
    qint64 lineAt(qint64 position) const;
    bool endsWithLineBreak() const;

    std::uint8_t at(qint64 position) const;
    void copy(qint64 position, qint64 size, char *dest) const;
    QByteArray bytes(qint64 position, qint64 size) const;
    QString text(qint64 position, qint64 size) const;
    QString toPlainText() const { return text(0, m_size); }

    // The operator's edits. Received bytes stay in what was received.
    void insert(qint64 position, QByteArrayView bytes);
    void remove(qint64 position, qint64 size);
    void setText(QByteArrayView bytes);

    // Empties the pane's text and lets go of everything received.
    void clear();

    // -- Segments (see above).
    qint64 segmentCount() const { return lineCount() + m_extraSegments; }
    qint64 lineSegmentCount(qint64 line) const;
    qint64 firstSegmentOfLine(qint64 line) const;
    qint64 lineOfSegment(qint64 segment) const;
    // The segment that shows position; the end of a line belongs to its last.
    qint64 segmentAt(qint64 position) const;
    qint64 segmentStart(qint64 segment) const;
    qint64 segmentLength(qint64 segment) const;

signals:
    // Bytes [from, from + size) of what was received were appended.
    void bytesReceived(qint64 from, qint64 size);
    // The append that began with bytesReceived() is done: the text shows the
    // bytes. A view follows received bytes here, once per append.
    void receivedAppended();
    // The text at [position, position + size) is about to go.
    void textAboutToBeRemoved(qint64 position, qint64 size);
    // The text at position lost `removed` characters and gained `added`.
    void textChanged(qint64 position, qint64 removed, qint64 added);
    // receivedBegin() moved on by one chunk: the oldest received bytes and
    // lines are gone, and the pane's text that showed them. Once per chunk.
    void receivedDropped();
    // clear(): nothing is held.
    void reset();
    // An event was added, the last of deviceEvents().
    void deviceEventAdded();

private:
    struct Piece
    {
        qint64 position; // in the text
        qint64 start;    // in m_received or m_typed
        qint64 length;
        bool typed;
    };
    // A line longer than one segment, with the extra segments of all such
    // lines up to and including it.
    struct LongLine
    {
        qint64 line;
        qint64 extra;
        qint64 extraThrough;
    };

    const ChunkedBytes &store(const Piece &piece) const
    {
        return piece.typed ? m_typed : m_received;
    }
    std::size_t pieceAt(qint64 position) const;
    // Inserts a piece's bytes into the text at position (no signal).
    void insertPiece(qint64 position, qint64 start, qint64 length, bool typed);
    void insertTyped(qint64 position, QByteArrayView bytes);
    void removeText(qint64 position, qint64 size);
    void splitPieceAt(qint64 position);
    void indexReceivedLines(qint64 from, QByteArrayView bytes, qint64 msecsSinceEpoch);
    void keepWithinLimit();
    // Lets go of the oldest chunk of received bytes, their lines and the
    // pane's text that shows them.
    void dropOldestChunk();
    void compactTyped();
    // Lines [first, first + oldCount) became [first, first + newCount).
    void updateLongLines(qint64 first, qint64 oldCount, qint64 newCount);
    void moveDeviceEvents(qint64 position, qint64 removed, qint64 added);

    qint64 m_limit;
    ChunkedBytes m_received;
    ChunkedBytes m_typed;
    qint64 m_typedLive = 0; // typed bytes the text still uses

    // Received lines, 8 bytes each: starts after m_lineStartBase and times as
    // milliseconds after m_timeOrigin, both in 32 bits; m_timeWraps lists the
    // (absolute) lines at which the 32-bit time began another round. Letting
    // go of the oldest lines touches no other: the base moves on only once
    // the newest start would no longer fit 32 bits, every few GiB received.
    std::deque<std::uint32_t> m_receivedLineStarts;
    qint64 m_lineStartBase = 0;
    std::deque<std::uint32_t> m_receivedLineTimes;
    std::vector<qint64> m_timeWraps;
    qint64 m_firstReceivedLine = 0; // absolute number of line 0
    qint64 m_timeOrigin = -1;
    qint64 m_lastTime = 0; // after m_timeOrigin
    enum class LineEnd : std::uint8_t
    {
        None,
        AfterCarriageReturn,
        AfterLineFeed
    };
    LineEnd m_lineEnd = LineEnd::AfterLineFeed; // the next byte starts a line

    std::vector<Piece> m_pieces;
    qint64 m_size = 0;
    // Line starts of the pane's text, m_lineStartShift more than they are:
    // letting go of the front of the text then moves the shift, not every
    // line after it.
    std::deque<qint64> m_lineStarts{0};
    qint64 m_lineStartShift = 0;
    std::vector<LongLine> m_longLines;
    qint64 m_extraSegments = 0;
    std::deque<DeviceEvent> m_deviceEvents;
};

} // namespace lumaport
