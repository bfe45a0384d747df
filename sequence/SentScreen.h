// The board's model of what it was sent: every byte the bench wrote to this
// board (commands, text, font blocks), as the port's link saw them leave,
// read by the virtual chip's own decoder into a screen model. What the
// board's screen must show after the bytes sent so far is then known at any
// step, for any geometry the chip may have (a `screen check` gives its own):
// the bytes are kept, and each geometry's screen is read from them anew.
//
// The decoder's clock is the model's own: each write is taken a second
// after the one before, so that the model depends on the bytes alone, never
// on how fast they went (the chip's timing is the sim's concern).
#pragma once

#include "screen/ChipScreen.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumaport::cli {

class SentScreen
{
public:
    // Takes the bytes of one write that left whole, in the order written.
    void sent(const std::uint8_t *data, std::size_t size);
    void sent(QByteArrayView bytes);
    // A new board: nothing sent yet (the screen at power-up).
    void clear();

    // The screen the bytes sent so far leave a chip of geometry with, the
    // text still open written at the cursor as the chip shows it.
    sim::ChipScreen expected(const sim::ScreenGeometry &geometry) const;

    // How many bytes were sent since clear().
    std::size_t bytesSent() const { return m_bytes; }

private:
    std::vector<QByteArray> m_writes;
    std::size_t m_bytes = 0;
};

} // namespace lumaport::cli
