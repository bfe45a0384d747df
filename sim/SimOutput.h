// Where lumaport-sim says things: its lines on stdout and in the log file,
// events with their wall-clock time; failures on stderr.
#pragma once

#include "screen/SimEvent.h"

#include <QDateTime>
#include <QFile>
#include <QString>

namespace lumaport::sim {

// Prints to stdout and to the log file, one line at a time.
class SimOutput
{
public:
    // Appends to the log at path from now on; false when it cannot.
    bool openLog(const QString &path);

    // A line on stdout and in the log.
    void line(const QString &text);

    // An event's line, after its time. Event times are steady-clock times;
    // the log shows them as wall time.
    void event(SimTime at, const QString &text);

private:
    QFile m_log;
    SimTime m_steadyStart = SimClock::now();
    QDateTime m_wallStart = QDateTime::currentDateTime();
};

// Says text on stderr after the program's name; returns exit status 1.
int failure(const QString &text);

} // namespace lumaport::sim
