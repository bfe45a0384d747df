// The one-slot queue between a reader and the face's thread: a reader puts a
// run it has read into the slot and the face's thread takes it out. A reader
// reads nothing more until the slot is free again, so nothing is lost or
// reordered, and what the chip sends meanwhile waits in the port's input
// buffer (a face that is busy holds the reader, never the other way round).
//
// One slot serves every reader of a receiver in turn: a reader that Stop has
// left behind may still hold the slot, and the next one cannot put a run
// before that was taken.
#pragma once

#include "receiver/ReceivedBytesConsumer.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace lumaport {

class ReceivedRunSlot
{
public:
    // filled is called on the reader's thread after each put(), outside the
    // slot's lock: it wakes the face's thread (a queued call).
    explicit ReceivedRunSlot(std::function<void()> filled) : m_filled(std::move(filled)) {}

    // Reader side: blocks until the slot is free (true) or running is
    // cleared (false: a stopped reader reads nothing more). Whoever clears a
    // reader's flag calls wakeReaders() after it.
    bool waitUntilFree(const std::atomic<bool> &running);
    // Reader side: puts run into the slot, which waitUntilFree() found free.
    void put(ReceivedRun run);
    // Owner side: takes the run waiting in the slot, if any, and frees the
    // slot for the reader.
    std::optional<ReceivedRun> take();
    // Any thread: readers waiting for the slot look at their flags again.
    void wakeReaders();

private:
    std::function<void()> m_filled;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::optional<ReceivedRun> m_run;
};

} // namespace lumaport
