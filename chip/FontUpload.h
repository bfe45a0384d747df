// The font upload protocol: how a font picture is cut into blocks and sent.
//
// A font is 256 characters of 8 x 12 pixels. The upload cuts rows 0..11 of the
// 2048-pixel-wide picture into 48 blocks of 64 bytes. Block (r, q) carries
// pixel row r (0..11) of the quarter q (0..3) of the font, characters 64q to
// 64q + 63: its byte k holds the pixels x = 512q + 8k + l, l = 0..7, of row r,
// leftmost (l = 0) in the most significant bit, a set bit for ink.
//
// Blocks go out row-major (r outer, q inner). Each is a row packet
// (0x1B 0x40, the 64 bytes, 0x00) followed by a block-number packet
// (0x1B 0x23 n n, n = 48 x fontIndex + 4r + q, so font 1 uses 0..47, font 2
// 48..95, font 3 96..143), then a pause of 30 ms in which the line is silent.
// A write returns once the driver says its bytes have drained; on a device
// with a wire the pause also waits until the block's bits can have left it at
// the line rate, for the USB adapters whose drain returns while their own
// buffer is still sending (see serial/WireTime.h).
//
// The window and lumaport-cli both upload through sendFontBlocks().
#pragma once

#include "FontPicture.h"
#include "serial/SerialLink.h"
#include "serial/WireTime.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumaport {

inline constexpr int kFontCount = 3;
inline constexpr int kFontPictureWidth = FontPicture::kWidth;
inline constexpr int kFontRows = 12;
inline constexpr int kFontQuarters = 4;
inline constexpr int kFontBlocks = kFontRows * kFontQuarters; // 48 a font
inline constexpr int kFontBlockSize = 64;
inline constexpr int kRowPacketSize = kFontBlockSize + 3; // 67
inline constexpr int kBlockNumberPacketSize = 4;
inline constexpr std::chrono::milliseconds kFontBlockPause{30};

using FontBlock = std::array<std::uint8_t, kFontBlockSize>;
using RowPacket = std::array<std::uint8_t, kRowPacketSize>;
using BlockNumberPacket = std::array<std::uint8_t, kBlockNumberPacketSize>;

// What to tell the operator about a picture that cannot be a font, or "" when
// it can. The width is judged first:
//   "File unproper format.\nHorizontal size should be 2048."
//   "File unproper format. Vertical size should be 12 or more."
std::string fontPictureSizeComplaint(const FontPicture &picture);
// The same as the font editor and the command line say it: for the picture
// of an empty file (0 x 0, which the window refuses for its width) "the file
// is empty."; else fontPictureSizeComplaint().
std::string fontFileSizeComplaint(const FontPicture &picture);

// The 64 bytes of block (row, quarter) of picture. Pixels the picture does not
// hold read as no ink.
FontBlock fontBlock(const FontPicture &picture, int row, int quarter);

// The block number of block (row, quarter) of font fontIndex (0..2).
std::uint8_t fontBlockNumber(int fontIndex, int row, int quarter);

// 0x1B 0x40, the block, 0x00.
RowPacket rowPacket(const FontBlock &block);

// 0x1B 0x23, the block number twice.
BlockNumberPacket blockNumberPacket(std::uint8_t blockNumber);

// Everything an upload of picture as font fontIndex puts on the line, in
// order: each block's row packet and block-number packet.
std::vector<std::uint8_t> fontUploadStream(const FontPicture &picture, int fontIndex);

// The progress shown once block (row, quarter) is sent: (4 row + quarter) x 100
// / 48, integer division, so 0 after the first block and 97 after the last.
int fontUploadPercent(int row, int quarter);

// The silence after each block: kFontBlockPause, after whatever the block
// still needs on the wire. A real upload sleeps; a caller may record the
// pauses instead.
using FontUploadPause = std::function<void(std::chrono::milliseconds)>;
void sleepFor(std::chrono::milliseconds duration);

// How an upload ended: its outcome and the blocks that reached the line
// whole (both packets written).
struct FontUploadResult
{
    Outcome outcome;
    int blocksSent = 0;
};

// Uploads picture as font fontIndex on the link's open port.
//
// The caller has opened the link and checked the picture with
// fontPictureSizeComplaint(); afterwards it applies closeAfterUse(). This
// discards untransmitted output once, then for each of the 48 blocks in order
// writes the row packet and the block-number packet, pauses until the block
// has left the wire (timing.now from the start of its first write, on a port
// with a wire: timing.wire, else the port's own answer) and kFontBlockPause
// more, in one call of pause, and calls progress with fontUploadPercent() of the block. progress
// may repaint; it must not re-enter the upload.
//
// The first packet that fails, whatever the failure, ends the upload: a packet
// cut off by its deadline leaves the chip mid-packet, and every later block
// would be misread. The operator is told once, "Data not send" and a second
// line with the system's reason (which names the device) and how much arrived:
// "font 2 is incomplete: 24 of 48 blocks sent".
//
// stopRequested, asked before each block, ends the upload between two blocks
// with Interrupted (lumaport-cli's signals); nothing is told then, nor when a
// packet's write ends Interrupted (a signal, or the port closed while it
// waited).
//
// Runs about five seconds on a real line. Throws std::invalid_argument,
// sending nothing, when fontIndex is not 0..2 or the picture fails
// fontPictureSizeComplaint().
FontUploadResult sendFontBlocks(SerialLink &link, const FontPicture &picture, int fontIndex,
                                const std::function<void(int percent)> &progress,
                                const FontUploadPause &pause = sleepFor,
                                const std::function<bool()> &stopRequested = {},
                                const LineTiming &timing = {});

// The second line of the message of a failed upload.
std::string incompleteFontText(int fontIndex, int blocksSent);

} // namespace lumaport
