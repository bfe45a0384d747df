#include "ReceivedRunSlot.h"

#include <utility>

namespace lumaport {

bool ReceivedRunSlot::waitUntilFree(const std::atomic<bool> &running)
{
    std::unique_lock lock(m_mutex);
    m_freed.wait(lock, [&] { return !m_run || !running.load(); });
    return !m_run && running.load();
}

void ReceivedRunSlot::put(ReceivedRun run)
{
    {
        std::lock_guard lock(m_mutex);
        m_run = std::move(run);
    }
    m_filled();
}

std::optional<ReceivedRun> ReceivedRunSlot::take()
{
    std::optional<ReceivedRun> run;
    {
        std::lock_guard lock(m_mutex);
        run = std::exchange(m_run, std::nullopt);
    }
    if (run)
        m_freed.notify_all();
    return run;
}

void ReceivedRunSlot::wakeReaders()
{
    // Under the lock, so a reader between its test and its sleep cannot miss
    // a flag cleared just before this.
    std::lock_guard lock(m_mutex);
    m_freed.notify_all();
}

} // namespace lumaport
