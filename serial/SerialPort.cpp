// What every backend of SerialPort shares: the bookkeeping that lets close()
// wait for a thread inside a system call, the order of closing, how a failed
// open, read or write ends, the error text, and the write deadline (the
// backends' clock and drain wait are in SerialPortShared.h). The system
// calls, and the Platform that holds each backend's handles, are in
// SerialPort_posix.cpp and SerialPort_win32.cpp.
#include "SerialPort.h"

#include "SerialPortShared.h"

#include <utility>

namespace lumaport {

namespace serialport {
std::atomic<bool> g_writesInterrupted{false};
}

bool SerialPort::writesInterrupted()
{
    return serialport::g_writesInterrupted.load();
}

SerialPort::SerialPort(std::string path, PlatformPtr platform)
    : m_path(std::move(path)), m_platform(std::move(platform))
{
}

SerialPort::~SerialPort()
{
    close();
}

SerialPort::OpenResult SerialPort::opened(std::string path, PlatformPtr platform)
{
    OpenResult result;
    result.port.reset(new SerialPort(std::move(path), std::move(platform)));
    return result;
}

SerialPort::OpenResult SerialPort::openFailed(OpenStep step, std::string detail)
{
    OpenResult result;
    result.failedStep = step;
    result.detail = std::move(detail);
    return result;
}

bool SerialPort::enter()
{
    std::lock_guard lock(m_mutex);
    if (m_closed.load())
        return false;
    ++m_inUse;
    return true;
}

void SerialPort::leave()
{
    std::lock_guard lock(m_mutex);
    if (--m_inUse == 0)
        m_idle.notify_all();
}

void SerialPort::setError(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_error = std::move(text);
}

void SerialPort::setWriteError(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_writeError = text;
    m_error = std::move(text);
}

SerialPort::ReadStatus SerialPort::readEnded(ReadStatus status)
{
    leave();
    return status;
}

SerialPort::ReadStatus SerialPort::readFailed(std::string text, bool deviceGone)
{
    setError(std::move(text));
    return readEnded(deviceGone ? ReadStatus::DeviceGone : ReadStatus::Failed);
}

bool SerialPort::enterWrite()
{
    ++m_writeCalls;
    if (enter())
        return true;
    setWriteError("write " + m_path + ": the port is closed");
    return false;
}

SerialPort::WriteStatus SerialPort::writeFailed(std::string text, bool deviceGone)
{
    setWriteError(std::move(text));
    leave();
    return deviceGone ? WriteStatus::DeviceGone : WriteStatus::Failed;
}

SerialPort::WriteStatus SerialPort::writeInterrupted()
{
    setWriteError("write " + m_path +
                  (m_closed.load() ? ": the port was closed while the write waited"
                                   : ": interrupted, the run is ending"));
    leave();
    return WriteStatus::Interrupted;
}

void SerialPort::close()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed.load())
            return;
        m_closed.store(true);
    }
    // A reader blocked in the system, and a write waiting for the device,
    // wake up and leave; nobody new gets in.
    wakeReader();
    wakeWriter();
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_inUse == 0; });
    release();
}

void SerialPort::purgeOutput()
{
    if (enter()) {
        discard(Buffer::Output);
        leave();
    }
}

void SerialPort::purgeInput()
{
    if (enter()) {
        discard(Buffer::Input);
        leave();
    }
}

void SerialPort::abortRead()
{
    if (!m_closed.load())
        wakeReader();
}

std::string SerialPort::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::string SerialPort::writeError() const
{
    std::lock_guard lock(m_mutex);
    return m_writeError;
}

SerialPort::ReadStatus SerialPort::readBytes(std::uint8_t *bytes, std::size_t capacity,
                                             std::size_t &count, std::chrono::milliseconds timeout)
{
    count = 0;
    const serialport::Deadline deadline = serialport::Deadline::in(timeout);
    if (!enter())
        return ReadStatus::Closed;
    return readEntered(bytes, capacity, count, deadline);
}

SerialPort::ReadStatus SerialPort::waitForInput(std::chrono::milliseconds timeout)
{
    std::size_t count = 0;
    return readBytes(nullptr, 0, count, timeout);
}

SerialPort::ReadStatus SerialPort::readByte(std::uint8_t &byte, std::chrono::milliseconds timeout)
{
    std::size_t count = 0;
    return readBytes(&byte, 1, count, timeout);
}

std::chrono::milliseconds SerialPort::writeDeadline(std::size_t size)
{
    // 10 bits a byte (start, 8 data, stop) at 9600 baud: 960 bytes a second.
    const auto onTheLine = std::chrono::milliseconds((size * 1000 + 959) / 960);
    return onTheLine + std::chrono::seconds(2);
}

} // namespace lumaport
