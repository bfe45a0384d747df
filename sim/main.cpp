// lumaport-sim: a virtual ZQ4800 chip on a serial line, so Lumaport can be
// tried and tested without hardware. See --help.
#include "ChipDecoder.h"
#include "ChipReplies.h"
#include "ChipScreen.h"
#include "EventText.h"
#include "ScreenFile.h"
#include "ScreenImage.h"
#include "ScreenPacer.h"
#include "ScreenWindow.h"
#include "SimLine.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace lumaport::sim;

namespace {

int g_stopPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] auto n = ::write(g_stopPipe[1], &byte, 1);
    errno = saved;
}

// Ctrl+C and SIGTERM wake the event loop through a pipe, so it ends between
// two reads and reports what was still open.
bool installStopSignals()
{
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
        return m_log.open(QIODevice::WriteOnly | QIODevice::Append);
    }

    void line(const QString &text)
    {
        const QByteArray bytes = text.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
        if (m_log.isOpen()) {
            m_log.write(bytes);
            m_log.flush();
        }
    }

    // Event times are steady-clock times; the log shows them as wall time.
    void event(SimTime at, const QString &text)
    {
        const auto sinceStart =
            std::chrono::duration_cast<std::chrono::milliseconds>(at - m_steadyStart);
        const QDateTime wall = m_wallStart.addMSecs(sinceStart.count());
        line(wall.toString(QStringLiteral("HH:mm:ss.zzz")) + u' ' + text);
    }

private:
    QFile m_log;
    SimTime m_steadyStart = SimClock::now();
    QDateTime m_wallStart = QDateTime::currentDateTime();
};

int failure(const QString &text)
{
    std::fprintf(stderr, "lumaport-sim: %s\n", qPrintable(text));
    return 1;
}

std::chrono::milliseconds msOption(const QCommandLineParser &parser, const QString &name, bool &ok)
{
    const int value = parser.value(name).toInt(&ok);
    ok = ok && value >= 0;
    return std::chrono::milliseconds(value);
}

int intOption(const QCommandLineParser &parser, const QCommandLineOption &option, int low, int high,
              bool &ok)
{
    const int value = parser.value(option).toInt(&ok);
    ok = ok && value >= low && value <= high;
    return value;
}

const char kDescription[] =
    "A virtual ZQ4800 chip. Creates a pseudo-terminal (or serves --device), prints the\n"
    "path to use as Lumaport's COM1 on its first line, and then one line per command,\n"
    "text run, font packet and protocol violation it receives, until Ctrl+C.\n"
    "\n"
    "With --screen or --screen-window it also shows what the chip would display.\n"
    "That screen is a model: the chip's real geometry and some of its semantics are\n"
    "not known, so it assumes\n"
    "  - cells of 8 x 12 pixels, --columns wide and --pal-rows high on PAL/SECAM\n"
    "    (the start) or --ntsc-rows on NTSC; rows beyond those shown keep their cells;\n"
    "  - every text byte is a character code (none is a control character), written\n"
    "    at the cursor, which moves on to the next row after the last column and\n"
    "    back to the top left after the last row (no scrolling);\n"
    "  - the font and Normal/Inverted Mode apply to the text that follows;\n"
    "  - Clear Screen empties every cell and leaves the cursor; an empty cell shows\n"
    "    only ground;\n"
    "  - Set Cursor Position is column x, row y from 0, beyond the grid the last;\n"
    "  - Screen OFF hides the cells, which still take text;\n"
    "  - Set Vertical Position moves the cells down by pos scan lines of a field of\n"
    "    288 lines (PAL/SECAM) or 240 (NTSC), one line per pixel row, 4:3 wide;\n"
    "  - Save current state keeps the cursor and its visibility, the font, the mode,\n"
    "    screen on/off, the standard and the position, not the cells or the fonts;\n"
    "    before any save, Restore saved state returns to the power-up state;\n"
    "  - at power-up: empty cells, the cursor at 0,0 and shown (an underline of\n"
    "    two pixel rows), Font1, normal, screen on, PAL/SECAM, position 0, and three\n"
    "    blank fonts, which take each font block as it arrives.";

// Every option, for the early look at the command line (which kind of
// application to create) and for the real parse.
struct SimOptions
{
    QCommandLineOption device{
        QStringLiteral("device"),
        QStringLiteral("Serve this serial device (set to 9600 8N1 raw) instead of a new "
                       "pseudo-terminal."),
        QStringLiteral("path")};
    QCommandLineOption pathFile{
        QStringLiteral("path-file"),
        QStringLiteral("Also write the served path, alone on one line, to this file (for "
                       "scripts). Removed on exit."),
        QStringLiteral("file")};
    QCommandLineOption logDir{
        QStringLiteral("log-dir"),
        QStringLiteral("Directory for the log and the rebuilt font images (default: a new "
                       "directory under the system's temporary directory)."),
        QStringLiteral("dir")};
    QCommandLineOption gap{
        QStringLiteral("min-gap-ms"),
        QStringLiteral("Shortest silence accepted between font blocks (default 30)."),
        QStringLiteral("ms"), QStringLiteral("30")};
    QCommandLineOption quiet{
        QStringLiteral("quiet-ms"),
        QStringLiteral("Silence that ends a text run or shows a sequence was cut short "
                       "(default 250)."),
        QStringLiteral("ms"), QStringLiteral("250")};
    QCommandLineOption screen{
        QStringLiteral("screen"),
        QStringLiteral("Keep a PNG picture of the screen model in this file, rewritten whole "
                       "after each change, at most 10 times a second."),
        QStringLiteral("file.png")};
    QCommandLineOption screenWindow{
        QStringLiteral("screen-window"),
        QStringLiteral("Show the screen model live in a window (needs a display). Closing "
                       "the window stops the simulator.")};
    QCommandLineOption screenScale{
        QStringLiteral("screen-scale"),
        QStringLiteral("Draw each chip pixel as N x N pixels, 1 to %1 (default %2).")
            .arg(kMaxScreenScale)
            .arg(kDefaultScreenScale),
        QStringLiteral("N"), QString::number(kDefaultScreenScale)};
    QCommandLineOption columns{
        QStringLiteral("columns"),
        QStringLiteral("Character cells in a row of the screen model, 1 to %1 (default 30).")
            .arg(ScreenGeometry::kMaxColumns),
        QStringLiteral("N"), QStringLiteral("30")};
    QCommandLineOption palRows{
        QStringLiteral("pal-rows"),
        QStringLiteral("Rows of the screen model on PAL/SECAM, 1 to %1 (default 16).")
            .arg(ScreenGeometry::kMaxRows),
        QStringLiteral("N"), QStringLiteral("16")};
    QCommandLineOption ntscRows{
        QStringLiteral("ntsc-rows"),
        QStringLiteral("Rows of the screen model on NTSC, 1 to %1 (default 13).")
            .arg(ScreenGeometry::kMaxRows),
        QStringLiteral("N"), QStringLiteral("13")};

    void addTo(QCommandLineParser &parser) const
    {
        parser.setApplicationDescription(QString::fromLatin1(kDescription));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({device, pathFile, logDir, gap, quiet, screen, screenWindow, screenScale,
                           columns, palRows, ntscRows});
    }
};

// Only --screen-window needs a display (and QtWidgets); everything else,
// --help and --version included, runs without one.
bool wantsWindow(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const SimOptions options;
    QCommandLineParser parser;
    options.addTo(parser);
    return parser.parse(args) && parser.isSet(options.screenWindow) &&
           !parser.isSet(QStringLiteral("help")) && !parser.isSet(QStringLiteral("help-all")) &&
           !parser.isSet(QStringLiteral("version"));
}

// The screen model and where it is shown: a PNG file, a window, or both.
class ScreenShow
{
public:
    ScreenShow(const ScreenGeometry &geometry, int scale, QString pngPath, bool window)
        : m_screen(geometry), m_scale(scale), m_pngPath(std::move(pngPath))
    {
        if (window)
            m_window = std::make_unique<ScreenWindow>();
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
    }

    const ChipScreen &screen() const { return m_screen; }
    ScreenWindow *window() const { return m_window.get(); }

    void apply(const SimEvent &event)
    {
        if (m_screen.apply(event))
            m_pacer.changed();
    }
    // Bytes of an open text run arrived: they show before their run ends.
    void textArrived() { m_pacer.changed(); }

    bool pending() const { return m_pacer.pending(); }
    bool due() const { return m_pacer.due(SimClock::now()); }
    std::optional<SimTime> dueAt() const { return m_pacer.dueAt(); }
    QTimer &timer() { return m_timer; }

    // Draws the model with openText written at the cursor, writes the PNG
    // and updates the window. Returns "" or why the PNG was not written.
    QString show(QByteArrayView openText)
    {
        ChipScreen shown = m_screen;
        shown.write(openText);
        const QImage picture = renderScreen(shown, m_scale);
        m_pacer.shown(SimClock::now());
        if (m_window) {
            QStringList rows;
            for (int y = 0; y < shown.rows(); ++y)
                rows << QString::fromLatin1(shown.rowText(y));
            m_window->showScreen(picture, rows.join(u'\n'));
        }
        return m_pngPath.isEmpty() ? QString() : writeScreenPng(picture, m_pngPath);
    }

private:
    ChipScreen m_screen;
    int m_scale;
    QString m_pngPath;
    std::unique_ptr<ScreenWindow> m_window;
    ScreenPacer m_pacer;
    QTimer m_timer;
};

} // namespace

int main(int argc, char *argv[])
{
    const std::unique_ptr<QCoreApplication> app =
        wantsWindow(argc, argv) ? std::make_unique<QApplication>(argc, argv)
                                : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumaport-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMAPORT_VERSION));

    const SimOptions options;
    QCommandLineParser parser;
    options.addTo(parser);
    parser.process(*app);

    ChipDecoder::Options decoderOptions;
    bool gapOk = false;
    bool quietOk = false;
    decoderOptions.minBlockGap = msOption(parser, options.gap.names().first(), gapOk);
    decoderOptions.quiet = msOption(parser, options.quiet.names().first(), quietOk);
    if (!gapOk || !quietOk)
        return failure(QStringLiteral("--min-gap-ms and --quiet-ms take a number of milliseconds"));

    ScreenGeometry geometry;
    bool columnsOk = false;
    bool palOk = false;
    bool ntscOk = false;
    bool scaleOk = false;
    geometry.columns =
        intOption(parser, options.columns, 1, ScreenGeometry::kMaxColumns, columnsOk);
    geometry.palRows = intOption(parser, options.palRows, 1, ScreenGeometry::kMaxRows, palOk);
    geometry.ntscRows = intOption(parser, options.ntscRows, 1, ScreenGeometry::kMaxRows, ntscOk);
    const int scale = intOption(parser, options.screenScale, 1, kMaxScreenScale, scaleOk);
    if (!columnsOk)
        return failure(QStringLiteral("--columns takes a whole number from 1 to %1")
                           .arg(ScreenGeometry::kMaxColumns));
    if (!palOk || !ntscOk)
        return failure(QStringLiteral("--pal-rows and --ntsc-rows take a whole number from 1 to %1")
                           .arg(ScreenGeometry::kMaxRows));
    if (!scaleOk)
        return failure(QStringLiteral("--screen-scale takes a whole number from 1 to %1")
                           .arg(kMaxScreenScale));
    const QString pngPath = parser.value(options.screen);
    if (parser.isSet(options.screen) &&
        (pngPath.isEmpty() || !pngPath.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)))
        return failure(QStringLiteral("--screen takes the name of a .png file"));
    if (!installStopSignals())
        return failure(QStringLiteral("could not set up signal handling"));

    std::unique_ptr<SimLine> line;
    try {
        line = parser.isSet(options.device)
                   ? SimLine::openDevice(parser.value(options.device).toStdString())
                   : SimLine::createPseudoTerminal();
    } catch (const std::exception &e) {
        return failure(QString::fromLocal8Bit(e.what()));
    }
    const QString path = QString::fromStdString(line->path());

    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString logDir = parser.value(options.logDir);
    if (logDir.isEmpty())
        logDir = QDir::temp().filePath(QStringLiteral("lumaport-sim-%1-%2")
                                           .arg(stamp)
                                           .arg(QCoreApplication::applicationPid()));
    if (!QDir().mkpath(logDir))
        return failure(QStringLiteral("could not create the log directory %1").arg(logDir));
    logDir = QDir(logDir).absolutePath();
    const QString base = QDir(logDir).filePath(QStringLiteral("lumaport-sim-") + stamp);

    Output out;
    const QString logPath = base + QStringLiteral(".log");
    if (!out.openLog(logPath))
        return failure(QStringLiteral("could not write the log %1").arg(logPath));

    // The screen, before anything is served: a file that cannot be written
    // is said at once.
    std::unique_ptr<ScreenShow> screen;
    if (parser.isSet(options.screen) || parser.isSet(options.screenWindow)) {
        screen = std::make_unique<ScreenShow>(geometry, scale, pngPath,
                                              parser.isSet(options.screenWindow));
        if (const QString error = screen->show({}); !error.isEmpty())
            return failure(QStringLiteral("could not write the screen %1: %2").arg(pngPath, error));
        if (screen->window())
            screen->window()->show();
    }

    // The path file comes first, so a script that saw the first line finds it.
    const QString pathFile = parser.value(options.pathFile);
    if (!pathFile.isEmpty()) {
        QSaveFile file(pathFile); // appears whole or not at all
        if (!file.open(QIODevice::WriteOnly) || file.write(path.toUtf8() + '\n') < 0 ||
            !file.commit())
            return failure(QStringLiteral("could not write %1").arg(pathFile));
    }
    // Scripts read the path from the first line (or the path file): keep its
    // shape "lumaport-sim: serving <path> ..." stable.
    if (parser.isSet(options.device))
        out.line(QStringLiteral("lumaport-sim: serving %1 at 9600 8N1").arg(path));
    else
        out.line(QStringLiteral("lumaport-sim: serving %1 (use it as COM1)").arg(path));
    out.line(
        QStringLiteral("lumaport-sim: log %1; rebuilt fonts are saved beside it").arg(logPath));
    out.line(QStringLiteral("lumaport-sim: Get Device ID and Show version info get the "
                            "simulator's own answers, not a real chip's; Ctrl+C ends"));
    if (screen)
        out.line(QStringLiteral("lumaport-sim: screen model, %1 x %2 cells (PAL/SECAM) or "
                                "%1 x %3 (NTSC), %4; see --help for what it assumes")
                     .arg(geometry.columns)
                     .arg(geometry.palRows)
                     .arg(geometry.ntscRows)
                     .arg(pngPath.isEmpty() ? QStringLiteral("in a window")
                                            : QStringLiteral("picture in %1").arg(pngPath)));

    ChipDecoder decoder(decoderOptions);

    // Shows the screen when the pacer allows, else once it does. A PNG that
    // cannot be written is told once, and again once it can be.
    bool screenFailing = false;
    const auto showScreen = [&] {
        if (!screen || !screen->pending())
            return;
        if (!screen->due()) {
            if (!screen->timer().isActive()) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*screen->dueAt() -
                                                                               SimClock::now());
                screen->timer().start(std::max<qint64>(wait.count(), 0));
            }
            return;
        }
        const QString error = screen->show(decoder.openText());
        if (!error.isEmpty() && !screenFailing)
            out.line(QStringLiteral("lumaport-sim: could not write the screen %1: %2")
                         .arg(pngPath, error));
        else if (error.isEmpty() && screenFailing)
            out.line(QStringLiteral("lumaport-sim: the screen %1 is written again").arg(pngPath));
        screenFailing = !error.isEmpty();
    };
    if (screen)
        QObject::connect(&screen->timer(), &QTimer::timeout, showScreen);

    int fontImages = 0;
    const auto handle = [&](const std::vector<SimEvent> &events) {
        for (const SimEvent &event : events) {
            out.event(event.at, describeEvent(event));
            if (screen)
                screen->apply(event);
            if (const auto *command = std::get_if<CommandEvent>(&event.what)) {
                const QByteArray reply = chipReplyTo(*command);
                if (reply.isEmpty())
                    continue;
                const bool sent = line->write(reply);
                out.event(SimClock::now(),
                          sent ? QStringLiteral("reply     %1  [%2]  (the simulator's answer, "
                                                "not a real chip's)")
                                     .arg(quotedBytes(reply), hexBytes(reply))
                               : QStringLiteral("reply     not sent: %1")
                                     .arg(QString::fromStdString(line->error())));
            } else if (const auto *font = std::get_if<FontEvent>(&event.what)) {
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
        showScreen();
    };

    // The line's bytes, the quiet that ends a text run, and a stop signal all
    // arrive through one event loop, which a screen window shares.
    int exitCode = 0;
    QTimer quietTimer;
    quietTimer.setSingleShot(true);
    quietTimer.setTimerType(Qt::PreciseTimer);
    const auto awaitQuiet = [&] {
        if (decoder.waitingForQuiet())
            quietTimer.start(int(decoderOptions.quiet.count()) + 1);
        else
            quietTimer.stop();
    };
    QObject::connect(&quietTimer, &QTimer::timeout, [&] {
        handle(decoder.idle(SimClock::now()));
        awaitQuiet();
    });

    QSocketNotifier lineReady(line->fd(), QSocketNotifier::Read);
    QObject::connect(&lineReady, &QSocketNotifier::activated, [&] {
        QByteArray bytes;
        const auto status = line->readAvailable(bytes);
        if (status == SimLine::ReadStatus::Gone) {
            lineReady.setEnabled(false);
            handle(decoder.finish());
            exitCode = failure(QString::fromStdString(line->error()));
            QCoreApplication::exit(exitCode);
            return;
        }
        if (status != SimLine::ReadStatus::Data)
            return;
        handle(decoder.feed(bytes, SimClock::now()));
        if (screen && !decoder.openText().isEmpty()) {
            screen->textArrived();
            showScreen();
        }
        awaitQuiet();
    });
    QSocketNotifier stopRequested(g_stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopRequested, &QSocketNotifier::activated,
                     [] { QCoreApplication::exit(0); });

    const int loopExit = app->exec();
    if (exitCode == 0 && loopExit != 0)
        exitCode = failure(QStringLiteral("the event loop ended with status %1").arg(loopExit));
    if (exitCode == 0) {
        handle(decoder.finish());
        // The last picture shows the end, however recent the one before.
        if (screen && screen->pending()) {
            if (const QString error = screen->show({}); !error.isEmpty())
                out.line(QStringLiteral("lumaport-sim: could not write the screen %1: %2")
                             .arg(pngPath, error));
        }
        out.line(QStringLiteral("lumaport-sim: stopped"));
    }
    if (!pathFile.isEmpty())
        QFile::remove(pathFile);
    return exitCode;
}
