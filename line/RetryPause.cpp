#include "RetryPause.h"

namespace lumaport::line {

void waitBeforeRetry(RetryPause *pause, std::unique_lock<std::mutex> &lock,
                     std::condition_variable &woken, std::chrono::milliseconds duration,
                     const std::function<bool()> &over)
{
    if (pause)
        pause->wait(lock, woken, duration, over);
    else
        woken.wait_for(lock, duration, over);
}

} // namespace lumaport::line
