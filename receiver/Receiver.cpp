#include "Receiver.h"

#include "mythread.h"
#include "serial/Port.h"

#include <exception>
#include <utility>

namespace lumaport {

std::atomic<bool> Receiving{false};
std::atomic<std::uint8_t> ReceivedByte{0};

namespace {

std::atomic<int> g_inLoop{0};
std::atomic<int> g_mostInLoop{0};

} // namespace

Receiver::Receiver(ReceivedDataSink &sink) : m_sink(sink) {}

Receiver::~Receiver()
{
    Receiving.store(false);
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_taken.notify_all();
    abortPendingRead();
    if (m_reader)
        m_reader->wait();
}

int Receiver::readersInLoop()
{
    return g_inLoop.load();
}

int Receiver::mostReadersInLoop()
{
    return g_mostInLoop.load();
}

void Receiver::enterLoop()
{
    const int now = ++g_inLoop;
    int most = g_mostInLoop.load();
    while (now > most && !g_mostInLoop.compare_exchange_weak(most, now)) {
    }
}

void Receiver::leaveLoop()
{
    --g_inLoop;
}

void Receiver::waitForEndedReader()
{
    if (!m_reader)
        return;
    while (!m_reader->wait(std::chrono::milliseconds(5)))
        serviceHandOffs();
    m_reader.reset();
}

void Receiver::startReader()
{
    waitForEndedReader();
    m_reader = std::make_unique<mythread>(this, ++m_generation);
}

bool Receiver::handOff(const std::uint8_t *bytes, std::size_t count)
{
    std::unique_lock lock(m_mutex);
    if (m_closing)
        return false;
    m_handed = bytes;
    m_handedCount = count;
    m_pending = true;
    if (!m_scheduled) {
        m_scheduled = true;
        postServiceHandOffs();
    }
    m_taken.wait(lock, [this] { return !m_pending || m_closing; });
    if (m_handOffError) {
        // The append failed on the UI thread: it ends this reader as a failure
        // of its own would.
        std::exception_ptr error = std::exchange(m_handOffError, nullptr);
        lock.unlock();
        std::rethrow_exception(error);
    }
    return !m_closing;
}

void Receiver::serviceHandOffs()
{
    try {
        serveHandOff();
    } catch (...) {
        // Qt's event loop does not carry exceptions: the reader waiting for
        // this hand-off gets it instead.
        {
            std::lock_guard lock(m_mutex);
            m_handOffError = std::current_exception();
            m_pending = false;
            m_scheduled = false;
        }
        m_taken.notify_all();
    }
}

void Receiver::serveHandOff()
{
    std::unique_lock lock(m_mutex);
    m_scheduled = false;
    if (!m_pending)
        return;
    // The reader waits meanwhile, so its bytes stay put without the lock.
    const std::uint8_t *bytes = m_handed;
    const std::size_t count = m_handedCount;
    lock.unlock();
    m_sink.beginReceivedBytes();
    for (std::size_t i = 0; i < count; ++i) {
        ReceivedByte.store(bytes[i]);
        m_sink.AppendReceivedByte(bytes[i]);
    }
    lock.lock();
    m_pending = false;
    lock.unlock();
    m_taken.notify_all();
    // The reader reads on while the sink shows what it took.
    m_sink.endReceivedBytes();
}

void Receiver::postServiceHandOffs()
{
    QMetaObject::invokeMethod(this, "serviceHandOffs", Qt::QueuedConnection);
}

void Receiver::reportFailure(std::uint64_t generation, const std::string &detail)
{
    {
        std::lock_guard lock(m_mutex);
        m_failedGeneration = generation;
        m_failure = detail;
    }
    QMetaObject::invokeMethod(this, "deliverFailure", Qt::QueuedConnection);
}

void Receiver::deliverFailure()
{
    std::string detail;
    {
        std::lock_guard lock(m_mutex);
        // Only the running reader's own report counts: one of an earlier
        // reader was overtaken by Stop and Start.
        if (!m_reader || m_failedGeneration != m_generation)
            return;
        m_failedGeneration = 0;
        detail = m_failure;
    }
    m_sink.receiverFailed(detail);
}

} // namespace lumaport
