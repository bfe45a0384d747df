#include "Receiver.h"

#include "mythread.h"
#include "serial/SerialPort.h"

#include <QDateTime>

#include <exception>
#include <utility>

namespace lumaport {

Receiver::Receiver(ReceivedDataSink &sink)
    : m_sink(sink), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

Receiver::~Receiver()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_taken.notify_all();
    if (m_reader) {
        m_reader->stop();
        m_reader->wait();
    }
}

void Receiver::enterLoop()
{
    const int now = ++m_inLoop;
    int most = m_mostInLoop.load();
    while (now > most && !m_mostInLoop.compare_exchange_weak(most, now)) {
    }
}

void Receiver::leaveLoop()
{
    --m_inLoop;
}

void Receiver::waitForEndedReader()
{
    // The reader waits for the append under way: it can only end after it.
    if (!m_reader || m_appending > 0)
        return;
    while (!m_reader->wait(std::chrono::milliseconds(5)))
        serviceHandOffs();
    m_reader.reset();
}

bool Receiver::handOffWaiting() const
{
    std::lock_guard lock(m_mutex);
    return m_pending;
}

void Receiver::start(std::shared_ptr<SerialPort> port)
{
    waitForEndedReader();
    m_receiving = true;
    m_reader = std::make_unique<mythread>(this, ++m_generation, std::move(port), m_clock);
}

void Receiver::stop()
{
    m_receiving = false;
    if (m_reader)
        m_reader->stop();
}

bool Receiver::handOff(std::uint64_t generation, const std::uint8_t *bytes, std::size_t count,
                       std::int64_t msecsSinceEpoch)
{
    std::lock_guard lock(m_mutex);
    if (m_closing)
        return false;
    m_handed = bytes;
    m_handedCount = count;
    m_handedTime = msecsSinceEpoch;
    m_handedGeneration = generation;
    m_pending = true;
    if (!m_scheduled) {
        m_scheduled = true;
        postServiceHandOffs();
    }
    return true;
}

bool Receiver::awaitTaken(std::uint64_t generation, Thrown thrown)
{
    std::unique_lock lock(m_mutex);
    m_taken.wait(lock, [this] { return !m_pending || m_closing; });
    if (m_handOffError && m_handOffErrorGeneration == generation) {
        // The append failed on the owner's thread: it ends this reader as a
        // failure of its own would.
        std::exception_ptr error = std::exchange(m_handOffError, nullptr);
        lock.unlock();
        if (thrown == Thrown::Rethrow)
            std::rethrow_exception(error);
    }
    return !m_closing;
}

namespace {
std::string describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}
} // namespace

void Receiver::serviceHandOffs()
{
    std::unique_lock lock(m_mutex);
    m_scheduled = false;
    if (!m_pending)
        return;
    // The reader waits meanwhile, so its bytes stay put without the lock.
    const std::uint8_t *bytes = m_handed;
    const std::size_t count = m_handedCount;
    const std::int64_t time = m_handedTime;
    const std::uint64_t generation = m_handedGeneration;
    lock.unlock();
    try {
        struct Appending
        {
            int &depth;
            explicit Appending(int &d) : depth(d) { ++depth; }
            ~Appending() { --depth; }
        } appending(m_appending);
        m_sink.AppendReceivedBytes(bytes, count, time);
    } catch (...) {
        // Qt's event loop does not carry exceptions: the reader waiting for
        // this hand-off gets it instead, and no other reader ever does.
        lock.lock();
        m_handOffError = std::current_exception();
        m_handOffErrorGeneration = generation;
        m_pending = false;
        lock.unlock();
        m_taken.notify_all();
        // The reader may be waiting for bytes that do not come: it learns of
        // the failure now.
        if (m_reader && generation == m_generation)
            m_reader->wake();
        return;
    }
    lock.lock();
    m_pending = false;
    lock.unlock();
    m_taken.notify_all();
    // The reader reads on while the sink shows what it took. A throw now
    // ends the reader of this run through the failure path; it is not left
    // for whichever reader hands off next.
    try {
        m_sink.endReceivedBytes();
    } catch (...) {
        const std::string detail = "reader: " + describe(std::current_exception());
        if (m_reader && generation == m_generation)
            m_reader->stop();
        failed(generation, detail);
    }
}

void Receiver::postServiceHandOffs()
{
    QMetaObject::invokeMethod(this, &Receiver::serviceHandOffs, Qt::QueuedConnection);
}

void Receiver::reportFailure(std::uint64_t generation, const std::string &detail, bool deviceGone)
{
    {
        std::lock_guard lock(m_mutex);
        m_failedGeneration = generation;
        m_failure = detail;
        m_failureMeansGone = deviceGone;
    }
    QMetaObject::invokeMethod(this, &Receiver::deliverFailure, Qt::QueuedConnection);
}

void Receiver::deliverFailure()
{
    std::string detail;
    std::uint64_t generation = 0;
    bool deviceGone = false;
    {
        std::lock_guard lock(m_mutex);
        generation = std::exchange(m_failedGeneration, 0);
        detail = m_failure;
        deviceGone = m_failureMeansGone;
    }
    failed(generation, detail, deviceGone);
}

void Receiver::failed(std::uint64_t generation, const std::string &detail, bool deviceGone)
{
    // Only the running reader's own failure counts: one of an earlier reader
    // was overtaken by Stop and Start, and one after Stop tells nothing.
    if (!m_reader || generation != m_generation || !m_receiving)
        return;
    m_receiving = false;
    if (deviceGone)
        m_sink.receiverLostDevice(detail);
    else
        m_sink.receiverFailed(detail);
}

} // namespace lumaport
