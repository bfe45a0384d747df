// What the virtual chip says back.
//
// Only two commands get an answer, and the answer is the simulator's own line,
// not what a real chip of the series sends: enough for the received-data pane
// to show that the round trip works. Each answer ends in CR, which starts a new
// line in the pane.
#pragma once

#include "screen/SimEvent.h"

#include <QByteArray>

namespace lumaport::sim {

inline constexpr char kDeviceIdReply[] = "LUMAPORT-SIM virtual chip\r";
inline constexpr char kVersionReply[] = "LUMAPORT-SIM 0.1 (simulator)\r";

// The bytes to send back for command, or empty for a command that gets none.
QByteArray chipReplyTo(const CommandEvent &command);

} // namespace lumaport::sim
