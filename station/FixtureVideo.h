// Which picture source a fixture's board is checked with: run's --video.
//
// On a run of one port, --video DESC is its source. On a station each
// fixture has its own grabber, paired with it by the port's name:
// --video PORT=DESC, repeated, where PORT is the port as --port gives it or
// as the station shows it (its /dev/serial/by-id name), or its device. The
// by-id name is the pairing's anchor because it is the fixture's stable
// name: it stays with the USB adapter whatever ttyUSB number the kernel
// gives it, as the grabber's /dev/v4l/by-id name stays with the grabber, so
// a pairing written once holds across reboots and replugs. A station's
// settings file pairs them the same way, in a [video] section:
//
//     [video]
//     usb-FTDI_FT232R_A10K1234-if00-port0 = "v4l2src device=/dev/v4l/by-id/usb-...-video-index0"
//
// A GStreamer description never starts with NAME=, an element comes first,
// so the text before the first = is taken as a port only when it has no
// space and no "!".
#pragma once

#include "sequence/SerialPorts.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace lumaport::cli {

struct VideoPairing
{
    QString port;        // empty: the run's one port
    QString description; // a GStreamer source description

    bool operator==(const VideoPairing &) const = default;
};

// Reads --video's values. Throws UsageError for an empty description, a
// port paired twice, a description FrameSource::checkDescription() refuses
// (its message), or, on the Windows build, any (not in this build).
std::vector<VideoPairing> readVideoOptions(const QStringList &values);

// The description for port (its name, its device or its by-id name);
// empty when none is paired with it. A pairing without a port is the only
// port's.
QString videoFor(const std::vector<VideoPairing> &pairings, const StationPort &port);

} // namespace lumaport::cli
