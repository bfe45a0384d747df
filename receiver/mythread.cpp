#include "mythread.h"

#include "Receiver.h"
#include "serial/Port.h"

namespace lumaport {

mythread::mythread(Receiver *owner, std::uint64_t generation)
    : m_owner(owner), m_generation(generation), m_thread([this] { run(); })
{
}

mythread::~mythread()
{
    if (m_thread.joinable())
        m_thread.join();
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
        explicit InLoop(mythread *r) : reader(r) { Receiver::enterLoop(); }
        ~InLoop()
        {
            Receiver::leaveLoop();
            std::lock_guard lock(reader->m_mutex);
            reader->m_finished = true;
            reader->m_ended.notify_all();
        }
    } inLoop(this);
    // Whatever throws ends this reader the way a failed port does: one report,
    // and the window goes idle. An exception must never end the process.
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
        if (Receiving.load())
            m_owner->reportFailure(m_generation, std::string("reader: ") + what);
    } catch (...) {
        // Not even the report could be made: the reader still ends quietly.
    }
}

void mythread::readLoop()
{
    while (Receiving.load()) {
        ReceivedByte.store('1'); // the read overwrites it
        // Fetched anew on every pass; the reference keeps the port object (not
        // its descriptor) alive, and a closed port refuses to read.
        const auto port = PortHandle.get();
        if (!port)
            break; // closed under a running receiver: the program is ending
        std::size_t count = 0;
        switch (port->readBytes(m_bytes.data(), m_bytes.size(), count)) {
        case SerialPort::ReadStatus::Byte:
            if (!m_owner->handOff(m_bytes.data(), count))
                return;
            break;
        case SerialPort::ReadStatus::Aborted:
        case SerialPort::ReadStatus::Closed:
        case SerialPort::ReadStatus::TimedOut:
            break; // Stop, or a close: the loop test decides
        case SerialPort::ReadStatus::Failed:
            // A failed device fails every read at once: end instead of spinning.
            if (Receiving.load())
                m_owner->reportFailure(m_generation, port->error());
            return;
        }
    }
}

} // namespace lumaport
