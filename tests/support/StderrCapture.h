// Catches what the program writes on stderr (descriptor 2) from its making
// until take(): where a test must see that a line went there, or that none did.
#pragma once

#include <QByteArray>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace lumaport::test {

class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        if (::pipe(m_pipe) != 0)
            return;
        ::fcntl(m_pipe[0], F_SETFL, O_NONBLOCK);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_pipe[1], STDERR_FILENO);
        ::close(m_pipe[1]);
    }
    ~StderrCapture() { take(); }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Ends the capture and returns what was written (at most a pipe's worth).
    QByteArray take()
    {
        if (m_saved < 0)
            return m_taken;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
        char buffer[4096];
        for (ssize_t n; (n = ::read(m_pipe[0], buffer, sizeof buffer)) > 0;)
            m_taken.append(buffer, n);
        ::close(m_pipe[0]);
        return m_taken;
    }

private:
    int m_pipe[2] = {-1, -1};
    int m_saved = -1;
    QByteArray m_taken;
};

} // namespace lumaport::test
