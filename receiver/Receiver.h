// The receiver: a background reader that takes the chip's bytes one at a time
// from the open port and hands each to the UI thread, which appends it to the
// received-data pane.
//
// The hand-off blocks the reader until the UI thread has appended the byte, and
// the UI thread runs it only when it next processes events: a handler that runs
// long holds the reader, and the bytes wait in the port's input buffer.
//
// Start/Stop sequencing (the window's Start and Stop buttons drive it):
//   Start: waitForEndedReader(); OpenPort(); purgeInput(); Receiving = true; startReader();
//   Stop:  Receiving = false; abortPendingRead(); ClosePort();   (no waiting)
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

namespace lumaport {

class mythread;

// Keeps the reader's loop running. Set by Start, cleared by Stop.
extern std::atomic<bool> Receiving;
// The byte just read, handed to the UI thread.
extern std::atomic<std::uint8_t> ReceivedByte;

// Where the receiver's bytes go; every call comes on the UI thread.
class ReceivedDataSink
{
public:
    virtual ~ReceivedDataSink() = default;
    // Hand-offs come in runs: begin, one or more bytes, end. Between begin and
    // end the UI thread does nothing else, so the screen need only follow the
    // text at the end of a run.
    virtual void beginReceivedBytes() = 0;
    virtual void AppendReceivedByte(std::uint8_t byte) = 0;
    virtual void endReceivedBytes() = 0;
    // Once, when the port fails under a running reader (the device went away or
    // the line hung up) or anything else throws on the reader's side, a throw
    // from AppendReceivedByte included; the reader has left its loop by then.
    virtual void receiverFailed(const std::string &detail) = 0;
};

class Receiver : public QObject
{
    Q_OBJECT
public:
    explicit Receiver(ReceivedDataSink &sink);
    // Ends the program's receiving: clears Receiving, releases a reader waiting
    // in a hand-off without appending and waits for it to end.
    ~Receiver() override;

    // Waits until the previous reader has left its loop, running the hand-offs
    // it still has pending (so the byte it holds is appended), then releases it.
    void waitForEndedReader();
    // Starts a new reader; Receiving must be set and the port open.
    void startReader();

    // Readers currently inside their loop, and the most there ever were at once.
    static int readersInLoop();
    static int mostReadersInLoop();

private:
    friend class mythread;
    // Reader side: puts byte in ReceivedByte and blocks until the UI thread has
    // appended it. False when the receiver is being destroyed and the byte was
    // dropped. What the sink threw while appending is thrown here.
    bool handOff(std::uint8_t byte);
    static void enterLoop();
    static void leaveLoop();
    // Reader side: the reader of this generation failed and has left its loop.
    void reportFailure(std::uint64_t generation, const std::string &detail);
    // Queued calls are made by name and carry no data: what they act on is
    // handed over under m_mutex, which the thread checkers can see.
    void postServiceHandOffs();
    // UI side: runs pending hand-offs for a short slice of time.
    Q_INVOKABLE void serviceHandOffs();
    void serveHandOffs();
    Q_INVOKABLE void deliverFailure();

    ReceivedDataSink &m_sink;
    std::unique_ptr<mythread> m_reader;

    // The hand-off. Both sides first spin briefly on the atomics (a burst then
    // costs no thread wake-ups), then sleep on m_changed; m_pending is only
    // cleared and m_closing only set under m_mutex, so no wake-up is lost.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<bool> m_pending{false};   // a byte waits in ReceivedByte
    std::atomic<bool> m_scheduled{false}; // a queued serviceHandOffs() is on its way
    std::atomic<bool> m_closing{false};
    // Every reader gets the next generation number, so a report that was still
    // queued when its reader was replaced finds it outdated.
    std::uint64_t m_generation = 0; // the newest reader's; UI thread only
    std::uint64_t m_failedGeneration = 0;
    std::exception_ptr m_handOffError; // what the sink threw, for the reader
    std::string m_failure;
};

} // namespace lumaport
