// The virtual chip's serial port: its end of the serial connection.
//
// Either a fresh pseudo-terminal pair, whose terminal end Lumaport opens as its
// port, or a device given by path (a real port, or one end of a null-modem
// pair). Both are set to the chip's settings, 9600 8N1 raw.
#pragma once

#include <QByteArray>

#include <chrono>
#include <memory>
#include <string>

namespace lumaport::sim {

class SimPort
{
public:
    // Creates a pseudo-terminal pair. path() names the terminal end. The port
    // keeps a descriptor of that end open itself: Lumaport opens and closes its
    // port around every action, and without a second holder each close would
    // hang up the port. Throws std::runtime_error ("openpt: <reason>") when the
    // system has no pseudo-terminal to give.
    static std::unique_ptr<SimPort> createPseudoTerminal();

    // Opens the device at path for reading and writing. Throws
    // std::runtime_error ("Could not open /dev/ttyS0: Permission denied").
    static std::unique_ptr<SimPort> openDevice(const std::string &path);

    ~SimPort();
    SimPort(const SimPort &) = delete;
    SimPort &operator=(const SimPort &) = delete;

    const std::string &path() const { return m_path; }
    // Non-blocking descriptor to poll() for input.
    int fd() const { return m_fd; }

    enum class ReadStatus
    {
        Data,
        Nothing,
        Gone
    };
    // The most readAvailable() takes in one go.
    static constexpr qsizetype kReadSize = 4096;
    // Appends what is waiting to into. Gone: the device failed or went away
    // (why says why). Safe on a thread of its own beside write().
    ReadStatus readAvailable(QByteArray &into, std::string &why) const;

    // Writes all of bytes, waiting while the port is full. False on failure.
    bool write(const QByteArray &bytes);

    const std::string &error() const { return m_error; }

    // True while a program holds the terminal end exclusively, as Lumaport
    // holds its port; always true for a device given by path, whose other end
    // cannot be seen.
    bool held() const;
    // Waits, at most timeout, until the bytes written so far have been read
    // from the terminal end; true when they have (always for a device).
    bool waitUntilRead(std::chrono::milliseconds timeout) const;

private:
    SimPort() = default;

    int m_fd = -1;   // what the chip reads and writes
    int m_hold = -1; // the terminal end kept open, pseudo-terminals only
    std::string m_path;
    std::string m_error;
};

} // namespace lumaport::sim
