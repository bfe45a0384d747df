// How the line's threads wait before they try a server again.
//
// The forwarder and the broker's publisher each wait on a condition variable
// of their own between tries: for the schedule's time (a second, half a
// minute, a doubling back-off), or less when something ends the wait (a
// record to send, the end of the run). That wait is the only real time in a
// retry schedule, so it is given by the caller: the programs wait in real
// time (no pause given); a test gives a pause that records each wait and
// lets it pass when the test says, so a schedule is checked without waiting
// for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace lumaport::line {

class RetryPause
{
public:
    virtual ~RetryPause() = default;
    // Waits on woken, lock held, for duration, or less once over() is true
    // (over() is called with lock held; whoever makes it true notifies
    // woken). Returns with lock held. Never fails.
    virtual void wait(std::unique_lock<std::mutex> &lock, std::condition_variable &woken,
                      std::chrono::milliseconds duration, const std::function<bool()> &over) = 0;
};

// Waits through pause, as RetryPause::wait() says; in real time (the steady
// clock) when pause is nullptr.
void waitBeforeRetry(RetryPause *pause, std::unique_lock<std::mutex> &lock,
                     std::condition_variable &woken, std::chrono::milliseconds duration,
                     const std::function<bool()> &over);

} // namespace lumaport::line
