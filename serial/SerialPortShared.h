// What the SerialPort backends share beyond SerialPort.cpp's bookkeeping: the
// time limit that bounds their waits, and the wait for the driver's output
// queue to empty. Only SerialPort_posix.cpp and SerialPort_win32.cpp include
// this.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace lumaport::serialport {

using Clock = std::chrono::steady_clock;

// How often a write whose bytes are queued in the driver looks whether they
// have left.
inline constexpr auto kDrainPoll = std::chrono::milliseconds(2);

// The time limit of a read or a write: an instant, or none.
class Deadline
{
public:
    // timeout from now; a negative timeout: none.
    static Deadline in(std::chrono::milliseconds timeout)
    {
        Deadline deadline;
        deadline.m_none = timeout.count() < 0;
        deadline.m_at = Clock::now() + (deadline.m_none ? Clock::duration() : timeout);
        return deadline;
    }
    bool none() const { return m_none; }
    // What one system wait may take, in milliseconds: -1 with no limit, 0
    // once the limit has passed, else what is left rounded up, at most about
    // a minute (the caller then waits again).
    long long waitMs() const
    {
        if (m_none)
            return -1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_at - Clock::now()).count();
        return left <= 0 ? 0 : std::min<long long>(left, 60000) + 1;
    }
    bool passed() const { return waitMs() == 0; }

private:
    bool m_none = true;
    Clock::time_point m_at{};
};

// Set by SerialPort::interruptWrites(), for every port.
extern std::atomic<bool> g_writesInterrupted;

// How the wait for the driver's output queue ended.
enum class Drain
{
    Emptied,
    TimedOut,
    Interrupted, // toEnd() said so
};

// Waits, looking every kDrainPoll, until outputQueued() says the driver holds
// no more of our bytes, the deadline passes or toEnd() says the write is to
// end (SerialPort::interruptWrites(), close()).
template <typename OutputQueued, typename ToEnd>
Drain waitForEmptyOutput(const Deadline &deadline, OutputQueued outputQueued, ToEnd toEnd)
{
    while (outputQueued()) {
        if (toEnd())
            return Drain::Interrupted;
        if (deadline.passed())
            return Drain::TimedOut;
        std::this_thread::sleep_for(kDrainPoll);
    }
    return Drain::Emptied;
}

} // namespace lumaport::serialport
