/*
 * Words the notices about a device that goes away while receiving: when it went, how long it was
 * gone, and whether a replug may bring it back under another name.
 */
#include "DeviceAwayText.h"

#include "serial/PortDevices.h"

#include <QDateTime>

namespace lumaport {

// The time is local and on the 24-hour clock.
std::string deviceGoneText(std::int64_t msecsSinceEpoch)
{
    return "device gone " + QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch)
                                .toString(QStringLiteral("HH:mm:ss"))
                                .toStdString();
}

// A negative span counts as 0; 1234 ms gives "back after 1.2 s".
std::string deviceBackText(std::int64_t goneForMsecs)
{
    // QString::number, not printf: the point stays a point in every locale.
    const double seconds = double(goneForMsecs < 0 ? 0 : goneForMsecs) / 1000.0;
    return "back after " + QString::number(seconds, 'f', 1).toStdString() + " s";
}

// Returns an empty text, meaning no warning, for an empty path or one that is already a link.
// Otherwise it offers the stable names found in byIdFolder, joined with " or ".
std::string replugWarningText(const std::string &device, const std::string &byIdFolder)
{
    if (device.empty() || namedByLink(device))
        return {};
    const std::string risk = device + ": a replug may come back as another device";
    const std::vector<std::string> names = byIdNamesFor(device, byIdFolder);
    if (names.empty())
        return risk + ", and no " + byIdFolder + " name follows this one";
    std::string joined;
    for (const std::string &name : names)
        joined += (joined.empty() ? "" : " or ") + name;
    return risk + "; " + joined + " follows this one";
}

} // namespace lumaport
