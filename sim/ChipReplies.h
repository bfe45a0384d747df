// What the virtual chip says back.
//
// Only two commands get an answer, and the answer is the simulator's own line,
// not what a real chip of the series sends: enough for the received-data pane
// to show that the round trip works. Each answer ends in CR, which starts a new
// line in the pane. Get Device ID answers an id, the simulator's own or a
// board's serial number (--serial), and the line end: nothing before the id.
#pragma once

#include "screen/SimEvent.h"

#include <QByteArray>

namespace lumaport::sim {

inline constexpr char kDeviceId[] = "LUMAPORT-SIM virtual chip";
inline constexpr char kDeviceIdReply[] = "LUMAPORT-SIM virtual chip\r"; // kDeviceId's reply
inline constexpr char kVersionReply[] = "LUMAPORT-SIM 0.1 (simulator)\r";

// Get Device ID's reply: deviceId and the line end.
QByteArray deviceIdReply(const QByteArray &deviceId);

// The bytes to send back for command, or empty for a command that gets none;
// deviceId is what Get Device ID answers before the line end, versionReply
// what Show version info answers, line end and all.
QByteArray chipReplyTo(const CommandEvent &command, const QByteArray &deviceId = kDeviceId,
                       const QByteArray &versionReply = kVersionReply);

} // namespace lumaport::sim
