// The virtual chip, lumaport-sim, as a child process on a pseudo-terminal of
// its own, for tests that check what the chip decoded, rebuilt and answered.
// Needs LUMAPORT_SIM_PATH, the path of the built lumaport-sim.
#pragma once

#include "support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <csignal>

namespace lumaport::test {

constexpr int kSimTimeoutMs = kProgramTimeoutMs;

// The simulator as a child process in a directory of its own.
class Sim : public ChildProcess
{
public:
    // extraArguments come last and so win over the defaults below.
    explicit Sim(const QString &dir, const QStringList &extraArguments = {}) : m_dir(dir)
    {
        // Its stdout is not read: while a font goes out the window's thread
        // sends and cannot drain a pipe, and a full pipe would stall the
        // simulator and then the line. The log holds the same lines.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(LUMAPORT_SIM_PATH),
                        QStringList{QStringLiteral("--path-file"), pathFile(),
                                    QStringLiteral("--log-dir"), dir,
                                    // On a loaded machine two font blocks can arrive in one
                                    // read, which looks like no silence between them, and a
                                    // block's two packets can be far apart: the window's
                                    // pacing is not what is checked here.
                                    QStringLiteral("--min-gap-ms"), QStringLiteral("0"),
                                    QStringLiteral("--quiet-ms"), QStringLiteral("5000")} +
                            extraArguments);
    }
    bool started() { return m_process.waitForStarted(kSimTimeoutMs); }
    QString pathFile() const { return QDir(m_dir).filePath(QStringLiteral("com1")); }
    // The served device, once the simulator has written the path file.
    QString path() const
    {
        QFile file(pathFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed()
                                              : QString();
    }

    QStringList log() const
    {
        const QStringList logs =
            QDir(m_dir).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
        QFile file(QDir(m_dir).filePath(logs.value(0)));
        if (logs.size() != 1 || !file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The event lines of the log, without their time and their bytes in hex.
    QStringList events(const QString &kind = QString()) const
    {
        static const QRegularExpression event(
            QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d (.*?)(  \\[[0-9A-F ]+\\])?$"));
        QStringList out;
        for (const QString &line : log()) {
            const auto match = event.match(line);
            if (match.hasMatch() && match.captured(1).startsWith(kind))
                out << match.captured(1);
        }
        return out;
    }

    // Stops it as Ctrl+C would; true when it ended cleanly.
    bool stop()
    {
        // processId() is 0 when nothing runs, and kill(0, ...) would hit the
        // whole process group.
        if (m_process.state() != QProcess::Running || m_process.processId() <= 0)
            return false;
        ::kill(m_process.processId(), SIGTERM);
        return m_process.waitForFinished(kSimTimeoutMs) &&
               m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    // The path of the picture the simulator saved for its count-th upload of
    // font (1..3), or "" while there is none.
    QString savedFont(int font, int count = 1) const
    {
        const QString saved = QStringLiteral("font      Font%1 image saved as ").arg(font);
        const QStringList lines = events(saved);
        return lines.size() < count ? QString() : lines[count - 1].mid(saved.size());
    }

private:
    QString m_dir;
};

// "x,y" of the first pixel where rebuilt is not the top twelve rows of
// source after the threshold (black for ink, white for ground), or "".
inline QString firstDifference(const QImage &source, const QImage &rebuilt)
{
    if (rebuilt.size() != QSize(source.width(), 12))
        return QStringLiteral("size %1x%2").arg(rebuilt.width()).arg(rebuilt.height());
    const QImage image = rebuilt.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb expected =
                qRed(source.pixel(x, y)) == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            if (image.pixel(x, y) != expected)
                return QStringLiteral("%1,%2").arg(x).arg(y);
        }
    return {};
}

} // namespace lumaport::test
