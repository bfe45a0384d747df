// SerialPort on POSIX terminals. Linux first: the calls are the portable ones
// except eventfd (another system needs a pipe in its place) and TIOCGEXCL
// (skipped where it does not exist).
#include "SerialPort.h"

#include "PortSettings.h"
#include "SerialPortShared.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/eventfd.h>
#endif

namespace lumaport {

namespace {

using serialport::Deadline;

// Errors that mean the device is no longer there: an unplugged adapter, a
// hung-up line, a pseudo-terminal whose other side closed.
bool meansDeviceGone(int err)
{
    return err == EIO || err == ENXIO || err == ENODEV || err == EPIPE || err == EBADF;
}

std::string errnoText(const std::string &what, const std::string &path, int err)
{
    return what + " " + path + ": " + std::strerror(err);
}

int makeWakeFd()
{
#ifdef __linux__
    return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
#else
#error "a wake-up descriptor (pipe) is needed on this platform"
#endif
}

void wake(int wakeFd)
{
    const std::uint64_t one = 1;
    ssize_t n = ::write(wakeFd, &one, sizeof one);
    (void)n; // a full counter still wakes the reader
}

// Linux numbers the slave side of pseudo-terminals with majors 136 to 143.
bool pseudoTerminalEnd(int fd)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

void drainWake(int wakeFd)
{
    std::uint64_t value = 0;
    ssize_t n = ::read(wakeFd, &value, sizeof value);
    (void)n;
}

// Readable from interruptWrites() until resumeWrites(): every write that
// waits for a device watches it. Made before main(), so that a signal handler
// finds it.
struct WriteStop
{
    int fd = makeWakeFd();
    WriteStop() = default;
    WriteStop(const WriteStop &) = delete;
    WriteStop &operator=(const WriteStop &) = delete;
    ~WriteStop()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
WriteStop g_writeStop;

} // namespace

void SerialPort::interruptWrites()
{
    const int saved = errno;
    serialport::g_writesInterrupted.store(true);
    if (g_writeStop.fd >= 0)
        wake(g_writeStop.fd);
    errno = saved;
}

void SerialPort::resumeWrites()
{
    serialport::g_writesInterrupted.store(false);
    if (g_writeStop.fd >= 0)
        drainWake(g_writeStop.fd);
}

struct SerialPort::Platform
{
    int fd = -1;       // the device
    int wakeFd = -1;   // written to wake a reader in poll()
    int closedFd = -1; // written once, by close(), to wake a write in poll()
    bool pseudoTerminal = false;
    termios saved{}; // what the device had before open()

    ~Platform()
    {
        for (int descriptor : {wakeFd, closedFd})
            if (descriptor >= 0)
                ::close(descriptor);
    }
};

void SerialPort::PlatformDeleter::operator()(Platform *platform) const
{
    delete platform;
}

SerialPort::OpenResult SerialPort::open(const std::string &path)
{
    // O_NONBLOCK: the open must not wait for carrier on a port with nothing
    // attached; reads and writes wait in poll() instead.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return openFailed(OpenStep::Open, errnoText("open", path, errno));
    auto fail = [&](OpenStep step, std::string detail) {
        ::close(fd);
        return openFailed(step, std::move(detail));
    };

    // Exclusive: another program holding the port (flock, as other serial
    // tools and lock-aware programs do) makes it busy.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return fail(OpenStep::Open, errnoText("lock", path, EBUSY));

    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        return fail(OpenStep::GetSettings, errnoText("read settings of", path, errno));

#ifdef TIOCGEXCL
    // TIOCEXCL does not stop root; ask instead whether someone holds it so.
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive)
        return fail(OpenStep::Open, errnoText("open", path, EBUSY));
#endif
    ::ioctl(fd, TIOCEXCL);

    // What the device had, put back when the port closes: a port shared with
    // other programs (or a terminal named by mistake) is not left raw at 9600.
    PlatformPtr platform(new Platform);
    platform->saved = settings;

    applyChipPortSettings(settings);
    termios applied{};
    errno = 0;
    if (::tcsetattr(fd, TCSANOW, &settings) != 0 || ::tcgetattr(fd, &applied) != 0 ||
        !hasChipPortSettings(applied)) {
        int err = errno ? errno : EINVAL;
        ::tcsetattr(fd, TCSANOW, &platform->saved);
        ::ioctl(fd, TIOCNXCL);
        return fail(OpenStep::SetSettings, errnoText("configure", path, err));
    }

    // DTR, then RTS. A pseudo-terminal has no modem lines and says ENOTTY:
    // nothing to raise there.
    int line = TIOCM_DTR;
    ::ioctl(fd, TIOCMBIS, &line);
    line = TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &line);

    platform->wakeFd = makeWakeFd();
    platform->closedFd = makeWakeFd();
    if (platform->wakeFd < 0 || platform->closedFd < 0) {
        int err = errno;
        ::tcsetattr(fd, TCSANOW, &platform->saved);
        ::ioctl(fd, TIOCNXCL);
        return fail(OpenStep::Open, errnoText("open", path, err));
    }
    platform->fd = fd;
    platform->pseudoTerminal = pseudoTerminalEnd(fd);
    return opened(path, std::move(platform));
}

bool SerialPort::waitsWithoutReading()
{
    return true;
}

SerialPort::ReadStatus SerialPort::readEntered(std::uint8_t *bytes, std::size_t capacity,
                                               std::size_t &count, const Deadline &deadline)
{
    const int fd = m_platform->fd;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_platform->wakeFd, POLLIN, 0}};
        int r = ::poll(fds, 2, int(deadline.waitMs()));
        if (r == 0)
            return readEnded(ReadStatus::TimedOut);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return readFailed(errnoText("wait for", m_path, errno));
        }
        if (fds[1].revents & POLLIN) {
            drainWake(m_platform->wakeFd);
            return readEnded(ReadStatus::Aborted);
        }
        if (fds[0].revents & POLLNVAL)
            return readFailed(errnoText("read", m_path, EBADF));
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (capacity == 0)
                return readEnded(ReadStatus::Byte);
            ssize_t n = ::read(fd, bytes, capacity);
            if (n > 0) {
                count = std::size_t(n);
                return readEnded(ReadStatus::Byte);
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // A hang-up, or the device gone under the descriptor; a write
            // error (EPIPE) or a closed descriptor (EBADF) cannot come here.
            if (n == 0)
                return readFailed("read " + m_path + ": the line was hung up", true);
            const int err = errno;
            return readFailed(errnoText("read", m_path, err),
                              err == EIO || err == ENXIO || err == ENODEV);
        }
    }
}

SerialPort::WriteStatus SerialPort::write(const std::uint8_t *data, std::size_t size)
{
    if (!enterWrite())
        return WriteStatus::DeviceGone;
    if (writeToEnd())
        return writeInterrupted();
    auto failWith = [&](int err) {
        return writeFailed(errnoText("write", m_path, err), meansDeviceGone(err));
    };
    const int fd = m_platform->fd;
    const Deadline deadline = Deadline::in(writeDeadline(size));
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return failWith(errno);
        const int wait = int(deadline.waitMs());
        if (wait == 0)
            return failWith(ETIMEDOUT);
        // A device that stops reading holds the write here: the end of the
        // run and close() wake it, as a reader's wait is woken.
        pollfd p[3] = {
            {fd, POLLOUT, 0}, {m_platform->closedFd, POLLIN, 0}, {g_writeStop.fd, POLLIN, 0}};
        int r = ::poll(p, 3, wait);
        if (r < 0 && errno != EINTR)
            return failWith(errno);
        if (writeToEnd())
            return writeInterrupted();
        if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return failWith(EIO);
    }
    // Return only once the bytes have left, so that a pause after a write is a
    // real silence on the line. tcdrain() has no deadline and a wedged adapter
    // never lets it return, so wait for the driver's queue to empty first,
    // within the write's deadline; tcdrain() then only waits for the
    // transmitter itself.
    const serialport::Drain drained = serialport::waitForEmptyOutput(
        deadline,
        [fd] {
            int queued = 0;
            return ::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0;
        },
        [this] { return writeToEnd(); });
    if (drained == serialport::Drain::Interrupted)
        return writeInterrupted();
    if (drained == serialport::Drain::TimedOut)
        return failWith(ETIMEDOUT);
    while (::tcdrain(fd) != 0) {
        if (errno != EINTR)
            return failWith(errno);
        if (writeToEnd())
            return writeInterrupted();
    }
    leave();
    return WriteStatus::Written;
}

bool SerialPort::isPseudoTerminal() const
{
    return m_platform->pseudoTerminal;
}

void SerialPort::discard(Buffer buffer)
{
    if (buffer == Buffer::Input) {
        ::tcflush(m_platform->fd, TCIFLUSH);
        return;
    }
    // A pseudo-terminal has no transmitter: what tcdrain() let go of already
    // sits unread at the other end, and TCOFLUSH would destroy it there. Every
    // write has drained before it returns, so there is nothing of ours to purge.
    if (!m_platform->pseudoTerminal)
        ::tcflush(m_platform->fd, TCOFLUSH);
}

void SerialPort::wakeReader()
{
    wake(m_platform->wakeFd);
}

void SerialPort::wakeWriter()
{
    wake(m_platform->closedFd);
}

void SerialPort::release()
{
    // Settings and the exclusive flag live with the terminal, not the
    // descriptor: put back what the device had, and clear the flag so the
    // next open (ours or another program's) is not refused.
    ::tcsetattr(m_platform->fd, TCSANOW, &m_platform->saved);
    ::ioctl(m_platform->fd, TIOCNXCL);
    ::close(m_platform->fd);
    m_platform->fd = -1;
}

} // namespace lumaport
