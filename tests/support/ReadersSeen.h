// What a test sees of a receiver's readers through its watch: how many are
// in their loops now, the most there ever were at once, and whether a run
// waits in the slot for the owner's thread.
#pragma once

#include "receiver/mythread.h"

#include <atomic>

namespace lumaport::test {

class ReadersSeen final : public ReaderWatch
{
public:
    int inLoop() const { return m_inLoop.load(); }
    int mostInLoop() const { return m_mostInLoop.load(); }
    bool runWaits() const { return m_waiting.load() > 0; }

    void readerEntered() override
    {
        const int now = ++m_inLoop;
        int most = m_mostInLoop.load();
        while (now > most && !m_mostInLoop.compare_exchange_weak(most, now)) {
        }
    }
    void readerLeft() override { --m_inLoop; }
    void runWaiting() override { ++m_waiting; }
    void runTaken() override { --m_waiting; }

private:
    std::atomic<int> m_inLoop{0};
    std::atomic<int> m_mostInLoop{0};
    std::atomic<int> m_waiting{0};
};

} // namespace lumaport::test
