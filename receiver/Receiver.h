// The receiver: a background reader that takes the chip's bytes from the open
// port and hands them, in runs the face then owns, to a consumer on the
// owner's thread (the window's UI thread, or lumaport-cli's main thread).
//
// The reader takes what has arrived by the time it reads (one byte on a slow
// line, a whole line or more in a burst) and puts it, with the time the first
// of those bytes came, into a one-slot queue (ReceivedRunSlot); one queued
// call per run takes it out on the owner's thread, which may get to it much
// later (a font upload holds it for seconds). The reader reads nothing more
// until the slot is free, so further bytes wait in the port's input buffer.
// It waits for the next bytes to come before it waits for the slot (by then
// the last run was taken, on a chip that talks line by line), so that a line
// wakes the reader once, not twice. The consumer is called with the slot free
// again: the reader reads on while the face keeps or shows the run.
//
// Each reader has its own port and its own stop flag: a reader that Stop has
// left behind can only ever read the port it was started on, and once that is
// closed it reads nothing. Failures are tied to their reader in the same way.
#pragma once

#include "receiver/ReceivedBytesConsumer.h"
#include "receiver/ReceivedRunSlot.h"
#include "receiver/mythread.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace lumaport {

class SerialPort;

// How a receiver's readers are set up; both are for tests, which pass their
// own: the faces take the defaults.
struct ReceiverSetup
{
    // Stamps each run as its first bytes come; empty: the system's clock.
    ReceiveClock clock = {};
    // Told what the readers do; null: nobody is.
    ReaderWatch *watch = nullptr;
};

class Receiver : public QObject
{
    Q_OBJECT
public:
    // failed is told, on the owner's thread, when the port fails under the
    // running reader (deviceGone: the device went away) or the reader or the
    // consumer throws; the reader has ended or is ending by then.
    Receiver(ReceiverSetup setup, std::function<void(const ReaderFailure &)> failed);
    // Stops a running reader and waits for it to end; a run still in the
    // slot is dropped.
    ~Receiver() override;

    // Starts a new reader on port (open, input purged) that hands its runs to
    // consumer. An earlier reader is first finished (see finish()), so its
    // last run comes before any of the new one's and it can never read the
    // new port.
    void start(std::shared_ptr<SerialPort> port, ReceivedBytesConsumer &consumer);
    // Clears the running reader's flag and wakes it. Does not wait: the
    // reader ends once its read, its pace or its wait for the slot returns.
    void stop();
    // Ends the reader: stops it if it still runs, waits until it has left
    // its loop and hands its consumer the run it left in the slot. From
    // inside the consumer's own call too: the reader never waits for the
    // consumer.
    void finish();
    // A reader was started and has not been stopped or failed.
    bool receiving() const { return m_receiving; }

private:
    // Owner side: takes the run in the slot, if any, to the consumer.
    void deliver();
    // Owner side: tells of the failures the readers reported, in order.
    void deliverFailures();
    // Owner side: tells of a failure of the running reader, once.
    void failed(std::uint64_t generation, const ReaderFailure &failure);

    ReceiverSetup m_setup;
    std::function<void(const ReaderFailure &)> m_failed;
    // One queued deliver() per run put into it.
    ReceivedRunSlot m_slot{
        [this] { QMetaObject::invokeMethod(this, &Receiver::deliver, Qt::QueuedConnection); }};
    // What the readers reported, each with its reader's generation: queued
    // calls carry no data, since the thread checkers cannot see into Qt's
    // own locks, and what they act on is handed over under this mutex.
    std::mutex m_failuresMutex;
    std::vector<std::pair<std::uint64_t, ReaderFailure>> m_failures;
    ReceivedBytesConsumer *m_consumer = nullptr; // owner's thread only
    std::unique_ptr<mythread> m_reader;
    bool m_receiving = false; // owner's thread only
    // Every reader gets the next generation number, so a failure report that
    // was still queued when its reader was replaced finds it outdated.
    std::uint64_t m_generation = 0; // the newest reader's; owner's thread only
};

} // namespace lumaport
