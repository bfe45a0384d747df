/*
 * Opens the chip's end of a serial line, either the master of a new pseudo-terminal or a device by
 * path, and moves bytes over it without blocking reads. Opening failures are thrown with the
 * system's reason, while later read and write failures come back as results with a text. The
 * descriptor held on the terminal end exists only for a pseudo-terminal, and its absence is how
 * the later queries recognise a device.
 */
#include "SimPort.h"

#include "serial/PortSettings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace lumaport::sim {

namespace {

// Reads errno, so it has to be called before another system call can overwrite it.
std::runtime_error systemError(const std::string &what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// The chip's settings: Lumaport sets the same on its side when it opens the
// port, but a reply must not be altered (CR turned into LF) before it does.
void setChipSettings(int fd, const std::string &path)
{
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        throw systemError("Could not read the line settings of " + path);
    applyChipPortSettings(settings);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0)
        throw systemError("Could not set the line settings of " + path);
}

} // namespace

std::unique_ptr<SimPort> SimPort::createPseudoTerminal()
{
    // The constructor is private, which rules out make_unique. Owning the port from here on lets
    // the destructor close whatever is already open when a later step throws.
    std::unique_ptr<SimPort> port(new SimPort);
    port->m_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (port->m_fd < 0)
        throw systemError("openpt");
    if (::grantpt(port->m_fd) != 0 || ::unlockpt(port->m_fd) != 0)
        throw systemError("openpt");
    char name[256] = {};
    if (::ptsname_r(port->m_fd, name, sizeof name) != 0)
        throw systemError("ptsname");
    port->m_path = name;
    port->m_hold = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (port->m_hold < 0)
        throw systemError("Could not open " + port->m_path);
    setChipSettings(port->m_hold, port->m_path);
    return port;
}

std::unique_ptr<SimPort> SimPort::openDevice(const std::string &path)
{
    std::unique_ptr<SimPort> port(new SimPort);
    port->m_path = path;
    port->m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (port->m_fd < 0)
        throw systemError("Could not open " + path);
    setChipSettings(port->m_fd, path);
    ::tcflush(port->m_fd, TCIOFLUSH);
    return port;
}

SimPort::~SimPort()
{
    if (m_hold >= 0)
        ::close(m_hold);
    if (m_fd >= 0)
        ::close(m_fd);
}

// Does at most one successful read a call, so a caller who wants everything repeats it until the
// result is no longer Data. Failures go into why and not m_error, which write() sets, so the two
// share no changing state.
SimPort::ReadStatus SimPort::readAvailable(QByteArray &into, std::string &why) const
{
    char buffer[kReadSize];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, n);
            return ReadStatus::Data;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return ReadStatus::Nothing;
        // A read of 0 bytes sets no errno, so the end gets a text of its own.
        why = n == 0 ? m_path + " reached its end"
                     : "Could not read " + m_path + ": " + std::strerror(errno);
        return ReadStatus::Gone;
    }
}

// A false result can follow a partial write: of 10 bytes, 6 may be out when the remaining 4 fail.
bool SimPort::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The reader has not taken earlier bytes yet; a full port waits.
            pollfd p{m_fd, POLLOUT, 0};
            // The one-second limit applies to each wait, not the whole write. If poll() itself
            // fails, the loop simply tries the write again.
            if (::poll(&p, 1, 1000) == 0) {
                m_error = "Could not write to " + m_path + ": nobody reads the line";
                return false;
            }
        } else {
            m_error = "Could not write to " + m_path + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool SimPort::held() const
{
    if (m_hold < 0)
        return true;
    int exclusive = 0;
    // Exclusive mode belongs to the terminal, not to one descriptor, so m_hold sees it when
    // another program set it.
    return ::ioctl(m_hold, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

bool SimPort::waitUntilRead(std::chrono::milliseconds timeout) const
{
    if (m_hold < 0)
        return true;
    // What the master wrote reaches the terminal end's queue through a
    // kernel worker: the queue must be found empty twice, a little apart.
    const auto until = std::chrono::steady_clock::now() + timeout;
    int emptyLooks = 0;
    while (emptyLooks < 2) {
        int waiting = 0;
        if (::ioctl(m_hold, FIONREAD, &waiting) != 0)
            return false;
        // Waiting counts of 0, 12, 0, 0 give 1, 0, 1, 2: bytes that turn up late start the count
        // again.
        emptyLooks = waiting == 0 ? emptyLooks + 1 : 0;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace lumaport::sim
