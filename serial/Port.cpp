#include "Port.h"

#include "Messages.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace lumaport {

std::string PortName;
PortHandleCell PortHandle;

namespace {
std::function<bool()> g_receiverIdleProbe;
}

std::shared_ptr<SerialPort> PortHandleCell::get() const
{
    std::lock_guard lock(m_mutex);
    return m_port;
}

void PortHandleCell::set(std::shared_ptr<SerialPort> port)
{
    std::lock_guard lock(m_mutex);
    m_port = std::move(port);
}

std::shared_ptr<SerialPort> PortHandleCell::take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_port, nullptr);
}

std::string devicePathFor(const std::string &portName)
{
    auto fromEnv = [](const char *variable, const char *fallback) {
        const char *value = std::getenv(variable);
        return std::string(value && *value ? value : fallback);
    };
    if (portName == "COM1")
        return fromEnv("LUMAPORT_COM1", "/dev/ttyS0");
    if (portName == "COM2")
        return fromEnv("LUMAPORT_COM2", "/dev/ttyS1");
    return portName;
}

void OpenPort()
{
    if (!PortHandle.empty())
        return;
    auto result = SerialPort::open(devicePathFor(PortName));
    if (result.port) {
        PortHandle.set(std::move(result.port));
        return;
    }
    // The operator gets the fixed wording; the system's reason goes to stderr
    // for whoever started the program from a terminal.
    std::fprintf(stderr, "lumaport: %s\n", result.detail.c_str());
    switch (result.failedStep) {
    case SerialPort::OpenStep::GetSettings:
        showApplicationMessage("COM parameters not obtained.", "Problem");
        break;
    case SerialPort::OpenStep::SetSettings:
        showApplicationMessage("COM parameters not set.", "Problem");
        break;
    default:
        showApplicationMessage("COM port is busy or absent.\n\rTry other port.", "Problem");
        break;
    }
}

void ClosePort()
{
    if (auto port = PortHandle.take())
        port->close();
}

void setReceiverIdleProbe(std::function<bool()> probe)
{
    g_receiverIdleProbe = std::move(probe);
}

bool receiverIdle()
{
    return !g_receiverIdleProbe || g_receiverIdleProbe();
}

void closeAfterUse()
{
    if (receiverIdle())
        ClosePort();
}

void purgeOutput()
{
    if (auto port = PortHandle.get())
        port->purgeOutput();
}

void purgeInput()
{
    if (auto port = PortHandle.get())
        port->purgeInput();
}

void abortPendingRead()
{
    if (auto port = PortHandle.get())
        port->abortRead();
}

bool writeToPort(const std::uint8_t *data, std::size_t size)
{
    auto port = PortHandle.get();
    if (port && port->write(data, size))
        return true;
    if (port)
        std::fprintf(stderr, "lumaport: %s\n", port->error().c_str());
    showPlainMessage("Data not send");
    return false;
}

} // namespace lumaport
