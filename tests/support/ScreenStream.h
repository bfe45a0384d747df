// The chip's commands as bytes, and a screen model fed through the real
// decoder, for the tests of the virtual chip's screen.
#pragma once

#include "screen/ChipDecoder.h"
#include "screen/ChipScreen.h"
#include "support/FontStream.h"

#include <QByteArray>

namespace lumaport::test {

inline QByteArray esc(char command)
{
    return QByteArray("\x1b", 1) + command;
}
inline const QByteArray kClear = esc('C');
inline const QByteArray kHome = esc('H');
inline const QByteArray kShowCursor = esc('T');
inline const QByteArray kHideCursor = esc('F');
inline const QByteArray kFont1 = esc('1');
inline const QByteArray kFont2 = esc('2');
inline const QByteArray kFont3 = esc('3');
inline const QByteArray kScreenOn = esc('+');
inline const QByteArray kScreenOff = esc('-');
inline const QByteArray kNormal = esc('.');
inline const QByteArray kInverted = esc('!');
inline const QByteArray kPal = esc('>');
inline const QByteArray kNtsc = esc('<');
inline const QByteArray kSave = esc('^');
inline const QByteArray kRestore = esc('_');

inline QByteArray cursorTo(int x, int y)
{
    return esc('S') + char(x) + char(y);
}
inline QByteArray verticalPosition(int pos)
{
    return esc('V') + char(pos);
}

// The packets of blocks first..last (0..47, in upload order) of font (0..2)
// drawn in image.
inline QByteArray fontBlocks(const QImage &image, int font, int first = 0, int last = 47)
{
    QByteArray bytes;
    for (int block = first; block <= last; ++block)
        bytes += fontBlockPackets(image, font, block / 4, block % 4);
    return bytes;
}

// Feeds bytes through a decoder, as one arrival, then ends the line, and hands
// every event to screen. The decoder does not ask for pauses between font
// blocks here: their pacing is not what these tests check.
inline void feedScreen(sim::ChipScreen &screen, const QByteArray &bytes)
{
    sim::ChipDecoder::Options options;
    options.minBlockGap = std::chrono::milliseconds(0);
    sim::ChipDecoder decoder(options);
    const sim::SimTime at = sim::SimTime{} + std::chrono::hours(1);
    for (const auto &event : decoder.feed(bytes, at))
        screen.apply(event);
    for (const auto &event : decoder.finish())
        screen.apply(event);
}

} // namespace lumaport::test
