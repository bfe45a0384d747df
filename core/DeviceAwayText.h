// How a device that went away and came back is told, in the same words by
// both faces: lumaport-cli's stderr lines and the marks the window's pane
// draws between the bytes.
#pragma once

#include <cstdint>
#include <string>

namespace lumaport {

// "device gone 12:03:01": the local time the device went away.
std::string deviceGoneText(std::int64_t msecsSinceEpoch);
// "back after 4.2 s": how long it was away, to a tenth of a second.
std::string deviceBackText(std::int64_t goneForMsecs);

// Said once when receiving waits for a device that goes away (reconnecting
// on) while the device is named by the system's own name, which a replug may
// give to another device; names the by-id link that follows this one, when
// one in byIdFolder does:
//   "/dev/ttyUSB0: a replug may come back as another device;
//    /dev/serial/by-id/usb-Maker_Chip_123-if00-port0 follows this one"
//   "/dev/ttyUSB0: a replug may come back as another device, and no
//    /dev/serial/by-id name follows this one"
// (each one line). Empty when device is a link (namedByLink()).
std::string replugWarningText(const std::string &device, const std::string &byIdFolder);

} // namespace lumaport
