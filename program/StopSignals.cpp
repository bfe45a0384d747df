/*
 * Turns the system's stop signals into stopRequested, delivered through the event loop, where
 * ordinary code may run. The handlers note the first signal, interrupt port writes and pass the
 * number on: through a pipe and a socket notifier on POSIX systems, through a queued call on
 * Windows. They reach the object through globals, so a second live instance would take over the
 * first one's state. Each constructor fills that state before it installs handlers, and each
 * destructor removes the handlers before tearing it down.
 */
#include "StopSignals.h"

#include "serial/SerialPort.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace lumaport {

namespace {

// What the handlers reach, and nothing more.
std::atomic<int> g_caught{0};
std::atomic<StopSignals *> g_owner{nullptr};

void note(int sig)
{
    int none = 0;
    // Only the first signal is kept: after SIGINT (2), a later SIGTERM (15) finds 2 instead of 0
    // and changes nothing, so caught() still returns 2.
    g_caught.compare_exchange_strong(none, sig);
    // A write that waits for a device that stopped reading ends now, not at
    // its deadline.
    SerialPort::interruptWrites();
}

} // namespace

#ifdef _WIN32

namespace {

HANDLE g_cleanedUp = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    // The numbers a POSIX system gives these, so that the exit status reads
    // the same everywhere: INT 2 for Ctrl+C and Ctrl+Break, HUP 1 for the
    // console going away.
    const int sig = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 2 : 1;
    note(sig);
    if (StopSignals *owner = g_owner.load())
        QMetaObject::invokeMethod(owner, "stopRequested", Qt::QueuedConnection, Q_ARG(int, sig));
    // Windows ends the process once the handler returns from a console close, so this thread waits
    // up to 4 seconds for cleanedUp() or the destructor to set the event.
    if (sig == 1 && g_cleanedUp)
        WaitForSingleObject(g_cleanedUp, 4000);
    return TRUE;
}

} // namespace

struct StopSignals::Platform
{
};

StopSignals::StopSignals(Set) : m_platform(std::make_unique<Platform>())
{
    SerialPort::resumeWrites();
    g_owner.store(this);
    g_cleanedUp = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignals::~StopSignals()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    g_owner.store(nullptr);
    SerialPort::resumeWrites();
    if (g_cleanedUp) {
        SetEvent(g_cleanedUp);
        CloseHandle(g_cleanedUp);
        g_cleanedUp = nullptr;
    }
}

void StopSignals::cleanedUp()
{
    if (g_cleanedUp)
        SetEvent(g_cleanedUp);
}

bool StopSignals::ready() const
{
    return true;
}

void StopSignals::raiseForTest(int sig)
{
    note(sig);
    if (StopSignals *owner = g_owner.load())
        QMetaObject::invokeMethod(owner, "stopRequested", Qt::QueuedConnection, Q_ARG(int, sig));
}

#else

namespace {

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};

bool inSet(StopSignals::Set set, int sig)
{
    switch (set) {
    case StopSignals::Set::EndOfSession:
        return sig != SIGPIPE;
    case StopSignals::Set::EndOfWindowSession:
        return true;
    }
    return false;
}

int g_wakePipe[2] = {-1, -1};

void onSignal(int sig)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    note(sig);
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const auto n = ::write(g_wakePipe[1], &byte, 1);
    errno = saved;
}

} // namespace

struct StopSignals::Platform
{
    struct sigaction previous[std::size(kSignals)] = {};
    bool caught[std::size(kSignals)] = {};
    std::unique_ptr<QSocketNotifier> notifier;
};

StopSignals::StopSignals(Set set) : m_platform(std::make_unique<Platform>())
{
    SerialPort::resumeWrites();
    g_owner.store(this);
    // Non-blocking at both ends: a full pipe cannot hang the handler, and wake() can read until
    // nothing is left.
    if (::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_wakePipe[0] = g_wakePipe[1] = -1;
    if (g_wakePipe[0] >= 0) {
        m_platform->notifier =
            std::make_unique<QSocketNotifier>(g_wakePipe[0], QSocketNotifier::Read);
        connect(m_platform->notifier.get(), &QSocketNotifier::activated, this, &StopSignals::wake);
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        m_platform->caught[i] = inSet(set, kSignals[i]);
        // A signal outside the set, such as SIGPIPE for EndOfSession, keeps its disposition, and
        // the destructor skips it too.
        if (m_platform->caught[i])
            ::sigaction(kSignals[i], &action, &m_platform->previous[i]);
    }
}

StopSignals::~StopSignals()
{
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (m_platform->caught[i])
            ::sigaction(kSignals[i], &m_platform->previous[i], nullptr);
    // The notifier must go before the descriptor it watches is closed.
    m_platform->notifier.reset();
    g_owner.store(nullptr);
    SerialPort::resumeWrites();
    for (int &fd : g_wakePipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void StopSignals::wake()
{
    unsigned char byte = 0;
    // One activation may stand for several signals, so the pipe is drained; each byte is one
    // signal's number.
    while (::read(g_wakePipe[0], &byte, 1) == 1)
        emit stopRequested(byte);
}

void StopSignals::cleanedUp() {}

bool StopSignals::ready() const
{
    return m_platform->notifier != nullptr;
}

void StopSignals::raiseForTest(int sig)
{
    onSignal(sig);
}

#endif

int StopSignals::caught()
{
    return g_caught.load();
}

} // namespace lumaport
