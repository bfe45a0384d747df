#include "PortDevices.h"

#include <cstdlib>

namespace lumaport {

namespace {

#ifdef _WIN32
// The operator's port names are the system's own device names here.
constexpr const char *kCom1 = "COM1";
constexpr const char *kCom2 = "COM2";
#else
constexpr const char *kCom1 = "/dev/ttyS0";
constexpr const char *kCom2 = "/dev/ttyS1";
#endif

std::string fromEnvironment(const char *variable)
{
    const char *value = std::getenv(variable);
    return value ? std::string(value) : std::string();
}

} // namespace

PortDevices PortDevices::fromEnvironment()
{
    return {lumaport::fromEnvironment("LUMAPORT_COM1"), lumaport::fromEnvironment("LUMAPORT_COM2")};
}

PortDevices PortDevices::overriddenBy(const PortDevices &given) const
{
    return {given.com1.empty() ? com1 : given.com1, given.com2.empty() ? com2 : given.com2};
}

int comPortNumber(const std::string &portName)
{
    if (portName.size() != 4)
        return 0;
    auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    if (lower(portName[0]) != 'c' || lower(portName[1]) != 'o' || lower(portName[2]) != 'm')
        return 0;
    return portName[3] == '1' ? 1 : portName[3] == '2' ? 2 : 0;
}

std::string PortDevices::pathFor(const std::string &portName) const
{
    switch (comPortNumber(portName)) {
    case 1:
        return com1.empty() ? kCom1 : com1;
    case 2:
        return com2.empty() ? kCom2 : com2;
    default:
        return portName;
    }
}

std::string devicePathFor(const std::string &portName)
{
    return PortDevices::fromEnvironment().pathFor(portName);
}

} // namespace lumaport
