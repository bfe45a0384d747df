// lumaport-sim: a virtual ZQ4800 chip on a serial line, so Lumaport can be
// tried and tested without hardware. See --help.
#include "ChipDecoder.h"
#include "ChipReplies.h"
#include "EventText.h"
#include "SimLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace lumaport::sim;

namespace {

// Index 0 is the read end that main() polls, index 1 the write end used by the handler. It is
// global because a signal handler receives nothing but the signal number. Nothing reads the byte
// back out, so once a stop is requested the read end stays readable.
int g_stopPipe[2] = {-1, -1};

// Runs between any two instructions of the program, so it is limited to write(), which is
// async-signal-safe. Allocating, printing or calling Qt here could deadlock or corrupt state.
void onStopSignal(int)
{
    const char byte = 1;
    // The interrupted code may be about to test errno, as the poll loop does, so the handler must
    // leave it as it found it.
    const int saved = errno;
    // The result can be ignored: if the pipe is full, earlier bytes are already there to wake
    // poll().
    [[maybe_unused]] auto n = ::write(g_stopPipe[1], &byte, 1);
    errno = saved;
}

// Ctrl+C and SIGTERM wake the poll() through a pipe, so the loop ends between
// two reads and reports what was still open.
bool installStopSignals()
{
    // The pipe has to exist before the handlers are installed, or an early signal would write to
    // descriptor -1. O_NONBLOCK keeps the handler from hanging on a full pipe.
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A reader of stdout that goes away must not end the simulator silently.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// Prints to stdout and to the log file, one line at a time.
class Output
{
public:
    bool openLog(const QString &path)
    {
        m_log.setFileName(path);
        // Append keeps the earlier text when a second run in the same --log-dir starts within the
        // same second and so gets the same log name.
        return m_log.open(QIODevice::WriteOnly | QIODevice::Append);
    }

    void line(const QString &text)
    {
        const QByteArray bytes = text.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        // Flushed per line because stdout is block-buffered when it is a pipe; a script waiting
        // for the first line would otherwise not see it in time.
        std::fflush(stdout);
        if (m_log.isOpen()) {
            m_log.write(bytes);
            m_log.flush();
        }
    }

    // Event times are steady-clock times; the log shows them as wall time.
    void event(SimTime at, const QString &text)
    {
        // Adds the steady time elapsed since construction to the wall time taken then. With a
        // start at 10:00:00.000, an event 1500 ms later prints as 10:00:01.500, and a clock
        // adjustment during the run cannot reorder the log.
        const auto sinceStart =
            std::chrono::duration_cast<std::chrono::milliseconds>(at - m_steadyStart);
        const QDateTime wall = m_wallStart.addMSecs(sinceStart.count());
        line(wall.toString(QStringLiteral("HH:mm:ss.zzz")) + u' ' + text);
    }

private:
    QFile m_log;
    // Taken together with m_wallStart when the object is built; the two must describe the same
    // moment, since event() converts between them.
    SimTime m_steadyStart = SimClock::now();
    QDateTime m_wallStart = QDateTime::currentDateTime();
};

// Returns 1 so a caller can report and set the exit code in one statement. It uses stderr because
// scripts parse stdout.
int failure(const QString &text)
{
    std::fprintf(stderr, "lumaport-sim: %s\n", qPrintable(text));
    return 1;
}

// The result counts only when ok comes back true. "abc" fails in toInt(), "-5" parses but is
// refused by the range test, and 0 is accepted.
std::chrono::milliseconds msOption(const QCommandLineParser &parser, const QString &name, bool &ok)
{
    const int value = parser.value(name).toInt(&ok);
    ok = ok && value >= 0;
    return std::chrono::milliseconds(value);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumaport-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMAPORT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A virtual ZQ4800 chip. Creates a pseudo-terminal (or serves --device), prints the\n"
        "path to use as Lumaport's COM1 on its first line, and then one line per command,\n"
        "text run, font packet and protocol violation it receives, until Ctrl+C."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption deviceOption(
        QStringLiteral("device"),
        QStringLiteral("Serve this serial device (set to 9600 8N1 raw) instead of a new "
                       "pseudo-terminal."),
        QStringLiteral("path"));
    const QCommandLineOption pathFileOption(
        QStringLiteral("path-file"),
        QStringLiteral("Also write the served path, alone on one line, to this file (for "
                       "scripts). Removed on exit."),
        QStringLiteral("file"));
    const QCommandLineOption logDirOption(
        QStringLiteral("log-dir"),
        QStringLiteral("Directory for the log and the rebuilt font images (default: a new "
                       "directory under the system's temporary directory)."),
        QStringLiteral("dir"));
    const QCommandLineOption gapOption(
        QStringLiteral("min-gap-ms"),
        QStringLiteral("Shortest silence accepted between font blocks (default 30)."),
        QStringLiteral("ms"), QStringLiteral("30"));
    const QCommandLineOption quietOption(
        QStringLiteral("quiet-ms"),
        QStringLiteral("Silence that ends a text run or shows a sequence was cut short "
                       "(default 250)."),
        QStringLiteral("ms"), QStringLiteral("250"));
    parser.addOptions({deviceOption, pathFileOption, logDirOption, gapOption, quietOption});
    // Handles --help, --version and unknown options by ending the process itself, so it stays
    // ahead of everything that creates a device, directory or file.
    parser.process(app);

    ChipDecoder::Options options;
    bool gapOk = false;
    bool quietOk = false;
    options.minBlockGap = msOption(parser, gapOption.names().first(), gapOk);
    options.quiet = msOption(parser, quietOption.names().first(), quietOk);
    if (!gapOk || !quietOk)
        return failure(QStringLiteral("--min-gap-ms and --quiet-ms take a number of milliseconds"));
    // Done before the line is opened: a Ctrl+C during the remaining setup waits in the pipe and
    // ends the loop at its first poll().
    if (!installStopSignals())
        return failure(QStringLiteral("could not set up signal handling"));

    std::unique_ptr<SimLine> line;
    try {
        line = parser.isSet(deviceOption)
                   ? SimLine::openDevice(parser.value(deviceOption).toStdString())
                   : SimLine::createPseudoTerminal();
    } catch (const std::exception &e) {
        return failure(QString::fromLocal8Bit(e.what()));
    }
    const QString path = QString::fromStdString(line->path());

    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString logDir = parser.value(logDirOption);
    // The process id keeps two simulators started in the same second in separate directories.
    if (logDir.isEmpty())
        logDir = QDir::temp().filePath(QStringLiteral("lumaport-sim-%1-%2")
                                           .arg(stamp)
                                           .arg(QCoreApplication::applicationPid()));
    if (!QDir().mkpath(logDir))
        return failure(QStringLiteral("could not create the log directory %1").arg(logDir));
    // Made absolute so the printed log and image paths work from whatever directory the reader is
    // in.
    logDir = QDir(logDir).absolutePath();
    const QString base = QDir(logDir).filePath(QStringLiteral("lumaport-sim-") + stamp);

    Output out;
    const QString logPath = base + QStringLiteral(".log");
    if (!out.openLog(logPath))
        return failure(QStringLiteral("could not write the log %1").arg(logPath));

    // The path file comes first, so a script that saw the first line finds it.
    const QString pathFile = parser.value(pathFileOption);
    // Once this file is written, main() has no early return, so the removal at the end is reached
    // after a stop and after a line failure alike.
    if (!pathFile.isEmpty()) {
        QSaveFile file(pathFile); // appears whole or not at all
        if (!file.open(QIODevice::WriteOnly) || file.write(path.toUtf8() + '\n') < 0 ||
            !file.commit())
            return failure(QStringLiteral("could not write %1").arg(pathFile));
    }
    // Scripts read the path from the first line (or the path file): keep its
    // shape "lumaport-sim: serving <path> ..." stable.
    if (parser.isSet(deviceOption))
        out.line(QStringLiteral("lumaport-sim: serving %1 at 9600 8N1").arg(path));
    else
        out.line(QStringLiteral("lumaport-sim: serving %1 (use it as COM1)").arg(path));
    out.line(
        QStringLiteral("lumaport-sim: log %1; rebuilt fonts are saved beside it").arg(logPath));
    out.line(QStringLiteral("lumaport-sim: Get Device ID and Show version info get the "
                            "simulator's own answers, not a real chip's; Ctrl+C ends"));

    ChipDecoder decoder(options);
    int fontImages = 0;
    // Logs each event before acting on it, so a reply or a saved image follows the line that
    // caused it. Every batch from feed(), idle() and finish() goes through here.
    const auto handle = [&](const std::vector<SimEvent> &events) {
        for (const SimEvent &event : events) {
            out.event(event.at, describeEvent(event));
            if (const auto *command = std::get_if<CommandEvent>(&event.what)) {
                const QByteArray reply = chipReplyTo(*command);
                if (reply.isEmpty())
                    continue;
                const bool sent = line->write(reply);
                // Stamped with the current time rather than event.at, because the reply goes out
                // after the command was decoded.
                out.event(SimClock::now(),
                          sent ? QStringLiteral("reply     %1  [%2]  (the simulator's answer, "
                                                "not a real chip's)")
                                     .arg(quotedBytes(reply), hexBytes(reply))
                               : QStringLiteral("reply     not sent: %1")
                                     .arg(QString::fromStdString(line->error())));
            } else if (const auto *font = std::get_if<FontEvent>(&event.what)) {
                // Fonts count from 0 in the event and from 1 in names. The counter runs across all
                // fonts, so uploads of font 0 and then font 1 end in -font1-1.bmp and
                // -font2-2.bmp, and a repeated upload does not replace an earlier image.
                const QString file = QStringLiteral("%1-font%2-%3.bmp")
                                         .arg(base)
                                         .arg(font->font + 1)
                                         .arg(++fontImages);
                out.event(event.at, font->image.save(file, "BMP")
                                        ? QStringLiteral("font      Font%1 image saved as %2")
                                              .arg(font->font + 1)
                                              .arg(file)
                                        : QStringLiteral("font      Font%1 image could not be "
                                                         "saved as %2")
                                              .arg(font->font + 1)
                                              .arg(file));
            }
        }
    };

    int exitCode = 0;
    for (;;) {
        pollfd fds[2] = {{line->fd(), POLLIN, 0}, {g_stopPipe[0], POLLIN, 0}};
        // While the decoder waits for silence, poll() sleeps one millisecond longer than the quiet
        // time, 251 ms for the default 250, so the limit has passed when idle() is called.
        // Otherwise -1 sleeps until bytes or a stop arrive.
        const int timeout = decoder.waitingForQuiet() ? int(options.quiet.count()) + 1 : -1;
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            exitCode = failure(QStringLiteral("poll failed"));
            break;
        }
        // Tested before the line, so a steady stream of bytes cannot delay the stop.
        if (fds[1].revents & POLLIN)
            break;
        // Hang-ups and errors also go to readAvailable(), which decides whether the line is gone.
        // A status other than Gone or Data just polls again.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            QByteArray bytes;
            const auto status = line->readAvailable(bytes);
            if (status == SimLine::ReadStatus::Gone) {
                // Flushes what was still open before the failure is reported; the nonzero exit
                // code then skips the second finish() below.
                handle(decoder.finish());
                exitCode = failure(QString::fromStdString(line->error()));
                break;
            }
            if (status == SimLine::ReadStatus::Data)
                handle(decoder.feed(bytes, SimClock::now()));
        } else {
            // Reached on a timeout, and also when a signal interrupts poll(), as revents is then
            // still zero. That can be before the quiet time is up, so idle() is given the current
            // time.
            handle(decoder.idle(SimClock::now()));
        }
    }
    if (exitCode == 0) {
        handle(decoder.finish());
        out.line(QStringLiteral("lumaport-sim: stopped"));
    }
    if (!pathFile.isEmpty())
        QFile::remove(pathFile);
    return exitCode;
}
