#include "Receiver.h"

#include "mythread.h"
#include "serial/Port.h"

#include <chrono>
#include <exception>
#include <utility>

namespace lumaport {

std::atomic<bool> Receiving{false};
std::atomic<std::uint8_t> ReceivedByte{0};

namespace {

std::atomic<int> g_inLoop{0};
std::atomic<int> g_mostInLoop{0};

// One call of the UI side runs hand-offs for at most this long before it lets
// the event loop paint and take input again.
constexpr auto kServiceSlice = std::chrono::milliseconds(8);
// How long it waits for the reader's next byte before it returns to the loop.
constexpr auto kNextByteWait = std::chrono::microseconds(200);
// How long either side spins before it sleeps.
constexpr auto kSpin = std::chrono::microseconds(50);

} // namespace

Receiver::Receiver(ReceivedDataSink &sink) : m_sink(sink) {}

Receiver::~Receiver()
{
    Receiving.store(false);
    {
        std::lock_guard lock(m_mutex);
        m_closing.store(true);
    }
    m_changed.notify_all();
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

bool Receiver::handOff(std::uint8_t byte)
{
    if (m_closing.load())
        return false;
    ReceivedByte.store(byte);
    {
        std::lock_guard lock(m_mutex);
        m_pending.store(true);
    }
    m_changed.notify_all();
    if (!m_scheduled.exchange(true))
        postServiceHandOffs();
    // While the UI thread is serving a run it answers within microseconds.
    const auto spinUntil = std::chrono::steady_clock::now() + kSpin;
    while (m_pending.load() && !m_closing.load() && std::chrono::steady_clock::now() < spinUntil) {
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_pending.load() || m_closing.load(); });
    if (m_handOffError) {
        // The append failed on the UI thread: it ends this reader as a failure
        // of its own would.
        std::exception_ptr error = std::exchange(m_handOffError, nullptr);
        lock.unlock();
        std::rethrow_exception(error);
    }
    return !m_closing.load();
}

void Receiver::serviceHandOffs()
{
    try {
        serveHandOffs();
    } catch (...) {
        // Qt's event loop does not carry exceptions: the reader waiting for
        // this hand-off gets it instead.
        {
            std::lock_guard lock(m_mutex);
            m_handOffError = std::current_exception();
            m_pending.store(false);
            m_scheduled.store(false);
        }
        m_changed.notify_all();
    }
}

void Receiver::serveHandOffs()
{
    const auto deadline = std::chrono::steady_clock::now() + kServiceSlice;
    bool began = false;
    for (;;) {
        if (m_pending.load()) {
            if (!began) {
                m_sink.beginReceivedBytes();
                began = true;
            }
            m_sink.AppendReceivedByte(ReceivedByte.load());
            {
                std::lock_guard lock(m_mutex);
                m_pending.store(false);
            }
            m_changed.notify_all();
        }
        // A reader that keeps sending is served for one slice; then the event
        // loop gets its turn (paint, input) and a fresh call goes on.
        if (std::chrono::steady_clock::now() >= deadline) {
            if (began)
                m_sink.endReceivedBytes();
            postServiceHandOffs();
            return;
        }
        // The reader's next byte usually follows within microseconds.
        const auto spinUntil = std::chrono::steady_clock::now() + kSpin;
        while (!m_pending.load() && std::chrono::steady_clock::now() < spinUntil) {
        }
        if (m_pending.load())
            continue;
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, kNextByteWait,
                                [this] { return m_pending.load() || m_closing.load(); }) ||
            m_closing.load()) {
            // Nothing more for now. A byte set pending after this (it is set
            // under m_mutex) finds m_scheduled cleared and posts a fresh call.
            m_scheduled.store(false);
            lock.unlock();
            if (began)
                m_sink.endReceivedBytes();
            return;
        }
    }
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
