/*
 * Turns a text into UTF-8 bytes, written to stdout and, once openLog has succeeded, to the log
 * file, and flushes both at once so a reader sees a line without delay; event goes through line
 * too.
 */
#include "SimOutput.h"

#include "program/ProgramOptions.h"

#include <cstdio>

namespace lumaport::sim {

bool SimOutput::openLog(const QString &path)
{
    m_log.setFileName(path);
    return m_log.open(QIODevice::WriteOnly | QIODevice::Append);
}

void SimOutput::line(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    if (m_log.isOpen()) {
        m_log.write(bytes);
        m_log.flush();
    }
}

void SimOutput::event(SimTime at, const QString &text)
{
    // The distance from the steady start is added to the wall start: 1500 ms after a start at
    // 12:00:00.000 gives 12:00:01.500.
    const auto sinceStart =
        std::chrono::duration_cast<std::chrono::milliseconds>(at - m_steadyStart);
    const QDateTime wall = m_wallStart.addMSecs(sinceStart.count());
    line(wall.toString(QStringLiteral("HH:mm:ss.zzz")) + u' ' + text);
}

int failure(const QString &text)
{
    std::fprintf(stderr, "lumaport-sim: %s\n", qPrintable(text));
    return kExitFailed;
}

} // namespace lumaport::sim
