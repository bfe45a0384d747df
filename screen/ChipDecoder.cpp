/*
 * Turns the bytes of a serial line into a list of timed events: text, commands, font packets,
 * finished fonts and violations. A small state machine takes one byte at a time, and its state
 * outlives each call, so a sequence may be split over several reads. A font block arrives as two
 * packets, the row's data and then its number; the data waits as the pending row until the number
 * says where it goes. The caller passes bytes in as they are read, reports quiet spells so that
 * cut-off pieces get closed, and finishes once at the end.
 */
#include "ChipDecoder.h"

#include "UploadedPicture.h"
#include "base/HexText.h"

#include <algorithm>

namespace lumaport::sim {

namespace {

constexpr std::uint8_t kRowPacketByte = 0x40;   // '@'
constexpr std::uint8_t kBlockPacketByte = 0x23; // '#'
// ESC, '@', 64 data bytes and a closing 00: 1 + 1 + 64 + 1 = 67.
constexpr qsizetype kRowPacketLength = 67;
constexpr qsizetype kBlockPacketLength = 4;
// Block numbers run through all three fonts: 0 to 47, 48 to 95 and 96 to 143.
constexpr int kBlocksPerFont = 48;
constexpr int kFontCount = 3;

// The command each byte after ESC stands for, built once from the table.
const CommandRow *commandFor(std::uint8_t byte)
{
    // Bytes without a row keep a null pointer, which startSequence reads as an unknown escape. The
    // table holds pointers into kCommandRows, not copies.
    static const auto table = [] {
        std::array<const CommandRow *, 256> t{};
        for (const auto &row : kCommandRows)
            t[row.commandByte()] = &row;
        return t;
    }();
    return table[byte];
}

// The whole length, with ESC and the command byte counted: a cursor command is ESC, command, x, y,
// so 4.
qsizetype commandLength(const CommandRow &row)
{
    switch (row.params) {
    case CommandParams::CursorXY:
        return 4;
    case CommandParams::VerticalPos:
        return 3;
    case CommandParams::None:
        break;
    }
    return 2;
}

// Fonts count from 0 inside the decoder and from 1 in messages.
std::string fontName(int font)
{
    return "Font" + std::to_string(font + 1);
}

// Cuts off the fraction, so 39.9 ms reads as 39.
long long wholeMs(SimClock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

} // namespace

// All bytes of one read get the same time. Only the first can count as measured, and only if the
// caller was watching the line when it came.
std::vector<SimEvent> ChipDecoder::feed(QByteArrayView bytes, const Reading &reading)
{
    std::vector<SimEvent> out;
    const SimTime at = reading.at;
    m_readNotBefore = reading.notBefore;
    bool measured = reading.watched;
    for (char c : bytes) {
        takeByte(static_cast<std::uint8_t>(c), at, measured, out);
        measured = false; // the bytes behind the first may have come later
    }
    // An empty read must not move the time of the last byte, or idle would never see the quiet
    // spell run out.
    if (!bytes.isEmpty())
        m_lastByteAt = at;
    return out;
}

// Closes an unfinished sequence, running text and a pending row once the quiet time is reached. A
// font upload stays open, since pauses between its blocks are normal. Calling it again adds
// nothing, because nothing is left to close.
std::vector<SimEvent> ChipDecoder::idle(SimTime now)
{
    std::vector<SimEvent> out;
    if (m_lastByteAt && now - *m_lastByteAt >= m_options.quiet)
        endOpenThings(now, out);
    return out;
}

// Uses the last byte's time, as no clock is passed in. Unlike idle, it also reports a font upload
// still under way.
std::vector<SimEvent> ChipDecoder::finish()
{
    std::vector<SimEvent> out;
    const SimTime at = m_lastByteAt.value_or(SimTime{});
    endOpenThings(at, out);
    if (m_upload)
        abandonUpload(at, out);
    return out;
}

// True just when idle would have something to close; an open upload alone does not count.
bool ChipDecoder::waitingForQuiet() const
{
    return m_state != State::Text || !m_text.isEmpty() || m_pendingRow.has_value();
}

void ChipDecoder::takeByte(std::uint8_t byte, SimTime at, bool measured, std::vector<SimEvent> &out)
{
    switch (m_state) {
    case State::Text:
        if (byte == kEsc) {
            // The text must go out before the sequence that interrupts it, to keep the events in
            // order. A pending row is left alone here, because its block-number packet starts with
            // ESC too.
            endText(out);
            m_state = State::Escape;
            m_packet = QByteArray(1, char(kEsc));
            m_packetAt = at;
            m_packetAtMeasured = measured;
            // The byte that woke the caller came at most readTolerance before.
            m_packetNotBefore = measured ? std::max(m_readNotBefore, at - m_options.readTolerance)
                                         : m_readNotBefore;
            return;
        }
        if (m_pendingRow)
            dropPendingRow(at, "plain text came next", out);
        // Text is stamped with the time of its first byte, however many reads it spans.
        if (m_text.isEmpty())
            m_textAt = at;
        m_text.append(char(byte));
        return;
    case State::Escape:
        m_packet.append(char(byte));
        startSequence(byte, at, out);
        return;
    case State::Sequence:
        m_packet.append(char(byte));
        if (m_packet.size() < m_length)
            return;
        if (m_sequence == Sequence::RowPacket && byte != 0) {
            // Data bytes may be anything, but the 67th byte closes the packet.
            // An ESC there most likely means the 00 was left out and the next
            // packet has begun, so the ESC is read again as its start.
            const bool nextStarts = byte == kEsc;
            if (nextStarts)
                m_packet.chop(1);
            // The state must be Text before the ESC is read again below, so that it opens a new
            // sequence. That call goes no deeper, as an ESC in Text state just starts a packet.
            m_state = State::Text;
            completeRowPacket(at, out);
            violation(at, Violation::MissingTrailingZero,
                      nextStarts ? "row packet ends without its 00: ESC came instead and is "
                                   "taken as the start of the next sequence"
                                 : "row packet ends in " + hexByte(byte) + " instead of 00",
                      QByteArray(1, char(byte)), out);
            if (nextStarts)
                takeByte(byte, at, measured, out);
            return;
        }
        m_state = State::Text;
        completeSequence(at, out);
        return;
    }
}

void ChipDecoder::startSequence(std::uint8_t byte, SimTime at, std::vector<SimEvent> &out)
{
    // The state stays Escape, so the byte after the second ESC decides what that one starts.
    if (byte == kEsc) {
        // A lone ESC, e.g. from a code string cut short; the second ESC may
        // well start a proper command.
        if (m_pendingRow)
            dropPendingRow(at, "a lone ESC came next", out);
        violation(at, Violation::CutShort, "ESC with nothing after it", QByteArray(1, char(kEsc)),
                  out);
        m_packet = QByteArray(1, char(kEsc));
        m_packetAt = at;
        return;
    }
    m_command = nullptr;
    // The two font packets are tested before the command table, so they win should a command share
    // their byte.
    if (byte == kRowPacketByte) {
        m_sequence = Sequence::RowPacket;
        m_length = kRowPacketLength;
    } else if (byte == kBlockPacketByte) {
        m_sequence = Sequence::BlockPacket;
        m_length = kBlockPacketLength;
    } else if (const CommandRow *row = commandFor(byte)) {
        m_sequence = Sequence::Command;
        m_command = row;
        m_length = commandLength(*row);
    } else {
        if (m_pendingRow)
            dropPendingRow(at, "an unknown escape came next", out);
        violation(at, Violation::UnknownEscape,
                  "unknown escape: ESC " + hexByte(byte) + " starts no command or font packet",
                  m_packet, out);
        m_state = State::Text;
        return;
    }
    // Only a block-number packet may follow a row packet; a command or a second row drops the
    // waiting one.
    if (m_pendingRow && m_sequence != Sequence::BlockPacket)
        dropPendingRow(at, "another sequence came next", out);
    m_state = State::Sequence;
    // A command without parameters is complete with its second byte. takeByte checks the length
    // only when a further byte comes, so it has to be finished here.
    if (m_packet.size() == m_length) {
        m_state = State::Text;
        completeSequence(at, out);
    }
}

void ChipDecoder::completeSequence(SimTime at, std::vector<SimEvent> &out)
{
    switch (m_sequence) {
    case Sequence::Command:
        completeCommand(out);
        return;
    case Sequence::RowPacket:
        completeRowPacket(at, out);
        return;
    case Sequence::BlockPacket:
        completeBlockPacket(at, out);
        return;
    }
}

void ChipDecoder::completeCommand(std::vector<SimEvent> &out)
{
    CommandEvent event;
    event.command = m_command;
    event.bytes = m_packet;
    // Index 0 is ESC and 1 the command byte, so parameters start at 2. The cast keeps values above
    // 127 from turning negative where char is signed.
    const auto param = [this](int i) { return static_cast<std::uint8_t>(m_packet[i]); };
    if (m_command->params == CommandParams::CursorXY) {
        event.x = param(2);
        event.y = param(3);
    } else if (m_command->params == CommandParams::VerticalPos) {
        event.pos = param(2);
    }
    out.push_back({m_packetAt, std::move(event)});
}

void ChipDecoder::completeRowPacket(SimTime at, std::vector<SimEvent> &out)
{
    const QByteArray data = m_packet.mid(2, 64);
    // The data is cut out by position, so this also works for the 66 bytes left when a missing 00
    // was replaced by an ESC.
    out.push_back({m_packetAt, RowPacketEvent{data, m_packet}});
    // A minimum of 0 asks for no silence: nothing to measure.
    const bool paced = m_upload && m_lastBlockEnd && m_options.minBlockGap.count() > 0;
    // The ESC came behind other bytes or while nobody watched, so its arrival time proves nothing
    // about the silence. That is reported as unmeasured, not as a violation.
    if (paced && !m_packetAtMeasured) {
        out.push_back({m_packetAt, UnmeasuredSilenceEvent{}});
    } else if (paced) {
        // The longest the silence can have been.
        const auto gap = m_packetAt - *m_lastBlockEnd;
        // The gap is an upper bound, so only a silence that was surely too short is reported. If
        // the last block ended no earlier than 100 ms and this ESC came at 130 ms, the gap is at
        // most 30 ms, which breaks a minimum of 40.
        if (gap < m_options.minBlockGap) {
            violation(at, Violation::ShortSilence,
                      "at most " + std::to_string(wholeMs(gap)) +
                          " ms of silence before this font block (at least " +
                          std::to_string(m_options.minBlockGap.count()) + " ms expected)",
                      {}, out);
        }
    }
    m_pendingRow = data;
    // Kept apart because the block-number packet's own ESC will overwrite m_packetNotBefore.
    m_blockNotBefore = m_packetNotBefore;
}

void ChipDecoder::completeBlockPacket(SimTime at, std::vector<SimEvent> &out)
{
    BlockPacketEvent event;
    event.number = static_cast<std::uint8_t>(m_packet[2]);
    event.copy = static_cast<std::uint8_t>(m_packet[3]);
    // Number 53 gives font 1 (53 / 48), row 1 (53 % 48 = 5, 5 / 4) and quarter 1 (53 % 4). Numbers
    // from 144 up leave the three fields at their defaults.
    if (event.number < kBlocksPerFont * kFontCount) {
        event.font = event.number / kBlocksPerFont;
        event.row = event.number % kBlocksPerFont / 4;
        event.quarter = event.number % 4;
    }
    event.bytes = m_packet;
    const int number = event.number;
    const int copy = event.copy;
    out.push_back({m_packetAt, std::move(event)});

    if (number != copy) {
        violation(at, Violation::CopiesDiffer,
                  "the two copies of the block number differ: " + std::to_string(number) +
                      " then " + std::to_string(copy) + " (the first is used)",
                  m_packet, out);
    }
    if (!m_pendingRow) {
        violation(at, Violation::BlockNumberWithoutRow,
                  "block number " + std::to_string(number) + " with no row packet before it",
                  m_packet, out);
        return;
    }
    storeBlock(number, at, out);
    // Cleared only now because storeBlock reads it. A number that names no block uses up the row
    // as well.
    m_pendingRow.reset();
}

// Needs a pending row. A block out of order is reported but still stored, and one that comes twice
// overwrites the first.
void ChipDecoder::storeBlock(int number, SimTime at, std::vector<SimEvent> &out)
{
    if (number >= kBlocksPerFont * kFontCount) {
        violation(at, Violation::NoSuchBlock,
                  "block number " + std::to_string(number) +
                      " names no font block (the three fonts use 0 to 143)",
                  {}, out);
        return;
    }
    const int font = number / kBlocksPerFont;
    const int index = number % kBlocksPerFont;
    // nextBlock is a number over all fonts (0 to 143), while index counts within one font (0 to
    // 47).
    const bool expected = m_upload && m_upload->font == font && m_upload->nextBlock == number;
    if (!expected) {
        if (index != 0) {
            // With no upload under way the font's first block is expected: a lone block 53 is
            // reported as "expected 48".
            const int wanted = m_upload ? m_upload->nextBlock : kBlocksPerFont * font;
            violation(at, Violation::OutOfOrder,
                      "block " + std::to_string(number) + " out of order: expected " +
                          std::to_string(wanted),
                      {}, out);
        }
        // A block 0 of a font always starts a new upload; any other block
        // continues the upload of its own font, if one is under way.
        if (m_upload && (index == 0 || m_upload->font != font))
            abandonUpload(at, out);
        // An upload may begin in mid-font, but it can't complete then, as the missing block 0
        // would start a new one.
        if (!m_upload) {
            m_upload.emplace();
            m_upload->font = font;
        }
    }
    auto &block = m_upload->blocks[static_cast<std::size_t>(index)];
    std::transform(m_pendingRow->cbegin(), m_pendingRow->cend(), block.begin(),
                   [](char c) { return static_cast<std::uint8_t>(c); });
    m_upload->arrived.set(static_cast<std::size_t>(index));
    // Counting goes on from the block that came: after 5, a jump to 8 is reported once and 9 is
    // then in order.
    m_upload->nextBlock = number + 1;
    // The block's last byte came after its first, and after the caller's read
    // before the one that brought it had begun (give or take the tolerance: a
    // caller held up between two reads may find bytes that came meanwhile).
    const SimTime afterReadBefore = m_readNotBefore - m_options.readTolerance;
    m_lastBlockEnd = std::max(m_blockNotBefore.value_or(afterReadBefore), afterReadBefore);
    // Completeness goes by the blocks that arrived, not by the last number, so gaps filled later
    // still give a font. Forgetting the last block's end means the next font's first row packet is
    // not checked for silence.
    if (m_upload->arrived.all()) {
        out.push_back({at, FontEvent{font, pictureFromBlocks(m_upload->blocks)}});
        m_upload.reset();
        m_lastBlockEnd.reset();
    }
}

void ChipDecoder::endText(std::vector<SimEvent> &out)
{
    if (m_text.isEmpty())
        return;
    out.push_back({m_textAt, TextEvent{m_text}});
    m_text.clear();
}

void ChipDecoder::dropPendingRow(SimTime at, const char *why, std::vector<SimEvent> &out)
{
    m_pendingRow.reset();
    violation(at, Violation::RowWithoutBlockNumber,
              std::string("row packet not followed by its block-number packet: ") + why, {}, out);
}

// Needs an upload under way. The message lists up to eight missing blocks by their number over all
// fonts, so index 5 of font 1 shows as 53.
void ChipDecoder::abandonUpload(SimTime at, std::vector<SimEvent> &out)
{
    const auto &upload = *m_upload;
    std::string missing;
    int shown = 0;
    for (int i = 0; i < kBlocksPerFont; ++i) {
        if (upload.arrived.test(static_cast<std::size_t>(i)))
            continue;
        // Tested only when another missing block turns up, so exactly eight are listed without
        // dots.
        if (shown == 8) {
            missing += " ...";
            break;
        }
        if (shown++)
            missing += ' ';
        missing += std::to_string(kBlocksPerFont * upload.font + i);
    }
    violation(at, Violation::FontIncomplete,
              fontName(upload.font) + " upload ended with " +
                  std::to_string(upload.arrived.count()) + " of 48 blocks (missing " + missing +
                  "); no image",
              {}, out);
    // The reference above points into m_upload, so the reset has to come after the message is
    // built.
    m_upload.reset();
    m_lastBlockEnd.reset();
}

void ChipDecoder::violation(SimTime at, Violation kind, std::string detail, QByteArray bytes,
                            std::vector<SimEvent> &out)
{
    out.push_back({at, ViolationEvent{kind, std::move(detail), std::move(bytes)}});
}

void ChipDecoder::endOpenThings(SimTime at, std::vector<SimEvent> &out)
{
    // Escape is tested before m_sequence, which then still holds the kind of an earlier sequence.
    if (m_state != State::Text) {
        std::string what;
        if (m_state == State::Escape)
            what = "ESC with nothing after it";
        else if (m_sequence == Sequence::Command)
            what = std::string(m_command->caption) + " cut short";
        else
            what = std::string(m_sequence == Sequence::RowPacket ? "row packet"
                                                                 : "block-number packet") +
                   " cut short";
        if (m_state == State::Sequence)
            what += ": " + std::to_string(m_packet.size()) + " of " + std::to_string(m_length) +
                    " bytes";
        violation(at, Violation::CutShort, what, m_packet, out);
        // The bytes collected so far go into the violation and are not read again as text.
        m_state = State::Text;
    }
    endText(out);
    // A block-number packet cut short thus gives two violations: the cut packet, then the row left
    // without its number.
    if (m_pendingRow)
        dropPendingRow(at, "the line went quiet", out);
}

} // namespace lumaport::sim
