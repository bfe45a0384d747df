// A pseudo-terminal pair that plays the chip's side of the serial line.
//
// Lumaport opens slavePath() as its port; the test reads and writes the master.
// The test keeps its own slave descriptor open (unless asked not to) so that
// Lumaport closing its port does not hang up the line between actions. The
// benchmarks use it too, as the chip's line for the window or a pane.
#pragma once

#include <QByteArray>
#include <string>
#include <termios.h>

namespace lumaport::test {

class PtyPair
{
public:
    enum class SlaveHold
    {
        Keep,
        Release
    };
    explicit PtyPair(SlaveHold hold = SlaveHold::Keep);
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    const std::string &slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }
    // The test's own descriptor of the port's side, or -1 once released.
    int slaveFd() const { return m_slave; }

    // Reads what the master has until nothing more arrives for quietMs.
    QByteArray readAvailable(int quietMs = 100);
    // Reads until n bytes arrived or timeoutMs passed; returns what came.
    QByteArray readExactly(qsizetype n, int timeoutMs = 5000);
    void write(const QByteArray &bytes);
    // The bytes written towards the port that arrived there and wait to be
    // read (for QTRY_*: a write reaches the port's side a moment later).
    // Needs the test's own slave descriptor; -1 without it.
    qsizetype waitingAtPort() const;
    // Fills the line towards the chip until it takes no more, as a chip that
    // stopped reading leaves it: Lumaport's writes then wait. Returns the bytes
    // it took. Needs the test's own slave descriptor.
    qsizetype fillTowardsChip();
    // The chip's side goes away: the slave sees a hang-up.
    void closeMaster();
    void releaseSlave();

    // The line settings the port has now (termios lives with the terminal, so
    // this shows what Lumaport configured even after it closed the port).
    termios slaveSettings() const;
    void setSlaveSettings(const termios &settings);

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

// Writes every byte to fd, waiting while it takes no more (a non-blocking
// descriptor included). False, with errno set, when a write failed.
bool writeAll(int fd, const char *data, qsizetype size);

// Every field a terminal reports, speeds included, is the same in a and b.
bool sameTerminalSettings(const termios &a, const termios &b);

} // namespace lumaport::test
