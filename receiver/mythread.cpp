#include "mythread.h"

#include "Receiver.h"
#include "serial/SerialPort.h"

#include <optional>

namespace lumaport {

mythread::mythread(Receiver *owner, std::uint64_t generation, std::shared_ptr<SerialPort> port,
                   std::function<std::int64_t()> clock)
    : m_owner(owner), m_generation(generation), m_port(std::move(port)), m_clock(std::move(clock)),
      m_thread([this] { run(); })
{
}

mythread::~mythread()
{
    if (m_thread.joinable())
        m_thread.join();
}

void mythread::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_running.store(false);
    }
    m_stopped.notify_all();
    m_port->abortRead();
}

void mythread::wake()
{
    m_port->abortRead();
}

bool mythread::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, timeout, [this] { return m_finished; });
}

void mythread::wait()
{
    std::unique_lock lock(m_mutex);
    m_ended.wait(lock, [this] { return m_finished; });
}

void mythread::run()
{
    struct InLoop
    {
        mythread *reader;
        explicit InLoop(mythread *r) : reader(r) { reader->m_owner->enterLoop(); }
        ~InLoop()
        {
            // Whatever ended the loop, the bytes last handed over are this
            // reader's buffer until they are taken.
            reader->m_owner->awaitTaken(reader->m_generation, Receiver::Thrown::Ignore);
            reader->m_owner->leaveLoop();
            std::lock_guard lock(reader->m_mutex);
            reader->m_finished = true;
            reader->m_ended.notify_all();
        }
    } inLoop(this);
    // Whatever throws ends this reader the way a failed port does: one report,
    // and the face goes idle. An exception must never end the process.
    try {
        readLoop();
    } catch (const std::exception &error) {
        reportThrown(error.what());
    } catch (...) {
        reportThrown("unknown error");
    }
}

void mythread::reportThrown(const char *what) noexcept
{
    try {
        if (m_running.load())
            m_owner->reportFailure(m_generation, std::string("reader: ") + what);
    } catch (...) {
        // Not even the report could be made: the reader still ends quietly.
    }
}

void mythread::pauseUntil(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(m_mutex);
    m_stopped.wait_until(lock, until, [this] { return !m_running.load(); });
}

void mythread::readLoop()
{
    std::optional<std::chrono::steady_clock::time_point> lastRead;
    while (m_running.load()) {
        // Bytes first, then the last run taken: the wait for the owner's thread
        // seldom sleeps, and nothing is read before that run is in. Bytes
        // already waiting (a flood, or what came during the pace) are read at
        // once; only bytes that had to be waited for are paced.
        SerialPort::ReadStatus ready = m_port->waitForInput(std::chrono::milliseconds(0));
        const bool waited = ready == SerialPort::ReadStatus::TimedOut;
        if (waited)
            ready = m_port->waitForInput();
        // When the bytes came, however long the owner's thread or the pace
        // keeps them in the port (where the port cannot tell before the read,
        // when they were read).
        const bool stampNow =
            ready == SerialPort::ReadStatus::Byte && SerialPort::waitsWithoutReading();
        std::int64_t cameAt = stampNow ? m_clock() : 0;
        if (ready == SerialPort::ReadStatus::Byte && waited && lastRead &&
            std::chrono::steady_clock::now() < *lastRead + kReadPace)
            pauseUntil(*lastRead + kReadPace);
        if (!m_owner->awaitTaken(m_generation))
            return;
        std::size_t count = 0;
        const SerialPort::ReadStatus status =
            ready == SerialPort::ReadStatus::Byte
                ? m_port->readBytes(m_bytes.data(), m_bytes.size(), count)
                : ready;
        switch (status) {
        case SerialPort::ReadStatus::Byte:
            lastRead = std::chrono::steady_clock::now();
            if (!stampNow)
                cameAt = m_clock();
            if (!m_owner->handOff(m_generation, m_bytes.data(), count, cameAt))
                return;
            break;
        case SerialPort::ReadStatus::Aborted:
        case SerialPort::ReadStatus::TimedOut:
            break; // Stop: the loop test decides
        case SerialPort::ReadStatus::Closed:
            return; // closed under the reader: nothing more can come
        case SerialPort::ReadStatus::Failed:
        case SerialPort::ReadStatus::DeviceGone:
            // A failed device fails every read at once: end instead of spinning.
            if (m_running.load())
                m_owner->reportFailure(m_generation, m_port->error(),
                                       status == SerialPort::ReadStatus::DeviceGone);
            return;
        }
    }
}

} // namespace lumaport
