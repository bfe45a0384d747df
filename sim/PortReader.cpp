#include "PortReader.h"

#include "SimPort.h"

#include <QMetaObject>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <utility>

namespace lumaport::sim {

PortReader::PortReader(SimPort &port) : m_port(port)
{
    if (::pipe2(m_stop, O_CLOEXEC | O_NONBLOCK) != 0)
        m_stop[0] = m_stop[1] = -1;
    m_thread = std::thread([this] { run(); });
}

PortReader::~PortReader()
{
    stop();
    for (int fd : m_stop)
        if (fd >= 0)
            ::close(fd);
}

void PortReader::stop()
{
    if (!m_thread.joinable())
        return;
    const char byte = 0;
    [[maybe_unused]] const auto n = ::write(m_stop[1], &byte, 1);
    m_thread.join();
}

std::vector<PortReader::Arrival> PortReader::take()
{
    const std::lock_guard lock(m_mutex);
    m_told = false;
    return std::exchange(m_arrivals, {});
}

std::string PortReader::failure()
{
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

void PortReader::run()
{
    // The stop signals are the event loop's to take, never this thread's: a
    // poll() cut short would lose the moment it woke.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);

    bool watched = false; // the port was found empty and the thread waited since
    SimTime wokeAt{};
    SimTime readBefore = SimClock::now(); // when the read before this one began
    for (;;) {
        QByteArray bytes;
        std::string why;
        const SimTime readStart = SimClock::now();
        const auto status = m_port.readAvailable(bytes, why);
        if (status == SimPort::ReadStatus::Gone) {
            fail(why);
            return;
        }
        if (status == SimPort::ReadStatus::Data) {
            hand({bytes, watched ? wokeAt : SimClock::now(), readBefore, watched});
            watched = false;
            // A full read may have left bytes that had come before it began.
            if (bytes.size() < SimPort::kReadSize)
                readBefore = readStart;
            continue;
        }
        readBefore = readStart;
        pollfd waitFor[2] = {{m_port.fd(), POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        const int ready = ::poll(waitFor, m_stop[0] >= 0 ? 2 : 1, -1);
        wokeAt = SimClock::now();
        if (ready < 0 && errno != EINTR) {
            fail("Could not wait for " + m_port.path() + ": " + std::strerror(errno));
            return;
        }
        if (waitFor[1].revents != 0)
            return;
        watched = ready > 0;
    }
}

void PortReader::hand(Arrival arrival)
{
    const std::lock_guard lock(m_mutex);
    m_arrivals.push_back(std::move(arrival));
    if (!std::exchange(m_told, true))
        QMetaObject::invokeMethod(this, &PortReader::arrived, Qt::QueuedConnection);
}

void PortReader::fail(std::string why)
{
    const std::lock_guard lock(m_mutex);
    m_failure = std::move(why);
    if (!std::exchange(m_told, true))
        QMetaObject::invokeMethod(this, &PortReader::arrived, Qt::QueuedConnection);
}

} // namespace lumaport::sim
