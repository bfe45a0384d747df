// The reader thread: reads the open port while Receiving is set and hands what
// each read took to the UI thread, waiting until every byte was taken.
//
// A plain std::thread rather than a QThread: its start, end and join are then
// visible to the thread checkers, which cannot see into Qt's own locks.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace lumaport {

class Receiver;

class mythread
{
public:
    // Starts the reader at once. generation tells its failure report apart
    // from those of earlier readers.
    mythread(Receiver *owner, std::uint64_t generation);
    // Joins the thread: the owner has made sure the loop ends.
    ~mythread();
    mythread(const mythread &) = delete;
    mythread &operator=(const mythread &) = delete;

    // True once the reader has left its loop, waiting at most timeout.
    bool wait(std::chrono::milliseconds timeout);
    void wait();

private:
    void run();
    void readLoop();
    void reportThrown(const char *what) noexcept;

    Receiver *m_owner;
    // What one read takes at most; more waits in the port's input buffer.
    std::array<std::uint8_t, 4096> m_bytes{};
    std::uint64_t m_generation;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_finished = false;
    std::thread m_thread;
};

} // namespace lumaport
