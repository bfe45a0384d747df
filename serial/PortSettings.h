// The settings of the chip's serial port as a termios structure, without
// touching a device. ("Line" in Lumaport is the production line, line/.)
#pragma once

#include <termios.h>

namespace lumaport {

// Turns settings (as the driver reported them) into the chip's: 9600 baud,
// 8 data bits, no parity, one stop bit, raw bytes both ways, receiver on, no
// hardware or software flow control, modem status lines ignored (so a port with
// nothing attached never blocks) and DTR left alone on close. Fields that do not
// matter for the port keep their values.
void applyChipPortSettings(termios &settings);

// True when settings carry the chip's as applyChipPortSettings() set them:
// used to check what the driver actually took.
bool hasChipPortSettings(const termios &settings);

} // namespace lumaport
