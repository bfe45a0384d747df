/*
 * Cuts the top twelve rows of a font picture into numbered 64-byte blocks, frames each as two
 * packets and writes them to a serial link with a silence after each block. The size checks gate
 * the picture; the block and packet builders are pure functions shared by the in-memory stream and
 * the live upload, so both produce the same bytes in the same order. The live upload adds what a
 * stream cannot hold: line timing, stopping, progress and the report of a failure.
 */
#include "FontUpload.h"

#include "FontPicture.h"
#include "base/OperatorTexts.h"

#include <stdexcept>
#include <thread>

namespace lumaport {

namespace {
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kRowCommand = 0x40;
constexpr std::uint8_t kBlockNumberCommand = 0x23; // '#'
} // namespace

// An empty string means the picture is accepted, and sendFontBlocks() relies on that. Only the
// first failed test is reported: a 100 x 5 picture gets the width message alone.
std::string fontPictureSizeComplaint(const FontPicture &picture)
{
    if (picture.width() != kFontPictureWidth)
        return "File unproper format.\nHorizontal size should be 2048.";
    if (picture.height() < kFontRows)
        return "File unproper format. Vertical size should be 12 or more.";
    return {};
}

std::string fontFileSizeComplaint(const FontPicture &picture)
{
    // loadFontPicture() gives no other picture 0 x 0: a bitmap of no width or
    // height is refused, and an icon has the system's icon size.
    if (picture.width() == 0 && picture.height() == 0)
        return "the file is empty.";
    return fontPictureSizeComplaint(picture);
}

// For example, quarter 2 and k = 5 give left = 1024 + 40 = 1064, the first column of character
// 133. If only columns 1064 and 1071 are ink, the byte is 0x80 | 0x01 = 0x81.
FontBlock fontBlock(const FontPicture &picture, int row, int quarter)
{
    FontBlock block{};
    for (int k = 0; k < kFontBlockSize; ++k) {
        const int left = 512 * quarter + 8 * k;
        std::uint8_t byte = 0;
        for (int l = 0; l < 8; ++l)
            if (picture.ink(left + l, row))
                byte |= static_cast<std::uint8_t>(0x80u >> l);
        block[static_cast<std::size_t>(k)] = byte;
    }
    return block;
}

// The largest valid number is 48 x 2 + 4 x 11 + 3 = 143, which fits a byte. The cast keeps only
// the low eight bits, so callers must keep fontIndex, row and quarter in range.
std::uint8_t fontBlockNumber(int fontIndex, int row, int quarter)
{
    return static_cast<std::uint8_t>(kFontBlocks * fontIndex + kFontQuarters * row + quarter);
}

RowPacket rowPacket(const FontBlock &block)
{
    RowPacket packet{};
    packet[0] = kEsc;
    packet[1] = kRowCommand;
    std::copy(block.begin(), block.end(), packet.begin() + 2);
    packet[kRowPacketSize - 1] = 0x00;
    return packet;
}

BlockNumberPacket blockNumberPacket(std::uint8_t blockNumber)
{
    return {kEsc, kBlockNumberCommand, blockNumber, blockNumber};
}

// The result is 48 x (67 + 4) = 3408 bytes. Neither the picture nor fontIndex is checked here, and
// the pauses between blocks leave no trace in the stream.
std::vector<std::uint8_t> fontUploadStream(const FontPicture &picture, int fontIndex)
{
    std::vector<std::uint8_t> stream;
    for (int row = 0; row < kFontRows; ++row)
        for (int quarter = 0; quarter < kFontQuarters; ++quarter) {
            const RowPacket data = rowPacket(fontBlock(picture, row, quarter));
            const BlockNumberPacket number =
                blockNumberPacket(fontBlockNumber(fontIndex, row, quarter));
            stream.insert(stream.end(), data.begin(), data.end());
            stream.insert(stream.end(), number.begin(), number.end());
        }
    return stream;
}

int fontUploadPercent(int row, int quarter)
{
    return (kFontQuarters * row + quarter) * 100 / kFontBlocks;
}

void sleepFor(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

std::string incompleteFontText(int fontIndex, int blocksSent)
{
    return "font " + std::to_string(fontIndex + 1) +
           " is incomplete: " + std::to_string(blocksSent) + " of " + std::to_string(kFontBlocks) +
           " blocks sent";
}

FontUploadResult sendFontBlocks(SerialLink &link, const FontPicture &picture, int fontIndex,
                                const std::function<void(int percent)> &progress,
                                const FontUploadPause &pause,
                                const std::function<bool()> &stopRequested,
                                const LineTiming &timing)
{
    // Both checks come before the link is touched, so a rejected call neither discards pending
    // output nor writes anything.
    if (fontIndex < 0 || fontIndex >= kFontCount)
        throw std::invalid_argument("font index out of range");
    if (!fontPictureSizeComplaint(picture).empty())
        throw std::invalid_argument("picture is not 2048 x 12 or taller");

    FontUploadResult result;
    // Stores the outcome of every write in result, so a caller of this lambda only has to return
    // result when it gets false. The count it reports excludes the block in progress, even if that
    // block's row packet went out.
    auto send = [&](const std::uint8_t *data, std::size_t size) {
        result.outcome = link.writeUntold(data, size);
        if (result.outcome.ok())
            return true;
        // A signal, Stop or the window closing ended the write's wait: the
        // operator asked for it, and the port's owner says what it means.
        if (result.outcome.kind == Outcome::Kind::Interrupted)
            return false;
        link.tellPlain(std::string(operatorText(result.outcome.kind)) + "\n" +
                           result.outcome.reason + "; " +
                           incompleteFontText(fontIndex, result.blocksSent),
                       result.outcome.reason);
        return false;
    };
    link.purgeOutput();
    WireTracker wire(timing, timing.wire.value_or(link.hasWire()));
    for (int row = 0; row < kFontRows; ++row) {
        for (int quarter = 0; quarter < kFontQuarters; ++quarter) {
            // Asked before the first block too, so a stop can end the upload with 0 blocks sent.
            // It is not asked after the last block: a stop during the final pause leaves the
            // upload successful.
            if (stopRequested && stopRequested()) {
                result.outcome = Outcome::failed(Outcome::Kind::Interrupted,
                                                 incompleteFontText(fontIndex, result.blocksSent));
                return result;
            }
            const RowPacket data = rowPacket(fontBlock(picture, row, quarter));
            wire.writing();
            if (!send(data.data(), data.size()))
                return result;
            wire.written(data.size());
            const BlockNumberPacket number =
                blockNumberPacket(fontBlockNumber(fontIndex, row, quarter));
            wire.writing();
            if (!send(number.data(), number.size()))
                return result;
            wire.written(number.size());
            // Counted only after both packets are written, and before the pause.
            ++result.blocksSent;
            // The chip stores the block during this silence, which begins
            // when its last bit has left the wire.
            if (pause)
                pause(std::chrono::ceil<std::chrono::milliseconds>(wire.untilLineClear()) +
                      kFontBlockPause);
            // Comes after the pause, so time spent in progress lengthens the silence and never
            // shortens it.
            if (progress)
                progress(fontUploadPercent(row, quarter));
        }
    }
    return result;
}

} // namespace lumaport
