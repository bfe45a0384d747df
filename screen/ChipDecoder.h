// The virtual chip's ear: turns bytes from the serial line into events.
//
// Escape sequences have fixed lengths that depend only on the byte after ESC,
// and parameter and font data bytes may take any value, ESC included. The
// decoder therefore reads the byte after ESC, then takes exactly as many bytes
// as that command or packet has, whatever they are. Bytes outside sequences
// form text runs.
//
// Font uploads are checked as they arrive: each row packet must end in 00 and
// be followed at once by its block-number packet, whose two copies must agree;
// block numbers must run 48f, 48f+1, ... 48f+47 for font f; and the line must
// stay silent for a while (options().minBlockGap) between one block and the
// next. Once the 48 blocks of a font have arrived the decoder rebuilds its image.
//
// The decoder keeps no clock of its own: callers pass arrival times, so it can
// be driven byte by byte in tests. A caller that reads a line knows less than
// when each byte came: only that its bytes had not come yet at some moment
// (its read before) and had come when it read, and, if it was waiting for
// them, that the first one woke it a little (at most readTolerance) before it
// looked at the clock. The silence before a font block is therefore timed
// generously, from the latest moment the previous block can have ended to the
// moment the block's first byte woke the caller, and reported only when even
// that is short. When the block's first byte was not what woke the caller (it
// was already waiting behind others), the silence is not measured: an
// UnmeasuredSilenceEvent says so.
#pragma once

#include "SimEvent.h"

#include <QByteArrayView>

#include <array>
#include <bitset>
#include <chrono>
#include <optional>
#include <vector>

namespace lumaport::sim {

class ChipDecoder
{
public:
    struct Options
    {
        // Shortest silence accepted between the end of one font block and the
        // start of the next. The uploader pauses 30 ms after each block.
        std::chrono::milliseconds minBlockGap{30};
        // A line quiet for this long ends a text run, and an escape sequence
        // still missing bytes is reported as cut short. Lumaport writes each
        // command and each packet in one write, so its bytes arrive together.
        std::chrono::milliseconds quiet{250};
        // How late the caller's arrival times may be.
        std::chrono::microseconds readTolerance{0};
    };

    // When the caller came by bytes.
    struct Reading
    {
        SimTime at;        // watched: when the first byte woke it; else when it read them
        SimTime notBefore; // none of them had come yet then (its read before)
        bool watched = true;
    };

    ChipDecoder() = default;
    explicit ChipDecoder(const Options &options) : m_options(options) {}

    const Options &options() const { return m_options; }

    // Takes bytes that arrived at time at (all of them at once) and returns the
    // events they complete, in order. A text run stays open until an ESC, a
    // quiet line (idle()) or finish().
    std::vector<SimEvent> feed(QByteArrayView bytes, const Reading &reading);
    // As above, for bytes known to have come, all of them, at at.
    std::vector<SimEvent> feed(QByteArrayView bytes, SimTime at)
    {
        return feed(bytes, Reading{at, at, true});
    }

    // Tells the decoder that nothing arrived up to now. Once the line has been
    // quiet for options().quiet, ends the open text run and reports an escape
    // sequence or row packet that is still waiting for bytes.
    std::vector<SimEvent> idle(SimTime now);

    // The line is done: ends everything still open, including a font upload
    // that has not received all its blocks.
    std::vector<SimEvent> finish();

    // True while something is open that idle() may still end: a text run, a
    // partial escape sequence or a row packet waiting for its block number.
    bool waitingForQuiet() const;

    // The bytes of the text run still open. They reach the events only when
    // the run ends, but a chip would show them as they arrive.
    QByteArrayView openText() const { return m_text; }

private:
    enum class State
    {
        Text,
        Escape,
        Sequence
    };
    enum class Sequence
    {
        Command,
        RowPacket,
        BlockPacket
    };

    struct FontUpload
    {
        int font = 0;
        int nextBlock = 0; // block number expected next
        std::array<std::array<std::uint8_t, 64>, 48> blocks{};
        std::bitset<48> arrived;
    };

    // measured: at is when this very byte came.
    void takeByte(std::uint8_t byte, SimTime at, bool measured, std::vector<SimEvent> &out);
    void startSequence(std::uint8_t byte, SimTime at, std::vector<SimEvent> &out);
    void completeSequence(SimTime at, std::vector<SimEvent> &out);
    void completeCommand(std::vector<SimEvent> &out);
    void completeRowPacket(SimTime at, std::vector<SimEvent> &out);
    void completeBlockPacket(SimTime at, std::vector<SimEvent> &out);
    void storeBlock(int number, SimTime at, std::vector<SimEvent> &out);
    void endText(std::vector<SimEvent> &out);
    void dropPendingRow(SimTime at, const char *why, std::vector<SimEvent> &out);
    void abandonUpload(SimTime at, std::vector<SimEvent> &out);
    void violation(SimTime at, Violation kind, std::string detail, QByteArray bytes,
                   std::vector<SimEvent> &out);
    void endOpenThings(SimTime at, std::vector<SimEvent> &out);

    Options m_options;

    State m_state = State::Text;
    Sequence m_sequence = Sequence::Command;
    const CommandRow *m_command = nullptr;
    qsizetype m_length = 0; // full length of the sequence being collected
    QByteArray m_packet;    // bytes of the sequence so far, ESC included
    SimTime m_packetAt{};
    bool m_packetAtMeasured = false;         // m_packetAt is when its ESC woke the caller
    SimTime m_packetNotBefore{};             // its ESC had not come yet then
    SimTime m_readNotBefore{};               // of the bytes being fed
    std::optional<SimTime> m_blockNotBefore; // the block under way had not begun then

    QByteArray m_text;
    SimTime m_textAt{};

    std::optional<QByteArray> m_pendingRow; // row data waiting for its block number

    std::optional<FontUpload> m_upload;
    // While an upload is under way: the earliest moment the last block can
    // have ended.
    std::optional<SimTime> m_lastBlockEnd;

    std::optional<SimTime> m_lastByteAt;
};

} // namespace lumaport::sim
