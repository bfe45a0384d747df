// A retry pause whose time passes only when the test says: each wait the
// thread asks for is recorded, and lasts until the test calls pass() (or the
// thread's own wake-up ends it, as in real time). A retry schedule is then
// checked wait by wait, without waiting for it.
#pragma once

#include "line/RetryPause.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace lumaport::test {

class SteppedPause final : public line::RetryPause
{
public:
    void wait(std::unique_lock<std::mutex> &lock, std::condition_variable &woken,
              std::chrono::milliseconds duration, const std::function<bool()> &over) override
    {
        std::size_t ticket = 0;
        {
            std::lock_guard own(m_mutex);
            m_waits.push_back(duration);
            ticket = m_waits.size();
            m_waiterLock = lock.mutex();
            m_waiter = &woken;
        }
        woken.wait(lock, [&] { return over() || passedUpTo() >= ticket; });
    }

    // The waits asked for so far, oldest first.
    std::vector<std::chrono::milliseconds> waits() const
    {
        std::lock_guard own(m_mutex);
        return m_waits;
    }
    std::size_t count() const
    {
        std::lock_guard own(m_mutex);
        return m_waits.size();
    }

    // The time of every wait asked for so far has passed: the one under way
    // ends. Only while the thread that waits lives.
    void pass()
    {
        std::mutex *waiterLock = nullptr;
        std::condition_variable *waiter = nullptr;
        {
            std::lock_guard own(m_mutex);
            m_passed = m_waits.size();
            waiterLock = m_waiterLock;
            waiter = m_waiter;
        }
        if (!waiter)
            return;
        // Under the waiter's own lock: a wait that has just found its time
        // not passed is then asleep, and this wakes it.
        std::lock_guard theirs(*waiterLock);
        waiter->notify_all();
    }

private:
    std::size_t passedUpTo() const
    {
        std::lock_guard own(m_mutex);
        return m_passed;
    }

    mutable std::mutex m_mutex;
    std::vector<std::chrono::milliseconds> m_waits;
    std::size_t m_passed = 0;
    std::mutex *m_waiterLock = nullptr;
    std::condition_variable *m_waiter = nullptr;
};

} // namespace lumaport::test
