// The receiver: a background reader that takes the chip's bytes from the open
// port and hands them to the UI thread, which appends them to the
// received-data pane in order.
//
// The reader takes what has arrived by the time it reads (one byte on a slow
// line, a whole line or more in a burst) and hands those bytes over together.
// The hand-off blocks the reader until the UI thread has taken every byte, and
// the UI thread runs it only when it next processes events: a handler that runs
// long holds the reader, and further bytes wait in the port's input buffer.
//
// Start/Stop sequencing (the window's Start and Stop buttons drive it):
//   Start: waitForEndedReader(); OpenPort(); purgeInput(); Receiving = true; startReader();
//   Stop:  Receiving = false; abortPendingRead(); ClosePort();   (no waiting)
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstddef>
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
    // end the UI thread does nothing else. The sink takes each byte in order
    // and may show a run's bytes later in one piece.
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
    // Reader side: hands the bytes of one read to the UI thread and blocks
    // until it has taken every one, in order. False when the receiver is being
    // destroyed and the bytes were dropped. What the sink threw while taking
    // them is thrown here.
    bool handOff(const std::uint8_t *bytes, std::size_t count);
    static void enterLoop();
    static void leaveLoop();
    // Reader side: the reader of this generation failed and has left its loop.
    void reportFailure(std::uint64_t generation, const std::string &detail);
    // Queued calls are made by name and carry no data: what they act on is
    // handed over under m_mutex, which the thread checkers can see.
    void postServiceHandOffs();
    // UI side: takes the pending hand-off, if any.
    Q_INVOKABLE void serviceHandOffs();
    void serveHandOff();
    Q_INVOKABLE void deliverFailure();

    ReceivedDataSink &m_sink;
    std::unique_ptr<mythread> m_reader;

    // The hand-off, under m_mutex. Neither side spins: the reader sleeps on
    // m_taken until the UI thread, woken by one queued call per read, has
    // taken the bytes.
    std::mutex m_mutex;
    std::condition_variable m_taken;
    const std::uint8_t *m_handed = nullptr; // the reader's bytes, while pending
    std::size_t m_handedCount = 0;
    bool m_pending = false;   // bytes wait to be taken
    bool m_scheduled = false; // a queued serviceHandOffs() is on its way
    bool m_closing = false;
    // Every reader gets the next generation number, so a report that was still
    // queued when its reader was replaced finds it outdated.
    std::uint64_t m_generation = 0; // the newest reader's; UI thread only
    std::uint64_t m_failedGeneration = 0;
    std::exception_ptr m_handOffError; // what the sink threw, for the reader
    std::string m_failure;
};

} // namespace lumaport
