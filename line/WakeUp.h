// A descriptor that a thread waiting in poll() watches beside its socket, so
// that another thread can end the wait at once: wake() makes it readable
// until drain(). POSIX only, as the network code that uses it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace lumaport::line {

class WakeUp
{
public:
    WakeUp()
    {
        if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            m_pipe[0] = m_pipe[1] = -1;
    }
    ~WakeUp()
    {
        for (const int fd : m_pipe)
            if (fd >= 0)
                ::close(fd);
    }
    WakeUp(const WakeUp &) = delete;
    WakeUp &operator=(const WakeUp &) = delete;

    bool ok() const { return m_pipe[0] >= 0; }
    // What poll() watches for POLLIN.
    int fd() const { return m_pipe[0]; }
    // From any thread.
    void wake()
    {
        if (m_pipe[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_pipe[1], &byte, 1);
        }
    }
    void drain()
    {
        char drained[64];
        while (::read(m_pipe[0], drained, sizeof drained) > 0) {
        }
    }

private:
    int m_pipe[2] = {-1, -1};
};

} // namespace lumaport::line
