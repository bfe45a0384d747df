/*
 * Opens the chip's end of a serial line, as the master of a new pseudo-terminal or as a device,
 * and moves bytes over it without blocking reads. Both factories return a line that is open and
 * set up. m_hold is open only for a pseudo-terminal, and held() and waitUntilRead() take a
 * negative m_hold to mean a device. Failures while opening throw; later ones come back as return
 * values.
 */
#include "SimLine.h"

#include "serial/LineSettings.h"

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

// Takes the reason from errno, so it belongs straight after the call that failed.
std::runtime_error systemError(const std::string &what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// The chip's line: Lumaport sets the same on its side when it opens the
// port, but a reply must not be altered (CR turned into LF) before it does.
void setChipLine(int fd, const std::string &path)
{
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        throw systemError("Could not read the line settings of " + path);
    applyChipLineSettings(settings);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0)
        throw systemError("Could not set the line settings of " + path);
}

} // namespace

std::unique_ptr<SimLine> SimLine::createPseudoTerminal()
{
    // Owned from the start, so a throw further down closes whatever is already open through the
    // destructor.
    std::unique_ptr<SimLine> line(new SimLine);
    line->m_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (line->m_fd < 0)
        throw systemError("openpt");
    if (::grantpt(line->m_fd) != 0 || ::unlockpt(line->m_fd) != 0)
        throw systemError("openpt");
    char name[256] = {};
    if (::ptsname_r(line->m_fd, name, sizeof name) != 0)
        throw systemError("ptsname");
    line->m_path = name;
    line->m_hold = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line->m_hold < 0)
        throw systemError("Could not open " + line->m_path);
    setChipLine(line->m_hold, line->m_path);
    return line;
}

std::unique_ptr<SimLine> SimLine::openDevice(const std::string &path)
{
    std::unique_ptr<SimLine> line(new SimLine);
    line->m_path = path;
    line->m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (line->m_fd < 0)
        throw systemError("Could not open " + path);
    // The settings go first; the flush then drops bytes that were queued before the line was set
    // up.
    setChipLine(line->m_fd, path);
    ::tcflush(line->m_fd, TCIOFLUSH);
    return line;
}

SimLine::~SimLine()
{
    if (m_hold >= 0)
        ::close(m_hold);
    if (m_fd >= 0)
        ::close(m_fd);
}

SimLine::ReadStatus SimLine::readAvailable(QByteArray &into, std::string &why) const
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
        // A read of 0 bytes sets no errno, so the end of the line gets words of its own.
        why = n == 0 ? m_path + " reached its end"
                     : "Could not read " + m_path + ": " + std::strerror(errno);
        return ReadStatus::Gone;
    }
}

bool SimLine::write(const QByteArray &bytes)
{
    // One write may take only part of the bytes; done marks where the next one starts.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The reader has not taken earlier bytes yet; a full line waits.
            pollfd p{m_fd, POLLOUT, 0};
            // The second is allowed for each wait, not for the whole call, so a long write may
            // take longer while the reader keeps up.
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

bool SimLine::held() const
{
    if (m_hold < 0)
        return true;
    int exclusive = 0;
    // A query that fails counts as not held.
    return ::ioctl(m_hold, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

bool SimLine::waitUntilRead(std::chrono::milliseconds timeout) const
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
        // A look that finds bytes starts the count again: with 0, 5, 0 and 0 bytes waiting, only
        // the fourth look ends the loop.
        emptyLooks = waiting == 0 ? emptyLooks + 1 : 0;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace lumaport::sim
