#include "DeviceAwayText.h"

#include <QDateTime>

namespace lumaport {

std::string deviceGoneText(std::int64_t msecsSinceEpoch)
{
    return "device gone " + QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch)
                                .toString(QStringLiteral("HH:mm:ss"))
                                .toStdString();
}

std::string deviceBackText(std::int64_t goneForMsecs)
{
    // QString::number, not printf: the point stays a point in every locale.
    const double seconds = double(goneForMsecs < 0 ? 0 : goneForMsecs) / 1000.0;
    return "back after " + QString::number(seconds, 'f', 1).toStdString() + " s";
}

} // namespace lumaport
