// The reader thread: reads its own port while its own flag is set and puts
// what each read took, as a run of its own, into the receiver's one-slot
// queue; it reads again only once the slot is free.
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

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace lumaport {

class ReceivedRunSlot;
class SerialPort;

// The clock a reader stamps its runs with: milliseconds since the epoch. It is
// called on the reader's thread.
using ReceiveClock = std::function<std::int64_t()>;

// Why a reader ended on its own: the port failed under it, or something threw.
struct ReaderFailure
{
    std::string detail;
    // The device went away (unplugged, hung up) rather than failing where it is.
    bool deviceGone = false;
};

// A test's seam into the readers, which no face needs: told as a reader
// enters and leaves its loop and as a run waits in the slot (on the reader's
// thread) and is taken (on the owner's thread).
class ReaderWatch
{
public:
    virtual ~ReaderWatch() = default;
    virtual void readerEntered() {}
    virtual void readerLeft() {}
    virtual void runWaiting() {}
    virtual void runTaken() {}
};

// What a reader is started with besides its port and its slot.
struct ReaderSetup
{
    // Stamps each run as its first bytes come.
    ReceiveClock clock = {};
    // Called at most once, on the reader's thread, as it ends on its own;
    // a reader stopped before its port failed reports nothing.
    std::function<void(ReaderFailure)> failed = {};
    ReaderWatch *watch = nullptr;
};

// The reader's class keeps the name it has always had, lower case and all.
class mythread
{
public:
    static constexpr std::chrono::milliseconds kReadPace{40};
    // What one read takes at most; more waits in the port's input buffer.
    static constexpr std::size_t kMostPerRead = 4096;

    // Starts the reader at once on port; its runs go into slot.
    mythread(std::shared_ptr<SerialPort> port, ReceivedRunSlot &slot, ReaderSetup setup);
    // Joins the thread: the caller has made sure the loop ends (stop()).
    ~mythread();
    mythread(const mythread &) = delete;
    mythread &operator=(const mythread &) = delete;

    // Clears this reader's flag and wakes it wherever it waits: in its read,
    // in its pace, for the slot. Any thread.
    void stop();
    // Blocks until the reader has left its loop. Needs nothing of the
    // owner's thread, so it may be called from inside a consumer's call.
    void wait();

private:
    void run();
    void readLoop();
    // Sleeps until until, or until stop().
    void pauseUntil(std::chrono::steady_clock::time_point until);
    void reportFailure(ReaderFailure failure) noexcept;

    // The port this reader reads, and nothing else; the reference keeps the
    // object (not its descriptor) alive: a closed port refuses to read.
    std::shared_ptr<SerialPort> m_port;
    ReceivedRunSlot &m_slot;
    ReaderSetup m_setup;
    // Keeps this reader's loop running. Set at start, cleared by stop().
    std::atomic<bool> m_running{true};
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    std::thread m_thread;
};

} // namespace lumaport
