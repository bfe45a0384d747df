#include "PtyPair.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

namespace lumaport::test {

PtyPair::PtyPair(SlaveHold hold)
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    m_slavePath = name;
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Raw from the start, so nothing the chip's side writes is echoed back.
    termios raw{};
    ::tcgetattr(m_slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_slave, TCSANOW, &raw);
    if (hold == SlaveHold::Release)
        releaseSlave();
}

PtyPair::~PtyPair()
{
    releaseSlave();
    closeMaster();
}

qsizetype PtyPair::waitingAtPort() const
{
    int count = 0;
    if (m_slave < 0 || ::ioctl(m_slave, FIONREAD, &count) != 0)
        return -1;
    return count;
}

QByteArray PtyPair::readAvailable(int quietMs)
{
    QByteArray out;
    for (;;) {
        pollfd p{m_master, POLLIN, 0};
        int r = ::poll(&p, 1, quietMs);
        if (r <= 0)
            break;
        char buf[4096];
        ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0)
            out.append(buf, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && errno == EAGAIN)
            continue;
        else
            break; // EIO: no slave open any more and nothing buffered
    }
    return out;
}

QByteArray PtyPair::readExactly(qsizetype n, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    QByteArray out;
    while (out.size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[4096];
        ssize_t got = ::read(m_master, buf, std::min<qsizetype>(sizeof buf, n - out.size()));
        if (got > 0)
            out.append(buf, got);
        else if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        else if (p.revents & POLLHUP)
            ::usleep(1000); // slave closed for now; Lumaport may reopen it
    }
    return out;
}

bool writeAll(int fd, const char *data, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

void PtyPair::write(const QByteArray &bytes)
{
    if (!writeAll(m_master, bytes.constData(), bytes.size()))
        throw std::runtime_error(std::string("pty write: ") + std::strerror(errno));
}

qsizetype PtyPair::fillTowardsChip()
{
    const int flags = ::fcntl(m_slave, F_GETFL);
    ::fcntl(m_slave, F_SETFL, flags | O_NONBLOCK);
    const QByteArray chunk(1024, 'f');
    qsizetype total = 0;
    // The kernel moves what waits in the line on to the reading side a little
    // later, which makes room again: full is when a round after a pause
    // takes nothing.
    for (qsizetype round = -1; round != 0;) {
        round = 0;
        for (;;) {
            const ssize_t n = ::write(m_slave, chunk.constData(), size_t(chunk.size()));
            if (n > 0)
                round += n;
            else if (!(n < 0 && errno == EINTR))
                break;
        }
        total += round;
        ::usleep(20000);
    }
    ::fcntl(m_slave, F_SETFL, flags);
    return total;
}

void PtyPair::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

void PtyPair::releaseSlave()
{
    if (m_slave >= 0)
        ::close(m_slave);
    m_slave = -1;
}

termios PtyPair::slaveSettings() const
{
    termios t{};
    int fd = m_slave >= 0 ? m_slave : ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::tcgetattr(fd, &t);
    if (fd != m_slave)
        ::close(fd);
    return t;
}

void PtyPair::setSlaveSettings(const termios &settings)
{
    ::tcsetattr(m_slave, TCSANOW, &settings);
}

bool sameTerminalSettings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

} // namespace lumaport::test
