#include "mythread.h"

#include "ReceivedRunSlot.h"
#include "serial/SerialPort.h"

#include <optional>

namespace lumaport {

mythread::mythread(std::shared_ptr<SerialPort> port, ReceivedRunSlot &slot, ReaderSetup setup)
    : m_port(std::move(port)), m_slot(slot), m_setup(std::move(setup)), m_thread([this] { run(); })
{
}

mythread::~mythread()
{
    wait();
}

void mythread::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_running.store(false);
    }
    m_stopped.notify_all();
    m_slot.wakeReaders();
    m_port->abortRead();
}

void mythread::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void mythread::run()
{
    struct InLoop
    {
        ReaderWatch *watch;
        explicit InLoop(ReaderWatch *w) : watch(w)
        {
            if (watch)
                watch->readerEntered();
        }
        ~InLoop()
        {
            if (watch)
                watch->readerLeft();
        }
    } inLoop(m_setup.watch);
    // Whatever throws ends this reader the way a failed port does: one report,
    // and the face goes idle. An exception must never end the process.
    try {
        readLoop();
    } catch (const std::exception &error) {
        reportFailure({std::string("reader: ") + error.what()});
    } catch (...) {
        reportFailure({"reader: unknown error"});
    }
}

void mythread::reportFailure(ReaderFailure failure) noexcept
{
    try {
        if (m_running.load() && m_setup.failed)
            m_setup.failed(std::move(failure));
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
        // Bytes first, then a free slot: the wait for the owner's thread
        // seldom sleeps, and nothing is read before the last run is taken.
        // Bytes already waiting (a flood, or what came during the pace) are
        // read at once; only bytes that had to be waited for are paced.
        SerialPort::ReadStatus ready = m_port->waitForInput(std::chrono::milliseconds(0));
        const bool waited = ready == SerialPort::ReadStatus::TimedOut;
        if (waited)
            ready = m_port->waitForInput();
        // When the bytes came, however long the owner's thread or the pace
        // keeps them in the port (where the port cannot tell before the read,
        // when they were read).
        const bool stampNow =
            ready == SerialPort::ReadStatus::Byte && SerialPort::waitsWithoutReading();
        std::int64_t cameAt = stampNow ? m_setup.clock() : 0;
        if (ready == SerialPort::ReadStatus::Byte && waited && lastRead &&
            std::chrono::steady_clock::now() < *lastRead + kReadPace)
            pauseUntil(*lastRead + kReadPace);
        if (ready == SerialPort::ReadStatus::Byte && !m_slot.waitUntilFree(m_running))
            return; // stopped while the owner's thread was busy
        ReceivedRun run;
        std::size_t count = 0;
        SerialPort::ReadStatus status = ready;
        if (ready == SerialPort::ReadStatus::Byte) {
            // Read straight into the run that the owner's thread will own.
            run.bytes.resize(qsizetype(kMostPerRead));
            status = m_port->readBytes(reinterpret_cast<std::uint8_t *>(run.bytes.data()),
                                       kMostPerRead, count);
        }
        switch (status) {
        case SerialPort::ReadStatus::Byte:
            lastRead = std::chrono::steady_clock::now();
            run.bytes.truncate(qsizetype(count));
            run.msecsSinceEpoch = stampNow ? cameAt : m_setup.clock();
            if (m_setup.watch)
                m_setup.watch->runWaiting();
            m_slot.put(std::move(run));
            break;
        case SerialPort::ReadStatus::Aborted:
        case SerialPort::ReadStatus::TimedOut:
            break; // Stop: the loop test decides
        case SerialPort::ReadStatus::Closed:
            return; // closed under the reader: nothing more can come
        case SerialPort::ReadStatus::Failed:
        case SerialPort::ReadStatus::DeviceGone:
            // A failed device fails every read at once: end instead of spinning.
            reportFailure({m_port->error(), status == SerialPort::ReadStatus::DeviceGone});
            return;
        }
    }
}

} // namespace lumaport
