#include "Receiver.h"

#include "mythread.h"
#include "serial/Port.h"

#include <chrono>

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

} // namespace

Receiver::Receiver(std::function<void(std::uint8_t)> append,
                   std::function<void(const std::string &)> failed)
    : m_append(std::move(append)), m_failed(std::move(failed))
{
}

Receiver::~Receiver()
{
    Receiving.store(false);
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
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
    m_reader = std::make_unique<mythread>(this);
}

bool Receiver::handOff(std::uint8_t byte)
{
    std::unique_lock lock(m_mutex);
    if (m_closing)
        return false;
    ReceivedByte.store(byte);
    m_pending = true;
    if (!m_scheduled) {
        m_scheduled = true;
        postServiceHandOffs();
    }
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_pending || m_closing; });
    return !m_closing;
}

void Receiver::serviceHandOffs()
{
    const auto deadline = std::chrono::steady_clock::now() + kServiceSlice;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_pending) {
            const std::uint8_t byte = ReceivedByte.load();
            lock.unlock();
            m_append(byte);
            lock.lock();
            m_pending = false;
            m_changed.notify_all();
        }
        // A reader that keeps sending is served within one slice; then the
        // event loop gets its turn and a fresh call continues.
        if (std::chrono::steady_clock::now() >= deadline) {
            postServiceHandOffs();
            return;
        }
        if (!m_changed.wait_for(lock, kNextByteWait, [this] { return m_pending || m_closing; }) ||
            m_closing)
            break;
    }
    m_scheduled = false;
}

void Receiver::postServiceHandOffs()
{
    QMetaObject::invokeMethod(this, "serviceHandOffs", Qt::QueuedConnection);
}

void Receiver::reportFailure(const mythread *reader, const std::string &detail)
{
    {
        std::lock_guard lock(m_mutex);
        m_failedReader = reader;
        m_failure = detail;
    }
    QMetaObject::invokeMethod(this, "deliverFailure", Qt::QueuedConnection);
}

void Receiver::deliverFailure()
{
    std::string detail;
    {
        std::lock_guard lock(m_mutex);
        if (m_failedReader != m_reader.get() || !m_failedReader)
            return;
        m_failedReader = nullptr;
        detail = m_failure;
    }
    m_failed(detail);
}

} // namespace lumaport
