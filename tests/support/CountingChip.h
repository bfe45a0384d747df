// The chip flooding its line: it counts 'a' to 'z' and a carriage return,
// over and over, as fast as the line takes it, on a thread of its own from
// construction until the object goes. A test that receives it checks that no
// byte was lost or doubled with after().
#pragma once

#include <QByteArray>
#include <QThread>

#include <unistd.h>

#include <atomic>
#include <thread>

namespace lumaport::test {

class CountingChip
{
public:
    // Writes to masterFd, the chip's side of the line (PtyPair::masterFd()).
    explicit CountingChip(int masterFd) : m_thread([this, masterFd] { flood(masterFd); }) {}
    ~CountingChip()
    {
        m_flooding = false;
        m_thread.join();
    }
    CountingChip(const CountingChip &) = delete;
    CountingChip &operator=(const CountingChip &) = delete;

    // The byte the count sends after byte.
    static char after(char byte)
    {
        return byte == 'z' ? '\r' : byte == '\r' ? 'a' : char(byte + 1);
    }

private:
    void flood(int masterFd)
    {
        char next = 'a';
        while (m_flooding.load()) {
            QByteArray chunk;
            for (int i = 0; i < 64; ++i) {
                chunk += next;
                next = after(next);
            }
            qsizetype done = 0;
            while (done < chunk.size() && m_flooding.load()) {
                const ssize_t n =
                    ::write(masterFd, chunk.constData() + done, size_t(chunk.size() - done));
                if (n > 0)
                    done += n;
                else
                    QThread::usleep(200);
            }
        }
    }

    std::atomic<bool> m_flooding{true};
    std::thread m_thread;
};

} // namespace lumaport::test
