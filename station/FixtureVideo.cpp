// The fixtures' picture sources.
#include "FixtureVideo.h"

#include "LineRecords.h"
#include "program/ProgramOptions.h"
#include "video/FrameSource.h"

#include <QFileInfo>

namespace lumaport::cli {

// Values are checked in the order given and the first bad one throws, so a returned list has no
// empty description and no port name twice.
std::vector<VideoPairing> readVideoOptions(const QStringList &values)
{
    std::vector<VideoPairing> pairings;
    if (!values.isEmpty() && !video::videoCaptureAvailable())
        throw UsageError("--video: " + video::videoNotInThisBuild().toStdString());
    for (const QString &value : values) {
        VideoPairing pairing;
        const qsizetype equals = value.indexOf(u'=');
        const QString before = value.left(equals);
        // Without an = the index is -1 and before is the whole text, hence the test for more than
        // 0. "ttyUSB0=v4l2src device=/dev/video0" splits at its first =, while "v4l2src
        // device=/dev/video0" has a space before it and stays whole.
        if (equals > 0 && !before.contains(u' ') && !before.contains(u'!') &&
            !before.contains(u'\t')) {
            pairing.port = before;
            pairing.description = value.mid(equals + 1).trimmed();
        } else {
            pairing.description = value.trimmed();
        }
        if (pairing.description.isEmpty())
            throw UsageError("--video \"" + value.toStdString() +
                             "\": no source description (a GStreamer pipeline such as "
                             "'v4l2src device=/dev/video0')");
        // The new pairing is not in the list yet, so it cannot match itself; two values without a
        // port match by their empty names.
        for (const VideoPairing &earlier : pairings)
            if (earlier.port == pairing.port)
                throw UsageError(pairing.port.isEmpty()
                                     ? std::string("--video given twice: a run on one port takes "
                                                   "one, a station PORT=DESC for each fixture")
                                     : "--video: " + pairing.port.toStdString() +
                                           " is paired twice");
        if (const QString why = video::FrameSource::checkDescription(pairing.description);
            !why.isEmpty())
            throw UsageError("--video '" + pairing.description.toStdString() +
                             "': " + why.toStdString());
        pairings.push_back(std::move(pairing));
    }
    return pairings;
}

QString videoFor(const std::vector<VideoPairing> &pairings, const StationPort &port)
{
    const QString byId = fixtureName(port.device);
    // The first match in list order wins, and a pairing without a port matches whatever port is
    // asked for. The last test takes a bare file name, such as ttyUSB0 for /dev/ttyUSB0.
    for (const VideoPairing &pairing : pairings)
        if (pairing.port.isEmpty() || pairing.port == port.name || pairing.port == port.device ||
            pairing.port == byId || pairing.port == QFileInfo(port.device).fileName())
            return pairing.description;
    return {};
}

} // namespace lumaport::cli
