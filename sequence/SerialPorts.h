// The serial devices a user can name with --port, for `lumaport-cli ports`.
//
// On Linux: the /dev/serial/by-id links (stable names of USB adapters) with
// their targets, and the ttyUSB*, ttyACM* and ttyS* devices that exist and
// answer (a ttyS* answers when the kernel found a UART behind it); for USB
// adapters the vendor and product ids, product name and serial number from
// sysfs. On Windows: the COM ports the registry lists under SERIALCOMM.
//
// root stands for "/" (tests give a temporary directory that holds a made-up
// /dev and /sys).
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace lumaport::cli {

struct SerialPortEntry
{
    QString device;   // "/dev/ttyUSB0", "COM3"
    QString kind;     // "USB", "USB ACM", "UART", "" when unknown
    QStringList byId; // the /dev/serial/by-id links to it
    QString vendorId; // "0403"
    QString productId;
    QString manufacturer;
    QString product;
    QString serial;
};

std::vector<SerialPortEntry> listSerialPorts(const QString &root = QStringLiteral("/"));

// One entry as `ports` prints it: the device and what is known of it, then
// each by-id link on a line of its own.
QString describe(const SerialPortEntry &entry);

// The device --port name stands for: a /dev/serial/by-id name, or a unique
// prefix of one, gives that link; anything else stands as it is. error says
// why a prefix that fits several links was refused.
struct ResolvedPort
{
    QString name;
    QString error;
};
ResolvedPort resolvePortName(const QString &name, const QString &root = QStringLiteral("/"));

// Whether a --port name is a pattern (*, ? or [...]) rather than one port.
bool isPortPattern(const QString &name);

// A port of a station: the name it is shown by (the by-id name, or the
// device as given) and the device that is opened.
struct StationPort
{
    QString name;
    QString device;
    bool operator==(const StationPort &) const = default;
};

// The ports that --port names stand for now, in their order, each device
// once: a pattern without a / stands for every /dev/serial/by-id name it
// fits (on Windows every COM port), one with a / for every device path it
// fits, in name order; any other name for the port resolvePortName() gives,
// present or not. error says why a name was refused.
struct StationPorts
{
    std::vector<StationPort> ports;
    QString error;
};
StationPorts matchPorts(const QStringList &names, const QString &root = QStringLiteral("/"));

} // namespace lumaport::cli
