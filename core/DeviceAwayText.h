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

} // namespace lumaport
