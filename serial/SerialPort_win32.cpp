// SerialPort on Windows communications devices (COM1, COM2, \\.\COM10, ...).
//
// The handle is opened for overlapped I/O so that a blocked read can be
// abandoned at once: the reader waits on its read's event and on an abort
// event together, and cancels its own read (CancelIoEx) when the abort wins.
// Writes are overlapped too and waited for within the write's deadline; a
// write that misses it is cancelled.
//
// A read asks the driver for no more bytes than it already holds (one when it
// holds none). The driver's timeouts are set so that a read ends as soon as a
// byte is in, but that is a rule of Windows' own serial driver which not every
// driver keeps: Wine's, for one, ends a read only when its buffer is full, so
// a read with room for more than has arrived waited until the next bytes came.
#include "SerialPort.h"

#include "SerialPortShared.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>

namespace lumaport {

namespace {

using serialport::Deadline;

// A read with no byte ends after this long and is issued again; the caller's
// own timeout and aborts are handled by the wait, not by the driver.
constexpr DWORD kReadSliceMs = 1000;

// What one wait for the system may take: INFINITE with no deadline.
DWORD waitMs(const Deadline &deadline)
{
    return deadline.none() ? INFINITE : DWORD(deadline.waitMs());
}

// Errors that mean the device is no longer there: an unplugged USB adapter
// answers with access denied or "bad command", a removed device with its own
// codes.
bool meansDeviceGone(DWORD err)
{
    return err == ERROR_ACCESS_DENIED || err == ERROR_BAD_COMMAND || err == ERROR_DEVICE_REMOVED ||
           err == ERROR_DEVICE_NOT_CONNECTED || err == ERROR_FILE_NOT_FOUND ||
           err == ERROR_INVALID_HANDLE || err == ERROR_GEN_FAILURE || err == ERROR_NOT_READY;
}

std::string systemText(DWORD err)
{
    char *buffer = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, err, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&buffer),
        0, nullptr);
    std::string text = length && buffer ? std::string(buffer, length) : std::string();
    if (buffer)
        ::LocalFree(buffer);
    // The system's texts end in ".\r\n"; the messages built here follow the
    // form "open COM1: reason", without the full stop.
    while (!text.empty() &&
           (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(err) : text;
}

std::string errorText(const std::string &what, const std::string &path, DWORD err)
{
    return what + " " + path + ": " + systemText(err);
}

// "COM1" and other bare device names are opened in the device namespace,
// which COM10 and above need; a path that already names one is kept.
std::string deviceName(const std::string &path)
{
    if (path.find_first_of("\\/:") != std::string::npos)
        return path;
    return "\\\\.\\" + path;
}

void applyChipLineState(DCB &dcb)
{
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    // No flow control of any kind; DTR and RTS are raised by hand afterwards.
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
}

bool hasChipLineState(const DCB &dcb)
{
    return dcb.BaudRate == CBR_9600 && dcb.ByteSize == 8 && dcb.Parity == NOPARITY &&
           dcb.StopBits == ONESTOPBIT && !dcb.fOutxCtsFlow && !dcb.fOutxDsrFlow && !dcb.fOutX &&
           !dcb.fInX;
}

// A read returns as soon as one byte is there (or with what has already
// arrived), or with nothing after kReadSliceMs; so Windows' own driver, at
// least (see readBytes()). Writes have no driver timeout: the write's own
// deadline bounds them.
COMMTIMEOUTS chipTimeouts()
{
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = kReadSliceMs;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = 0;
    return t;
}

// Cancels the operation behind ov and waits until the driver has let go of
// it (its buffer and OVERLAPPED must outlive it). Returns what it had
// transferred by then.
DWORD cancelAndCollect(HANDLE device, OVERLAPPED &ov)
{
    ::CancelIoEx(device, &ov);
    DWORD done = 0;
    ::GetOverlappedResult(device, &ov, &done, TRUE);
    return done;
}

// How many received bytes the driver holds; 0 when it cannot say.
DWORD bytesWaiting(HANDLE device)
{
    COMSTAT status{};
    DWORD errors = 0;
    return ::ClearCommError(device, &errors, &status) ? status.cbInQue : 0;
}

void closeIfSet(HANDLE &handle)
{
    if (handle && handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    handle = nullptr;
}

// Set from interruptWrites() until resumeWrites(): every write that waits
// for a device waits on it too. Made before main(), so that the console
// handler finds it.
const HANDLE g_writeStop = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);

} // namespace

void SerialPort::interruptWrites()
{
    serialport::g_writesInterrupted.store(true);
    if (g_writeStop)
        ::SetEvent(g_writeStop);
}

void SerialPort::resumeWrites()
{
    serialport::g_writesInterrupted.store(false);
    if (g_writeStop)
        ::ResetEvent(g_writeStop);
}

struct SerialPort::Platform
{
    HANDLE device = INVALID_HANDLE_VALUE;
    HANDLE abortEvent = nullptr;  // auto-reset: one abort ends one read
    HANDLE readEvent = nullptr;   // manual-reset, for the read's OVERLAPPED
    HANDLE writeEvent = nullptr;  // manual-reset, for the write's OVERLAPPED
    HANDLE closedEvent = nullptr; // manual-reset, set by close() for a write
    // What the device had when it was opened.
    DCB state{};
    COMMTIMEOUTS timeouts{};

    ~Platform()
    {
        closeIfSet(abortEvent);
        closeIfSet(readEvent);
        closeIfSet(writeEvent);
        closeIfSet(closedEvent);
    }
};

void SerialPort::PlatformDeleter::operator()(Platform *platform) const
{
    delete platform;
}

SerialPort::OpenResult SerialPort::open(const std::string &path)
{
    // Share mode 0: exclusive, a port another program holds is refused
    // (access denied). Overlapped, so that reads can be abandoned.
    HANDLE device = ::CreateFileA(deviceName(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE)
        return openFailed(OpenStep::Open, errorText("open", path, ::GetLastError()));
    PlatformPtr platform(new Platform);
    auto fail = [&](OpenStep step, std::string detail) {
        ::CloseHandle(device);
        return openFailed(step, std::move(detail));
    };

    // A file or another device that is not a communications port fails here.
    platform->state.DCBlength = sizeof(DCB);
    if (!::GetCommState(device, &platform->state) ||
        !::GetCommTimeouts(device, &platform->timeouts))
        return fail(OpenStep::GetSettings, errorText("read settings of", path, ::GetLastError()));

    DCB state = platform->state;
    applyChipLineState(state);
    COMMTIMEOUTS timeouts = chipTimeouts();
    DCB applied{};
    applied.DCBlength = sizeof(DCB);
    ::SetLastError(ERROR_SUCCESS);
    if (!::SetCommState(device, &state) || !::SetCommTimeouts(device, &timeouts) ||
        !::GetCommState(device, &applied) || !hasChipLineState(applied)) {
        DWORD err = ::GetLastError();
        ::SetCommState(device, &platform->state);
        ::SetCommTimeouts(device, &platform->timeouts);
        return fail(OpenStep::SetSettings,
                    errorText("configure", path, err ? err : ERROR_INVALID_PARAMETER));
    }

    // DTR, then RTS. A port without modem lines may refuse: nothing to raise.
    ::EscapeCommFunction(device, SETDTR);
    ::EscapeCommFunction(device, SETRTS);

    platform->abortEvent = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    platform->readEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    platform->writeEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    platform->closedEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!platform->abortEvent || !platform->readEvent || !platform->writeEvent ||
        !platform->closedEvent) {
        DWORD err = ::GetLastError();
        ::SetCommState(device, &platform->state);
        ::SetCommTimeouts(device, &platform->timeouts);
        return fail(OpenStep::Open, errorText("open", path, err));
    }
    platform->device = device;
    return opened(path, std::move(platform));
}

bool SerialPort::waitsWithoutReading()
{
    return false;
}

SerialPort::ReadStatus SerialPort::readEntered(std::uint8_t *bytes, std::size_t capacity,
                                               std::size_t &count, const Deadline &deadline)
{
    const HANDLE device = m_platform->device;
    const HANDLE abortEvent = m_platform->abortEvent;
    // A read cannot wait here without taking what comes: the read that
    // follows does the waiting.
    if (capacity == 0)
        return readEnded(::WaitForSingleObject(abortEvent, 0) == WAIT_OBJECT_0 ? ReadStatus::Aborted
                                                                               : ReadStatus::Byte);
    const DWORD room = DWORD(std::min<std::size_t>(capacity, 65536));
    for (;;) {
        // An abort that came while no read was pending ends this one at once.
        if (::WaitForSingleObject(abortEvent, 0) == WAIT_OBJECT_0)
            return readEnded(ReadStatus::Aborted);
        // What has arrived, all of it (up to the room there is), or else the
        // first byte to come: a read that asks for more than that is one the
        // driver may hold until its buffer is full.
        const DWORD waiting = bytesWaiting(device);
        const DWORD want = waiting == 0 ? 1 : std::min(waiting, room);
        OVERLAPPED ov{};
        ov.hEvent = m_platform->readEvent;
        ::ResetEvent(ov.hEvent);
        DWORD done = 0;
        if (!::ReadFile(device, bytes, want, nullptr, &ov)) {
            const DWORD err = ::GetLastError();
            if (err != ERROR_IO_PENDING)
                return readFailed(errorText("read", m_path, err),
                                  meansDeviceGone(err) || err == ERROR_BROKEN_PIPE);
            // The read first: bytes it already took are not thrown away, and
            // the abort stays signalled for the next read.
            const HANDLE events[2] = {ov.hEvent, abortEvent};
            const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, waitMs(deadline));
            if (woke != WAIT_OBJECT_0) {
                const DWORD waitError = woke == WAIT_FAILED ? ::GetLastError() : 0;
                done = cancelAndCollect(device, ov);
                if (waitError && done == 0)
                    return readFailed(errorText("wait for", m_path, waitError));
                if (done > 0) {
                    if (woke == WAIT_OBJECT_0 + 1)
                        ::SetEvent(abortEvent);
                    count = done;
                    return readEnded(ReadStatus::Byte);
                }
                return readEnded(woke == WAIT_OBJECT_0 + 1 ? ReadStatus::Aborted
                                                           : ReadStatus::TimedOut);
            }
        }
        if (!::GetOverlappedResult(device, &ov, &done, FALSE)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_OPERATION_ABORTED && m_closed.load())
                return readEnded(ReadStatus::Aborted);
            // A removed adapter's driver aborts the read it had pending; a
            // line whose other end hung up reads as a broken pipe.
            const bool gone =
                meansDeviceGone(err) || err == ERROR_OPERATION_ABORTED || err == ERROR_BROKEN_PIPE;
            return readFailed(errorText("read", m_path, err), gone);
        }
        if (done > 0) {
            count = done;
            return readEnded(ReadStatus::Byte);
        }
        // The read's slice ended with nothing: go round again unless the
        // caller's time is up.
        if (deadline.passed())
            return readEnded(ReadStatus::TimedOut);
    }
}

SerialPort::WriteStatus SerialPort::write(const std::uint8_t *data, std::size_t size)
{
    if (!enterWrite())
        return WriteStatus::DeviceGone;
    if (writeToEnd())
        return writeInterrupted();
    auto failWith = [&](DWORD err) {
        return writeFailed(errorText("write", m_path, err),
                           meansDeviceGone(err) ||
                               (err == ERROR_OPERATION_ABORTED && m_closed.load()));
    };
    const HANDLE device = m_platform->device;
    const Deadline deadline = Deadline::in(writeDeadline(size));
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED ov{};
        ov.hEvent = m_platform->writeEvent;
        ::ResetEvent(ov.hEvent);
        const DWORD chunk = DWORD(std::min<std::size_t>(size - done, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(device, data + done, chunk, nullptr, &ov)) {
            const DWORD err = ::GetLastError();
            if (err != ERROR_IO_PENDING)
                return failWith(err);
            // A device that stops reading holds the write here: the end of
            // the run and close() wake it, as a reader's wait is woken.
            const HANDLE events[3] = {ov.hEvent, m_platform->closedEvent, g_writeStop};
            const DWORD woke =
                ::WaitForMultipleObjects(g_writeStop ? 3 : 2, events, FALSE, waitMs(deadline));
            if (woke != WAIT_OBJECT_0) {
                cancelAndCollect(device, ov);
                if (writeToEnd())
                    return writeInterrupted();
                return failWith(ERROR_TIMEOUT);
            }
        }
        if (!::GetOverlappedResult(device, &ov, &written, FALSE))
            return failWith(::GetLastError());
        done += written;
        if (written == 0 && deadline.passed())
            return failWith(ERROR_TIMEOUT);
    }
    // Return only once the bytes have left, so that a pause after a write is a
    // real silence on the line. FlushFileBuffers() has no deadline, so wait
    // for the driver's output queue to empty first, within the write's
    // deadline; the flush then only waits for the transmitter itself.
    const serialport::Drain drained = serialport::waitForEmptyOutput(
        deadline,
        [device] {
            COMSTAT status{};
            DWORD errors = 0;
            return ::ClearCommError(device, &errors, &status) && status.cbOutQue > 0;
        },
        [this] { return writeToEnd(); });
    if (drained == serialport::Drain::Interrupted)
        return writeInterrupted();
    if (drained == serialport::Drain::TimedOut)
        return failWith(ERROR_TIMEOUT);
    if (!::FlushFileBuffers(device))
        return failWith(::GetLastError());
    leave();
    return WriteStatus::Written;
}

bool SerialPort::isPseudoTerminal() const
{
    return false;
}

void SerialPort::discard(Buffer buffer)
{
    ::PurgeComm(m_platform->device, buffer == Buffer::Input ? PURGE_RXCLEAR : PURGE_TXCLEAR);
}

void SerialPort::wakeReader()
{
    // The reader cancels its own read when it sees the event: CancelIoEx on
    // its OVERLAPPED touches nothing but that read.
    ::SetEvent(m_platform->abortEvent);
}

void SerialPort::wakeWriter()
{
    ::SetEvent(m_platform->closedEvent);
}

void SerialPort::release()
{
    // Put back what the device had, for the next program that opens it.
    ::SetCommState(m_platform->device, &m_platform->state);
    ::SetCommTimeouts(m_platform->device, &m_platform->timeouts);
    ::CloseHandle(m_platform->device);
    m_platform->device = INVALID_HANDLE_VALUE;
    ::ResetEvent(m_platform->abortEvent);
}

} // namespace lumaport
