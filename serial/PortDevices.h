// Which device stands behind the port names "COM1" and "COM2".
//
// The window's selector offers COM1 and COM2; lumaport-cli takes them too, or
// a device path. The devices behind the two names are fixed when a session is
// made: from the command line (--com1, --com2), else from the environment
// ($LUMAPORT_COM1, $LUMAPORT_COM2), else the system's first two serial ports.
#pragma once

#include <string>
#include <vector>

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

// Where the system keeps a name for each USB serial adapter made from its
// maker, model and serial number: a link that follows the adapter wherever
// it is plugged in again.
inline constexpr const char *kByIdFolder = "/dev/serial/by-id";

// The links in byIdFolder that lead to the same device as path (followed
// through its own links), sorted; none when there are none or there is no
// such folder (Windows).
std::vector<std::string> byIdNamesFor(const std::string &path,
                                      const std::string &byIdFolder = kByIdFolder);

// Whether path is a link (a /dev/serial/by-id name, or one a udev rule
// keeps), which follows its device when it is plugged in again, rather than
// the system's own name (/dev/ttyUSB0), which a replug may give to another
// device. False on Windows, whose COM names stay with the port.
bool namedByLink(const std::string &path);

} // namespace lumaport
