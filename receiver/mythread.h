// The reader thread: reads its own port while its own flag is set and hands
// what each read took to the owner's thread; before it reads again, and before
// it ends, it waits until every byte was taken.
//
// While a chip talks without pause, the reader reads at most once every
// kReadPace, so that the owner's thread is woken for a few lines at a time
// rather than for each, and the reader itself once a pace rather than for
// every packet: the pane shows what came at most once a frame of 40 ms or
// more anyway. After a quiet spell the first bytes are read at once. A run
// keeps the time its first bytes came, not the time they were read. Bytes
// that are there already when the reader looks are read at once: a flood is
// not slowed.
//
// A plain std::thread rather than a QThread: its start, end and join are then
// visible to the thread checkers, which cannot see into Qt's own locks.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace lumaport {

class Receiver;
class SerialPort;

class mythread
{
public:
    static constexpr std::chrono::milliseconds kReadPace{40};

    // Starts the reader at once on port. generation tells its failure report
    // apart from those of earlier readers; clock (milliseconds since the
    // epoch) stamps each run as its first bytes come.
    mythread(Receiver *owner, std::uint64_t generation, std::shared_ptr<SerialPort> port,
             std::function<std::int64_t()> clock);
    // Joins the thread: the owner has made sure the loop ends.
    ~mythread();
    mythread(const mythread &) = delete;
    mythread &operator=(const mythread &) = delete;

    // Clears this reader's flag and aborts its pending read. Any thread.
    void stop();
    // Wakes a read that waits, with the flag left as it is. Any thread.
    void wake();
    bool running() const { return m_running.load(); }
    // True once the reader has left its loop, waiting at most timeout.
    bool wait(std::chrono::milliseconds timeout);
    void wait();

private:
    void run();
    void readLoop();
    // Sleeps until until, or until stop().
    void pauseUntil(std::chrono::steady_clock::time_point until);
    void reportThrown(const char *what) noexcept;

    Receiver *m_owner;
    std::uint64_t m_generation;
    // The port this reader reads, and nothing else; the reference keeps the
    // object (not its descriptor) alive: a closed port refuses to read.
    std::shared_ptr<SerialPort> m_port;
    std::function<std::int64_t()> m_clock;
    // Keeps this reader's loop running. Set at start, cleared by stop().
    std::atomic<bool> m_running{true};
    // What one read takes at most; more waits in the port's input buffer.
    std::array<std::uint8_t, 4096> m_bytes{};
    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::condition_variable m_stopped;
    bool m_finished = false;
    std::thread m_thread;
};

} // namespace lumaport
