// The receiver: a background reader that takes the chip's bytes from the open
// port and hands them, in runs, to a sink on the owner's thread (the window's
// UI thread, or lumaport-cli's main thread): the received-data pane or stdout.
//
// The reader takes what has arrived by the time it reads (one byte on a slow
// line, a whole line or more in a burst) and hands those bytes over together,
// with the time the first of them came: the owner's thread may take them much
// later (a font upload holds it for seconds).
// The reader reads nothing more until the owner's thread has taken every byte
// it handed over, and that thread takes them only when it next processes
// events: a handler that runs long holds the reader, and further bytes wait in
// the port's input buffer. The reader waits for the next bytes to come before
// it waits for the last ones to be taken (by then they were, on a chip that
// talks line by line), so that a line wakes the reader once, not twice.
//
// Each reader has its own port and its own stop flag: a reader that Stop has
// left behind can only ever read the port it was started on, and once that is
// closed it reads nothing. Failures are tied to their reader in the same way.
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace lumaport {

class mythread;
class SerialPort;

// The clock a reader stamps its runs with: milliseconds since the epoch. It is
// called on the reader's thread.
using ReceiveClock = std::function<std::int64_t()>;

// Where the receiver's bytes go; every call comes on the owner's thread.
class ReceivedDataSink
{
public:
    virtual ~ReceivedDataSink() = default;
    // One run of received bytes, in order, while the reader waits for it;
    // msecsSinceEpoch is when its first bytes came to the reader.
    virtual void AppendReceivedBytes(const std::uint8_t *bytes, std::size_t count,
                                     std::int64_t msecsSinceEpoch) = 0;
    // After each run, once the reader reads on: the sink may show the run now.
    virtual void endReceivedBytes() {}
    // Once, when the port fails under the running reader (the device went away
    // or the line hung up) or anything throws on the reader's side, in the
    // two calls above included; the reader has left its loop by then.
    virtual void receiverFailed(const std::string &detail) = 0;
    // Instead of receiverFailed(), when the port failed because the device
    // went away (unplugged, hung up) rather than failing where it is.
    virtual void receiverLostDevice(const std::string &detail) { receiverFailed(detail); }
};

class Receiver : public QObject
{
    Q_OBJECT
public:
    explicit Receiver(ReceivedDataSink &sink);
    // Stops a running reader, releases one waiting in a hand-off without
    // appending and waits for it to end.
    ~Receiver() override;

    // Starts a new reader on port (open, input purged). An earlier reader is
    // first waited for, with the hand-offs it still has pending run, so the
    // byte it holds is appended and it can never read the new port.
    void start(std::shared_ptr<SerialPort> port);
    // Clears the running reader's flag and aborts its pending read. Does not
    // wait: the reader ends once its read returns.
    void stop();
    // The clock the readers started from now on stamp their runs with; the
    // system's clock unless a test gives its own.
    void setClock(ReceiveClock clock) { m_clock = std::move(clock); }
    // A reader was started and has not been stopped or failed.
    bool receiving() const { return m_receiving; }
    // Waits until the previous reader has left its loop, running the hand-offs
    // it still has pending, then releases it. Called from inside the sink's
    // AppendReceivedBytes() it returns at once: the reader waits for that very
    // call, so it can only end once the call has returned.
    void waitForEndedReader();

    // Readers of this receiver inside their loop now, and the most there ever
    // were at once.
    int readersInLoop() const { return m_inLoop.load(); }
    int mostReadersInLoop() const { return m_mostInLoop.load(); }
    // A reader waits in a hand-off for the owner's thread to take its bytes.
    bool handOffWaiting() const;

private:
    friend class mythread;
    // Reader side: hands the bytes of one read to the owner's thread and
    // returns; they must stay put until awaitTaken() says they were taken.
    // False when the receiver is being destroyed and the bytes were dropped.
    bool handOff(std::uint64_t generation, const std::uint8_t *bytes, std::size_t count,
                 std::int64_t msecsSinceEpoch);
    // Reader side: blocks until the owner's thread has taken every byte of the
    // last hand-off, in order (at once when it has). What the sink threw while
    // taking them is thrown here, into this reader only, unless Ignore says
    // the reader is ending anyway. False when the receiver is being destroyed.
    enum class Thrown
    {
        Rethrow,
        Ignore
    };
    bool awaitTaken(std::uint64_t generation, Thrown thrown = Thrown::Rethrow);
    void enterLoop();
    void leaveLoop();
    // Reader side: the reader of this generation failed (deviceGone: the
    // device went away) and has left its loop.
    void reportFailure(std::uint64_t generation, const std::string &detail,
                       bool deviceGone = false);
    // Owner side: tells the sink of a failure of the running reader, once.
    void failed(std::uint64_t generation, const std::string &detail, bool deviceGone = false);
    // Queued calls carry no data: what they act on is handed over under
    // m_mutex, which the thread checkers can see.
    void postServiceHandOffs();
    // Owner side: takes the pending hand-off, if any.
    Q_INVOKABLE void serviceHandOffs();
    Q_INVOKABLE void deliverFailure();

    ReceivedDataSink &m_sink;
    ReceiveClock m_clock;
    std::unique_ptr<mythread> m_reader;
    bool m_receiving = false; // owner's thread only
    int m_appending = 0;      // the sink's AppendReceivedBytes() is running; owner's thread only

    // The hand-off, under m_mutex. Neither side spins: the owner's thread is
    // woken by one queued call per read; a reader that has bytes to read
    // before those are taken sleeps on m_taken.
    mutable std::mutex m_mutex;
    std::condition_variable m_taken;
    const std::uint8_t *m_handed = nullptr; // the reader's bytes, while pending
    std::size_t m_handedCount = 0;
    std::int64_t m_handedTime = 0;
    std::uint64_t m_handedGeneration = 0;
    bool m_pending = false;   // bytes wait to be taken
    bool m_scheduled = false; // a queued serviceHandOffs() is on its way
    bool m_closing = false;
    // Every reader gets the next generation number, so a report that was still
    // queued when its reader was replaced finds it outdated.
    std::uint64_t m_generation = 0; // the newest reader's; owner's thread only
    std::uint64_t m_failedGeneration = 0;
    // What the sink threw while a reader waited, for that reader only.
    std::exception_ptr m_handOffError;
    std::uint64_t m_handOffErrorGeneration = 0;
    std::string m_failure;
    bool m_failureMeansGone = false;

    std::atomic<int> m_inLoop{0};
    std::atomic<int> m_mostInLoop{0};
};

} // namespace lumaport
