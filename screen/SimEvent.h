// What the virtual chip makes of the bytes that arrive on its line.
//
// The decoder (ChipDecoder.h) turns the byte stream into these events; the
// lumaport-sim program prints them, answers some commands and saves rebuilt
// fonts. Every event carries the arrival time of its first byte.
#pragma once

#include "chip/CommandTable.h"

#include <QByteArray>
#include <QImage>

#include <chrono>
#include <string>
#include <variant>

namespace lumaport::sim {

using SimClock = std::chrono::steady_clock;
using SimTime = SimClock::time_point;

// One of the chip's commands, recognised by the byte after ESC.
struct CommandEvent
{
    const CommandRow *command = nullptr; // row of kCommandRows
    int x = -1;                          // Set Cursor Position only
    int y = -1;                          // Set Cursor Position only
    int pos = -1;                        // Set Vertical Position only
    QByteArray bytes;                    // the whole sequence, ESC included
};

// Bytes outside any escape sequence, up to the next ESC or a quiet line.
struct TextEvent
{
    QByteArray bytes;
};

// 1B 40, 64 data bytes, 00: one pixel row of 64 characters of a font.
struct RowPacketEvent
{
    QByteArray data;  // the 64 data bytes
    QByteArray bytes; // the whole packet as it arrived
};

// 1B 23 n n: says which block the preceding row packet was.
struct BlockPacketEvent
{
    int number = 0;   // first copy
    int copy = 0;     // second copy
    int font = -1;    // 0..2, or -1 when the number names no font block
    int row = -1;     // pixel row r, 0..11
    int quarter = -1; // quarter q, 0..3
    QByteArray bytes;
};

// All 48 blocks of one font have arrived: the font as a 2048 x 12 image,
// black where a bit was set and white where it was clear.
struct FontEvent
{
    int font = 0; // 0..2
    QImage image;
};

enum class Violation
{
    UnknownEscape,         // ESC followed by a byte that starts no command or packet
    CutShort,              // an escape sequence stopped before its last byte
    MissingTrailingZero,   // a row packet's last byte is not 00
    RowWithoutBlockNumber, // a row packet not followed at once by a block-number packet
    BlockNumberWithoutRow, // a block-number packet with no row packet before it
    CopiesDiffer,          // the two block numbers of a block-number packet differ
    NoSuchBlock,           // a block number above 143 (there are three fonts of 48)
    OutOfOrder,            // a block number other than the next one of the font
    ShortSilence,          // the pause before a font block was shorter than allowed
    FontIncomplete,        // a font upload ended before all 48 blocks had arrived
};

struct ViolationEvent
{
    Violation kind = Violation::UnknownEscape;
    std::string detail; // one readable sentence
    QByteArray bytes;   // the bytes concerned, when there are any
};

// The silence before a font block could not be measured: the block's first
// bytes had already arrived when the simulator read the line, so when they came
// is not known. Not a violation: the sender may well have paused.
struct UnmeasuredSilenceEvent
{
};

struct SimEvent
{
    SimTime at;
    std::variant<CommandEvent, TextEvent, RowPacketEvent, BlockPacketEvent, FontEvent,
                 ViolationEvent, UnmeasuredSilenceEvent>
        what;
};

} // namespace lumaport::sim
