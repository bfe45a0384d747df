// Which device stands behind the port names "COM1" and "COM2".
//
// The window's selector offers COM1 and COM2; lumaport-cli takes them too, or
// a device path. The devices behind the two names are fixed when a session is
// made: from the command line (--com1, --com2), else from the environment
// ($LUMAPORT_COM1, $LUMAPORT_COM2), else the system's first two serial ports.
#pragma once

#include <string>

namespace lumaport {

struct PortDevices
{
    std::string com1; // empty: the default
    std::string com2;

    // $LUMAPORT_COM1 and $LUMAPORT_COM2, read now; unset or empty leave the
    // defaults.
    static PortDevices fromEnvironment();
    // These, with the ones given (non-empty) taking precedence.
    PortDevices overriddenBy(const PortDevices &given) const;

    // The device behind portName. "COM1" and "COM2", in any case, are the two
    // devices (by default /dev/ttyS0 and /dev/ttyS1; COM1 and COM2 themselves
    // on Windows); any other name is a device path as it stands.
    std::string pathFor(const std::string &portName) const;
};

// The device behind portName as the environment names it now.
std::string devicePathFor(const std::string &portName);

// "COM1" or "COM2" in any case: the number, else 0.
int comPortNumber(const std::string &portName);

} // namespace lumaport
