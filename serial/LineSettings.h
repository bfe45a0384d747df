// The chip's line settings as a termios structure, without touching a device.
#pragma once

#include <termios.h>

namespace lumaport {

// Turns settings (as the driver reported them) into the chip's line: 9600 baud,
// 8 data bits, no parity, one stop bit, raw bytes both ways, receiver on, no
// hardware or software flow control, modem status lines ignored (so a port with
// nothing attached never blocks) and DTR left alone on close. Fields that do not
// matter for the line keep their values.
void applyChipLineSettings(termios &settings);

// True when settings carry the chip's line as applyChipLineSettings() set it:
// used to check what the driver actually took.
bool hasChipLineSettings(const termios &settings);

} // namespace lumaport
