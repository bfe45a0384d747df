// The reader thread: reads the open port one byte at a time while Receiving is
// set and hands each byte to the UI thread, waiting until it was appended.
//
// A plain std::thread rather than a QThread: its start, end and join are then
// visible to the thread checkers, which cannot see into Qt's own locks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumaport {

class Receiver;

class mythread
{
public:
    // Starts the reader at once.
    explicit mythread(Receiver *owner);
    // Joins the thread: the owner has made sure the loop ends.
    ~mythread();
    mythread(const mythread &) = delete;
    mythread &operator=(const mythread &) = delete;

    // True once the reader has left its loop, waiting at most timeout.
    bool wait(std::chrono::milliseconds timeout);
    void wait();

private:
    void run();

    Receiver *m_owner;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_finished = false;
    std::thread m_thread;
};

} // namespace lumaport
