// The one serial port the window talks through.
//
// PortName says which port ("COM1" or "COM2"), PortHandle holds it while it is
// open. These are the window's serial link (SerialLink.h): OpenPort() opens and
// configures the port on demand and tells the operator itself when that fails.
// Every sending action runs:
//
//     OpenPort();  if (PortHandle.empty()) return;
//     purgeOutput();  writeToPort(...);  ...;  closeAfterUse();
//
// so that with the receiver idle the port is open only for one action, and with
// the receiver running it stays open and is shared with the reader thread.
// Messages go to the process-wide presenter (Messages.h). Everything here
// except PortHandle.get() belongs to the UI thread.
#pragma once

#include "SerialLink.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace lumaport {

// "COM1" or "COM2"; the main window sets it. Read by OpenPort() only.
extern std::string PortName;

// The open, configured port, or empty. Written by the UI thread only.
extern PortHandleCell PortHandle;

// The device behind a port name: $LUMAPORT_COM1 / $LUMAPORT_COM2 when set,
// else /dev/ttyS0 / /dev/ttyS1. Any other name is used as a path as it stands.
std::string devicePathFor(const std::string &portName);

// The window's link: PortHandle, the device of PortName, the process-wide
// presenter, and the receiver state the window gives it.
SerialLink &windowLink();

// Opens PortName unless a port is open already (then it does nothing, even if
// PortName changed). On failure it shows one "Problem" message and leaves
// PortHandle empty; callers test PortHandle.empty() afterwards.
void OpenPort();

// Closes the port and empties PortHandle. Wakes a reader blocked on it first.
void ClosePort();

// The receiver state that the close-after-use rule reads. The window installs
// it (its Start button is enabled exactly while the receiver is idle); without
// one the receiver counts as idle.
void setReceiverIdleProbe(std::function<bool()> probe);

// The close-after-use rule: closes the port if the receiver is idle.
void closeAfterUse();

// The purges, on the open port; they do nothing when no port is open.
void purgeOutput();      // discard untransmitted output
void purgeInput();       // discard unread input
void abortPendingRead(); // wake a blocked reader

// One synchronous write of size bytes to the open port. On failure (or with no
// port open) shows "Data not send" in the plain message dialog.
SerialPort::WriteStatus writeToPort(const std::uint8_t *data, std::size_t size);

} // namespace lumaport
