// The virtual chip with its picture: lumaport-sim on a pseudo-terminal of its
// own, sending its screen as a grabber would see it into shared memory, and
// the source description that reads it back, as the simulator prints it.
// Needs LUMAPORT_SIM_PATH.
#pragma once

#include "support/SimProcess.h"

#include <QDir>
#include <QRegularExpression>

namespace lumaport::test {

class VideoSim : public Sim
{
public:
    // extra: more of the simulator's options (--video-fault KIND, ...).
    explicit VideoSim(const QString &dir, const QStringList &extra = {})
        : Sim(dir, QStringList{QStringLiteral("--video-out"),
                               QStringLiteral("shmsink socket-path=%1 wait-for-connection=false "
                                              "sync=false")
                                   .arg(QDir(dir).filePath(QStringLiteral("video")))} +
                       extra)
    {
    }

    // The description that reads the stream back, once the simulator has
    // said it; "" until then.
    QString video() const
    {
        static const QRegularExpression use(QStringLiteral("\\(use --video '(.*)'\\)$"));
        for (const QString &line : log())
            if (const auto match = use.match(line); match.hasMatch())
                return match.captured(1);
        return {};
    }
};

} // namespace lumaport::test
