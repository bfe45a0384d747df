// A serial device opened exclusively and configured for the chip's line.
//
// This is the platform layer: SerialPort_posix.cpp implements it with termios,
// SerialPort_win32.cpp with the Win32 communications functions, each keeping
// its handles and the device's saved settings in a Platform of its own;
// SerialPort.cpp holds what both share. It reports failures as values and
// never talks to the operator; SerialLink.h turns them into the messages the
// operator sees.
//
// Threads: one thread may block in a read (the receiver's reader waits in
// waitForInput() and takes what came with readBytes()) while another writes,
// purges, aborts or closes. close() wakes the reader and a write that waits,
// and waits only until they have left the system call, so no descriptor is
// ever used after it was closed.
//
// The device is left as it was found: the terminal settings it had when it was
// opened are put back when it is closed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace lumaport {

namespace serialport {
class Deadline;
}

class SerialPort
{
public:
    // Which step of opening failed, as the operator is told it.
    enum class OpenStep
    {
        None,
        Open,
        GetSettings,
        SetSettings
    };

    struct OpenResult
    {
        std::shared_ptr<SerialPort> port; // null when the open failed
        OpenStep failedStep = OpenStep::None;
        std::string detail; // "open /dev/ttyS0: Device or resource busy"
    };

    // Opens path for reading and writing, exclusively (flock and TIOCEXCL; on
    // Windows no sharing), saves the device's settings, applies 9600 8N1 raw
    // with no flow control, then raises DTR and RTS. Never blocks: a device
    // that is not a terminal (a FIFO, /dev/null, a regular file) fails at
    // reading the settings.
    static OpenResult open(const std::string &path);

    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    enum class ReadStatus
    {
        Byte,       // one byte (readBytes: one or more) was read
        Aborted,    // abortRead() or close() woke the read
        Closed,     // the port was closed before the read began
        Failed,     // the device failed; see error()
        TimedOut,   // no byte within the timeout
        DeviceGone, // the device went away (unplugged, hung up); see error()
    };
    // Blocks until one byte arrives, the read is aborted or the device fails.
    // With a timeout (at least zero) it also returns TimedOut when no byte came
    // in that time. The tests read byte by byte with it; the reader does not.
    ReadStatus readByte(std::uint8_t &byte,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
    // The same, but takes every byte that has arrived by then, up to capacity,
    // in one system call; count says how many (Byte: at least one).
    ReadStatus readBytes(std::uint8_t *bytes, std::size_t capacity, std::size_t &count,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
    // Waits as readBytes() does but takes nothing: Byte says that bytes are
    // there to read (or that the read would fail). Where the system cannot
    // wait without reading (waitsWithoutReading() false: Windows), it says
    // Byte at once and the read waits.
    ReadStatus waitForInput(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
    static bool waitsWithoutReading();

    enum class WriteStatus
    {
        Written,    // every byte has left
        Failed,     // an error or the deadline, with the device still there
        DeviceGone, // the device went away (hang-up, EIO, ENXIO) or the port
                    // was closed: every further write fails the same way
        // The wait was ended from outside: interruptWrites() (the run is
        // ending), or close() from another thread. Part of the bytes may have
        // left.
        Interrupted,
    };
    // Writes all bytes and waits until they have left (drained), continuing
    // partial writes. The whole write, drain included, has writeDeadline(size)
    // to finish; past it the write has failed. A device that stops reading
    // holds it in that wait, which interruptWrites() and close() end at once.
    // See error() for why it failed.
    WriteStatus write(const std::uint8_t *data, std::size_t size);

    // Ends every write that waits, on every port, and refuses every write
    // from now on, with Interrupted: the run is ending (a stop signal). Safe
    // in a signal handler: an atomic and one write to a wake-up descriptor
    // (on Windows, an event). resumeWrites() undoes it, for the next run.
    static void interruptWrites();
    static void resumeWrites();
    static bool writesInterrupted();

    // The time a write of size bytes may take: what the bytes need at 9600
    // baud (10 bits a byte on the line) plus a margin of two seconds.
    static std::chrono::milliseconds writeDeadline(std::size_t size);

    void purgeOutput();
    void purgeInput();
    // Wakes a pending read or wait, which returns Aborted. An abort that finds no
    // read pending makes the next read return Aborted at once.
    void abortRead();
    // Closes the descriptor; idempotent. Afterwards every call fails fast.
    void close();

    bool isOpen() const { return !m_closed.load(); }
    // True for the terminal end of a pseudo-terminal, which has no wire: its
    // drain returns when the other end can read the bytes.
    bool isPseudoTerminal() const;
    const std::string &path() const { return m_path; }
    std::string error() const;
    // Why the last write failed: error() as that write left it, which a
    // reader failing on another thread meanwhile does not overwrite.
    std::string writeError() const;
    // Number of write() calls made on this port (each is one write action).
    int writeCalls() const { return m_writeCalls.load(); }

private:
    // The backend's handles and what the device had before open().
    struct Platform;
    // Deletes a Platform: defined by the backend, where Platform is complete.
    struct PlatformDeleter
    {
        void operator()(Platform *platform) const;
    };
    using PlatformPtr = std::unique_ptr<Platform, PlatformDeleter>;
    SerialPort(std::string path, PlatformPtr platform);
    // The end of a successful open: the port on path with the backend's handles.
    static OpenResult opened(std::string path, PlatformPtr platform);
    static OpenResult openFailed(OpenStep step, std::string detail);
    // Every system call on the device runs between enter() (false: the port
    // is closed) and leave().
    bool enter();
    void leave();
    void setError(std::string text);
    // setError() for a write: writeError() says it too.
    void setWriteError(std::string text);
    // readBytes() in the backend, once entered: waits until bytes come, the
    // deadline passes, an abort, or a failure, and ends with readEnded() or
    // readFailed(). With no capacity it only waits (waitForInput()).
    ReadStatus readEntered(std::uint8_t *bytes, std::size_t capacity, std::size_t &count,
                           const serialport::Deadline &deadline);
    // The ends of a read or a write that entered: leave, and say how it went.
    ReadStatus readEnded(ReadStatus status);
    // deviceGone: the error means the device went away, not that it failed.
    ReadStatus readFailed(std::string text, bool deviceGone = false);
    // Counts the write and enters; on a closed port sets the error and says no.
    bool enterWrite();
    WriteStatus writeFailed(std::string text, bool deviceGone);
    // The end of a write whose wait interruptWrites() or close() ended.
    WriteStatus writeInterrupted();
    // Whether a write that entered is to end now: interrupted, or closed.
    bool writeToEnd() const { return writesInterrupted() || m_closed.load(); }
    // close() in the backend: wake a reader that waits in the system, and,
    // once no thread is inside a system call, put back the device's settings
    // and let go of it.
    void wakeReader();
    // close() in the backend: wake a write that waits for the device.
    void wakeWriter();
    void release();
    // purgeOutput() and purgeInput() in the backend, on the entered device.
    enum class Buffer
    {
        Input,
        Output
    };
    void discard(Buffer buffer);

    std::string m_path;
    PlatformPtr m_platform;
    std::atomic<bool> m_closed{false};
    std::atomic<int> m_writeCalls{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_inUse = 0; // threads inside a system call on the device
    std::string m_error;
    std::string m_writeError;
};

} // namespace lumaport
