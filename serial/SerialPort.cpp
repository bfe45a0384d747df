// What every backend of SerialPort shares: the bookkeeping that lets close()
// wait for a thread inside a system call, the order of closing, the error
// text, and the write deadline. The system calls, and the Platform that holds
// each backend's handles, are in SerialPort_posix.cpp and SerialPort_win32.cpp.
#include "SerialPort.h"

namespace lumaport {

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

void SerialPort::close()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed.load())
            return;
        m_closed.store(true);
    }
    // A reader blocked in the system wakes up and leaves; nobody new gets in.
    wakeReader();
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_inUse == 0; });
    release();
}

std::string SerialPort::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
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
