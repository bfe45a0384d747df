/*
 * Gives the window plain functions over a single SerialLink. windowLink() ties that link to the
 * global PortHandle, and the other port functions forward to it, so they all act on the same open
 * port.
 */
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
        // A variable that is set but empty counts as unset.
        return std::string(value && *value ? value : fallback);
    };
#ifdef _WIN32
    // The operator's port names are the system's own device names here.
    constexpr const char *kCom1 = "COM1";
    constexpr const char *kCom2 = "COM2";
#else
    constexpr const char *kCom1 = "/dev/ttyS0";
    constexpr const char *kCom2 = "/dev/ttyS1";
#endif
    if (portName == "COM1")
        return fromEnv("LUMAPORT_COM1", kCom1);
    if (portName == "COM2")
        return fromEnv("LUMAPORT_COM2", kCom2);
    return portName;
}

SerialLink &windowLink()
{
    // Built on the first call and kept from then on. The lambdas read PortName and the probe each
    // time they are called, so a later change to either takes effect without rebuilding the link.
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
    // An empty function is allowed: the link's lambda tests for it before calling.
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
