// One readable line per event, as lumaport-sim prints and logs them.
#pragma once

#include "screen/SimEvent.h"

#include <QString>

namespace lumaport::sim {

// The event without its time, e.g.
//   command   Set Cursor Position x=3 y=3  [1B 53 03 03]
//   text      "Hello! "  [48 65 6C 6C 6F 21 20]
//   VIOLATION the two copies of the block number differ: 9 then 10 ...
QString describeEvent(const SimEvent &event);

// Bytes as upper-case hex pairs separated by spaces: "1B 43".
QString hexBytes(const QByteArray &bytes);

// Bytes as a quoted string: printable ASCII as itself, CR and LF as \r and \n,
// anything else as \xNN.
QString quotedBytes(const QByteArray &bytes);

} // namespace lumaport::sim
