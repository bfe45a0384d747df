#include "WireTime.h"

#include <algorithm>

namespace lumaport {

std::chrono::microseconds wireTime(std::size_t size)
{
    return std::chrono::microseconds((size * 10 * 1'000'000 + 9599) / 9600);
}

WireTracker::WireTracker(const LineTiming &timing, bool wire) : m_timing(timing), m_wire(wire) {}

void WireTracker::writing()
{
    m_writeBegan = m_timing.now();
}

void WireTracker::written(std::size_t size)
{
    const auto drained = m_timing.now();
    if (!m_wire) {
        m_lineClear = drained;
        return;
    }
    // The wire sends one byte after another: a write that begins while the
    // previous one is still on the wire queues behind it.
    const auto onTheWire = std::max(m_writeBegan, m_lineClear) + wireTime(size);
    m_lineClear = std::max(drained, onTheWire);
}

std::chrono::microseconds WireTracker::untilLineClear() const
{
    const auto left = m_lineClear - m_timing.now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return std::chrono::microseconds(0);
    return std::chrono::ceil<std::chrono::microseconds>(left);
}

} // namespace lumaport
