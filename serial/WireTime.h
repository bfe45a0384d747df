// When bytes written to the serial line have really left it.
//
// A write returns once the driver says its output has drained. On a UART, and
// on USB adapters whose driver asks the adapter, that is when the last bit has
// left the wire. Other USB drivers answer as soon as the adapter has taken the
// bytes into its own buffer, while up to a buffer's worth is still being
// shifted out at 9600 baud. A silence the chip relies on (the pause after a
// font block) must therefore begin no earlier than the time the bytes need on
// the wire, counted from when their write began.
//
// A pseudo-terminal has no wire: its drain is the truth, and nothing is added.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace lumaport {

// What a silence on the line is timed with. Both are the caller's, so that a
// test can play a device whose drain returns at once.
struct LineTiming
{
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    Clock now = [] { return std::chrono::steady_clock::now(); };
    // Whether the port has a wire behind it; empty: ask the open port (every
    // device but a pseudo-terminal has one).
    std::optional<bool> wire;
};

// The time size bytes take on the line: 10 bits a byte (start, 8 data, stop)
// at 9600 baud.
std::chrono::microseconds wireTime(std::size_t size);

// Follows the writes of one stretch of sending and tells how long after the
// last one the line is still busy.
class WireTracker
{
public:
    WireTracker(const LineTiming &timing, bool wire);

    // Call just before a write of size bytes, and written() once it returned.
    void writing();
    void written(std::size_t size);

    // How long from now until the last byte written has left the wire: zero
    // without a wire, or once the drain came later than the wire time.
    std::chrono::microseconds untilLineClear() const;

private:
    const LineTiming &m_timing;
    bool m_wire;
    std::chrono::steady_clock::time_point m_writeBegan{};
    std::chrono::steady_clock::time_point m_lineClear{};
};

} // namespace lumaport
