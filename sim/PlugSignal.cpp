/*
 * Carries SIGUSR1 out of signal context through a pipe: onSignal writes a byte, the notifier wakes
 * the event loop, and drain emits toggled for each byte read.
 */
#include "PlugSignal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace lumaport::sim {

namespace {

int g_pipe[2] = {-1, -1};
struct sigaction g_before = {};

void onSignal(int)
{
    // write() may change errno under the code that the signal interrupted.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

PlugSignal::PlugSignal()
{
    // Non-blocking, so a full pipe cannot stall the handler and drain's loop ends once the pipe is
    // empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PlugSignal::drain);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_ready = ::sigaction(SIGUSR1, &action, &g_before) == 0;
}

PlugSignal::~PlugSignal()
{
    // Comes before the pipe is closed, or a late signal would write to a closed or reused
    // descriptor.
    if (m_ready)
        ::sigaction(SIGUSR1, &g_before, nullptr);
    m_notifier.reset();
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void PlugSignal::drain()
{
    char bytes[64];
    ssize_t n = 0;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            emit toggled();
}

} // namespace lumaport::sim
