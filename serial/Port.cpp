#include "Port.h"

#include <cstdlib>
#include <utility>

namespace lumaport {

std::string PortName;
PortHandleCell PortHandle;

namespace {
std::function<bool()> g_receiverIdleProbe;
} // namespace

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

SerialLink &windowLink()
{
    static SerialLink link(
        PortHandle,
        LinkSetup{
            .devicePath = [] { return devicePathFor(PortName); },
            .messages = &processPresenter(),
            .receiverIdle = [] { return !g_receiverIdleProbe || g_receiverIdleProbe(); },
        });
    return link;
}

void OpenPort()
{
    windowLink().open();
}

void ClosePort()
{
    windowLink().close();
}

void setReceiverIdleProbe(std::function<bool()> probe)
{
    g_receiverIdleProbe = std::move(probe);
}

void closeAfterUse()
{
    windowLink().closeAfterUse();
}

void purgeOutput()
{
    windowLink().purgeOutput();
}

void purgeInput()
{
    windowLink().purgeInput();
}

void abortPendingRead()
{
    windowLink().abortPendingRead();
}

SerialPort::WriteStatus writeToPort(const std::uint8_t *data, std::size_t size)
{
    return windowLink().write(data, size);
}

} // namespace lumaport
