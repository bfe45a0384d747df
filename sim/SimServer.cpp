// lumaport-sim serving its line: the setup and the event loop.
#include "SimServer.h"

#include "ChipReplies.h"
#include "EventText.h"
#include "program/StopSignals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaport::sim {

namespace {

// lstat's answer for path, without following a link; nullopt when nothing
// stands there.
std::optional<struct stat> standing(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

QString symLinkText(const QString &path)
{
    char target[4096];
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
    return size < 0 ? QString() : QFile::decodeName(QByteArray(target, size));
}

// A link the simulator may take over: one that points at a pseudo-terminal, as
// every link it makes does. A simulator that was killed leaves such a link.
bool isSimulatorLink(const QString &path)
{
    const auto info = standing(path);
    return info && S_ISLNK(info->st_mode) &&
           symLinkText(path).startsWith(QLatin1String("/dev/pts/"));
}

} // namespace

SimServer::SimServer(SimSettings settings)
    : m_settings(std::move(settings)), m_decoder(m_settings.decoder),
      m_board(m_settings.serialStart)
{
    m_quietTimer.setSingleShot(true);
    m_quietTimer.setTimerType(Qt::PreciseTimer);
}

SimServer::~SimServer() = default;

int SimServer::start()
{
    try {
        m_port = m_settings.device ? SimPort::openDevice(m_settings.device->toStdString())
                                   : SimPort::createPseudoTerminal();
    } catch (const std::exception &e) {
        return failure(QString::fromLocal8Bit(e.what()));
    }
    m_path = QString::fromStdString(m_port->path());

    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString logDir = m_settings.logDir;
    if (logDir.isEmpty())
        logDir = QDir::temp().filePath(QStringLiteral("lumaport-sim-%1-%2")
                                           .arg(stamp)
                                           .arg(QCoreApplication::applicationPid()));
    if (!QDir().mkpath(logDir))
        return failure(QStringLiteral("could not create the log directory %1").arg(logDir));
    logDir = QDir(logDir).absolutePath();
    m_base = QDir(logDir).filePath(QStringLiteral("lumaport-sim-") + stamp);

    m_logPath = m_base + QStringLiteral(".log");
    if (!m_out.openLog(m_logPath))
        return failure(QStringLiteral("could not write the log %1").arg(m_logPath));

    // The screen, before anything is served: a file that cannot be written
    // is said at once.
    if (m_settings.screen || m_settings.window) {
        m_screen = std::make_unique<ScreenShow>(m_settings.geometry, m_settings.screenScale,
                                                m_settings.screenPng, m_settings.window);
        if (const QString error = m_screen->show({}); !error.isEmpty())
            return failure(QStringLiteral("could not write the screen %1: %2")
                               .arg(m_settings.screenPng, error));
        if (m_screen->window())
            m_screen->window()->show();
    }

    // The video, before anything is served too: a sink that does not parse
    // or will not start is said at once.
    if (!m_settings.video.sink.isEmpty()) {
        m_video = std::make_unique<VideoOut>(m_settings.video, m_settings.geometry, &m_videoTold,
                                             [this](const QString &line) { m_out.line(line); });
        if (const QString error = m_video->start(); !error.isEmpty())
            return failure(QStringLiteral("could not send the video: %1").arg(error));
    }

    if (!m_settings.device) {
        m_link = m_settings.link.isEmpty() ? QDir(logDir).filePath(QStringLiteral("port"))
                                           : QFileInfo(m_settings.link).absoluteFilePath();
        // The link and the path file replace only what stands in their way
        // when the simulator put it there: never a file, a device or a
        // link of someone else's.
        if (standing(m_link) && !isSimulatorLink(m_link))
            return failure(QStringLiteral("%1 is in the way: not a link to a pseudo-terminal, "
                                          "which is all the simulator replaces")
                               .arg(m_link));
        if (const QString fresh = m_link + QStringLiteral(".new");
            standing(fresh) && !isSimulatorLink(fresh))
            return failure(QStringLiteral("%1 is in the way: not a link to a pseudo-terminal, "
                                          "which is all the simulator replaces")
                               .arg(fresh));
    }
    if (!m_settings.pathFile.isEmpty() && !mayWritePathFile())
        return failure(QStringLiteral("%1 is in the way: not an empty file nor a path file the "
                                      "simulator wrote, which is all it replaces")
                           .arg(m_settings.pathFile));
    if (!m_link.isEmpty()) {
        pointLink();
        if (QFileInfo(m_link).symLinkTarget().isEmpty())
            return failure(QStringLiteral("could not make the link %1").arg(m_link));
    }
    // The path file comes first, so a script that saw the first line finds it.
    if (!writePathFile())
        return failure(QStringLiteral("could not write %1").arg(m_settings.pathFile));
    sayWhereItIs();
    return kExitDone;
}

void SimServer::sayWhereItIs()
{
    // Scripts read the path from the first line (or the path file): keep its
    // shape "lumaport-sim: serving <path> ..." stable.
    if (m_settings.device)
        m_out.line(QStringLiteral("lumaport-sim: serving %1 at 9600 8N1").arg(m_path));
    else
        m_out.line(QStringLiteral("lumaport-sim: serving %1 (use it as COM1)").arg(m_path));
    if (!m_link.isEmpty())
        m_out.line(QStringLiteral("lumaport-sim: stable name %1, a link that follows unplugging "
                                  "(SIGUSR1; see --help)")
                       .arg(m_link));
    m_out.line(
        QStringLiteral("lumaport-sim: log %1; rebuilt fonts are saved beside it").arg(m_logPath));
    m_out.line(QStringLiteral("lumaport-sim: Get Device ID and Show version info get the "
                              "simulator's own answers, not a real chip's; Ctrl+C ends"));
    sayBoard();
    if (m_screen) {
        const ScreenGeometry &geometry = m_settings.geometry;
        const QString &pngPath = m_settings.screenPng;
        m_out.line(QStringLiteral("lumaport-sim: screen model, %1 x %2 cells (PAL/SECAM) or "
                                  "%1 x %3 (NTSC), %4; see --help for what it assumes")
                       .arg(geometry.columns)
                       .arg(geometry.palRows)
                       .arg(geometry.ntscRows)
                       .arg(pngPath.isEmpty() ? QStringLiteral("in a window")
                                              : QStringLiteral("picture in %1").arg(pngPath)));
    }
    // Scripts and tests read the source description from this line: keep its
    // shape "lumaport-sim: video <sink> (use --video '<source>')".
    if (m_video) {
        const QString readBack = m_video->readBack();
        m_out.line(readBack.isEmpty()
                       ? QStringLiteral("lumaport-sim: video %1 (no source description reads it "
                                        "back)")
                             .arg(m_settings.video.sink)
                       : QStringLiteral("lumaport-sim: video %1 (use --video '%2')")
                             .arg(m_settings.video.sink, readBack));
    }
}

int SimServer::serve(QCoreApplication &app, StopSignals &stopSignals)
{
    // The line's bytes, the quiet that ends a text run, and a stop signal all
    // arrive through one event loop, which a screen window shares.
    if (m_screen)
        QObject::connect(&m_screen->timer(), &QTimer::timeout, [this] { showScreen(); });
    QObject::connect(&m_quietTimer, &QTimer::timeout, [this] {
        // Bytes the reader holds for the loop are not quiet.
        const SimTime now = SimClock::now();
        takeArrivals();
        if (m_exitCode != 0)
            return;
        handle(m_decoder.idle(now));
        awaitQuiet();
    });
    startReading();
    // With --device, SIGUSR1 is caught too: it would otherwise end the
    // simulator without a word and leave its path file.
    m_plug = std::make_unique<PlugSignal>();
    QObject::connect(m_plug.get(), &PlugSignal::toggled, [this] { togglePlug(); });
    if (!m_link.isEmpty()) {
        if (m_settings.flapMs > 0) {
            QObject::connect(&m_flapTimer, &QTimer::timeout, [this] { togglePlug(); });
            m_flapTimer.start(m_settings.flapMs);
        }
    }
    if (m_settings.numberedMs > 0) {
        QObject::connect(&m_numberedTimer, &QTimer::timeout, [this] { sendNumberedLine(); });
        m_numberedTimer.start(m_settings.numberedMs);
    }
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &app,
                     [] { QCoreApplication::exit(0); });

    const int loopExit = app.exec();
    m_flapTimer.stop();
    m_numberedTimer.stop();
    // Bytes sent before the stop are part of the session: what the reader
    // took, and what it had not read yet.
    if (m_reader) {
        m_reader->stop();
        takeArrivals();
    }
    takeWhatWaits();
    m_reader.reset();
    if (m_exitCode == 0 && loopExit != 0)
        m_exitCode = failure(QStringLiteral("the event loop ended with status %1").arg(loopExit));
    if (m_exitCode == 0) {
        handle(m_decoder.finish());
        // The last picture shows the end, however recent the one before.
        if (m_screen && m_screen->pending()) {
            if (const QString error = m_screen->show({}); !error.isEmpty())
                m_out.line(QStringLiteral("lumaport-sim: could not write the screen %1: %2")
                               .arg(m_settings.screenPng, error));
        }
        m_out.line(QStringLiteral("lumaport-sim: stopped"));
    }
    removePathFile();
    removeLink();
    return m_exitCode;
}

void SimServer::startReading()
{
    // The reader stamps the bytes as they come, on its own thread.
    m_reader = std::make_unique<PortReader>(*m_port);
    QObject::connect(m_reader.get(), &PortReader::arrived, [this] { takeArrivals(); });
}

bool SimServer::mayWritePathFile() const
{
    const auto info = standing(m_settings.pathFile);
    if (!info)
        return true;
    // An empty file (a script's mktemp), or a path file as written below:
    // one line naming the line's device.
    if (!S_ISREG(info->st_mode) || info->st_size > 4096)
        return false;
    QFile file(m_settings.pathFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    const QByteArray device =
        m_settings.device ? QFile::encodeName(*m_settings.device) + '\n' : QByteArray();
    return text.isEmpty() || text == m_pathFileText || text == device ||
           (text.startsWith("/dev/pts/") && text.endsWith('\n') && text.count('\n') == 1);
}

bool SimServer::writePathFile()
{
    if (m_settings.pathFile.isEmpty())
        return true;
    // Checked again at each plug-in: another program may have put something
    // there meanwhile.
    if (!mayWritePathFile())
        return false;
    const QByteArray text = m_path.toUtf8() + '\n';
    QSaveFile file(m_settings.pathFile); // appears whole or not at all
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0 || !file.commit())
        return false;
    m_pathFileText = text;
    return true;
}

void SimServer::removePathFile()
{
    if (m_pathFileText.isEmpty())
        return;
    QFile file(m_settings.pathFile);
    const auto info = standing(m_settings.pathFile);
    if (info && S_ISREG(info->st_mode) && file.open(QIODevice::ReadOnly) &&
        file.readAll() == m_pathFileText)
        QFile::remove(m_settings.pathFile);
    m_pathFileText.clear();
}

void SimServer::removeLink()
{
    // Only the link as the simulator made it: pointing at its line.
    if (!m_link.isEmpty() && m_port && isSimulatorLink(m_link) && symLinkText(m_link) == m_path)
        QFile::remove(m_link);
}

void SimServer::pointLink()
{
    // A new link beside the old one, renamed over it: whoever opens the name
    // finds the old pseudo-terminal or the new one, never nothing.
    const QByteArray link = QFile::encodeName(m_link);
    const QByteArray fresh = link + ".new";
    const QString freshName = QFile::decodeName(fresh);
    if (isSimulatorLink(freshName))
        ::unlink(fresh.constData());
    if (standing(m_link) && !isSimulatorLink(m_link)) {
        m_out.line(QStringLiteral("lumaport-sim: could not point %1 at %2: something else "
                                  "stands there now")
                       .arg(m_link, m_path));
        return;
    }
    if (::symlink(m_port->path().c_str(), fresh.constData()) != 0 ||
        ::rename(fresh.constData(), link.constData()) != 0)
        m_out.line(QStringLiteral("lumaport-sim: could not point %1 at %2: %3")
                       .arg(m_link, m_path, QString::fromLocal8Bit(std::strerror(errno))));
}

void SimServer::togglePlug()
{
    if (m_exitCode != 0)
        return;
    if (m_link.isEmpty()) {
        m_out.line(QStringLiteral("lumaport-sim: SIGUSR1 ignored: a device given with --device "
                                  "is not the simulator's to unplug"));
        return;
    }
    if (m_plugged)
        unplug();
    else
        plugIn();
}

void SimServer::unplug()
{
    m_plugged = false;
    // What was sent is read before the line goes: a listener that reconnects
    // then gets every numbered line, and the test of it is exact.
    if (m_settings.numberedMs > 0)
        m_port->waitUntilRead(std::chrono::seconds(1));
    m_reader->stop();
    takeArrivals();
    // What was sent before the plug was pulled reached the chip.
    takeWhatWaits();
    m_reader.reset();
    // As the by-id link of an adapter, the name goes with the device.
    removeLink();
    m_port.reset();
    m_out.line(m_settings.numberedMs > 0
                   ? QStringLiteral("lumaport-sim: unplugged after line %1").arg(m_numbered)
                   : QStringLiteral("lumaport-sim: unplugged"));
}

void SimServer::plugIn()
{
    try {
        m_port = SimPort::createPseudoTerminal();
    } catch (const std::exception &e) {
        m_out.line(QStringLiteral("lumaport-sim: could not plug in: %1")
                       .arg(QString::fromLocal8Bit(e.what())));
        return;
    }
    m_path = QString::fromStdString(m_port->path());
    startReading();
    m_plugged = true;
    pointLink();
    if (!writePathFile())
        m_out.line(QStringLiteral("lumaport-sim: could not write %1").arg(m_settings.pathFile));
    m_out.line(QStringLiteral("lumaport-sim: plugged in as %1").arg(m_path));
    ++m_board; // a new pseudo-terminal is a new board
    sayBoard();
}

void SimServer::sayBoard()
{
    if (m_settings.serial)
        m_out.line(QStringLiteral("lumaport-sim: board %1 answers Get Device ID with %2")
                       .arg(m_board)
                       .arg(quotedBytes(deviceIdReply(m_settings.serial->serial(m_board)))));
}

void SimServer::sendNumberedLine()
{
    if (!m_plugged || !m_port->held())
        return;
    const QByteArray line =
        QStringLiteral("line %1\r\n").arg(m_numbered + 1, 6, 10, QLatin1Char('0')).toLatin1();
    if (m_port->write(line))
        ++m_numbered;
}

void SimServer::takeArrivals()
{
    // Unplugged, nothing arrives; the quiet that ends a text run still comes.
    if (m_exitCode != 0 || !m_reader)
        return;
    const std::vector<PortReader::Arrival> arrivals = m_reader->take();
    for (const PortReader::Arrival &arrival : arrivals)
        handle(m_decoder.feed(
            arrival.bytes, ChipDecoder::Reading{arrival.at, arrival.notBefore, arrival.watched}));
    // A failure comes after the last bytes the line gave.
    if (const std::string why = m_reader->failure(); !why.empty()) {
        handle(m_decoder.finish());
        m_exitCode = failure(QString::fromStdString(why));
        QCoreApplication::exit(m_exitCode);
        return;
    }
    if (arrivals.empty())
        return;
    if (m_screen && !m_decoder.openText().isEmpty()) {
        m_screen->textArrived();
        showScreen();
    }
    if (m_video)
        m_video->show(m_decoder.openText());
    awaitQuiet();
}

void SimServer::takeWhatWaits()
{
    if (m_exitCode != 0 || !m_port)
        return;
    QByteArray rest;
    std::string why;
    const SimTime now = SimClock::now();
    while (m_port->readAvailable(rest, why) == SimPort::ReadStatus::Data) {
    }
    if (rest.isEmpty())
        return;
    handle(m_decoder.feed(rest, ChipDecoder::Reading{now, now, false}));
    // Unplugged, a run or a command still ends in quiet.
    awaitQuiet();
}

void SimServer::awaitQuiet()
{
    if (m_decoder.waitingForQuiet())
        m_quietTimer.start(int(m_settings.decoder.quiet.count()) + 1);
    else
        m_quietTimer.stop();
}

void SimServer::handle(const std::vector<SimEvent> &events)
{
    for (const SimEvent &event : events) {
        m_out.event(event.at, describeEvent(event));
        if (m_screen)
            m_screen->apply(event);
        if (m_video)
            m_video->apply(event);
        if (const auto *command = std::get_if<CommandEvent>(&event.what))
            reply(*command);
        else if (const auto *font = std::get_if<FontEvent>(&event.what))
            saveFont(event, *font);
    }
    showScreen();
    if (m_video)
        m_video->show(m_decoder.openText());
}

void SimServer::reply(const CommandEvent &command)
{
    const QByteArray reply =
        chipReplyTo(command,
                    m_settings.serial ? m_settings.serial->serial(m_board)
                                      : m_settings.idReply.value_or(QByteArray(kDeviceId)),
                    m_settings.versionReply);
    if (reply.isEmpty() || !m_port)
        return;
    if (m_settings.replyDelayMs > 0) {
        // One timer an answer, all of the same delay: they go out in order.
        QTimer::singleShot(m_settings.replyDelayMs, &m_lateReplies, [this, reply] { send(reply); });
        return;
    }
    send(reply);
}

void SimServer::send(const QByteArray &reply)
{
    if (!m_port)
        return;
    const bool sent = m_port->write(reply);
    m_out.event(SimClock::now(),
                sent ? QStringLiteral("reply     %1  [%2]  (the simulator's answer, "
                                      "not a real chip's)")
                           .arg(quotedBytes(reply), hexBytes(reply))
                     : QStringLiteral("reply     not sent: %1")
                           .arg(QString::fromStdString(m_port->error())));
}

void SimServer::saveFont(const SimEvent &event, const FontEvent &font)
{
    const QString file =
        QStringLiteral("%1-font%2-%3.bmp").arg(m_base).arg(font.font + 1).arg(++m_fontImages);
    m_out.event(
        event.at,
        font.image.save(file, "BMP")
            ? QStringLiteral("font      Font%1 image saved as %2").arg(font.font + 1).arg(file)
            : QStringLiteral("font      Font%1 image could not be "
                             "saved as %2")
                  .arg(font.font + 1)
                  .arg(file));
}

// Shows the screen when the pacer allows, else once it does. A PNG that
// cannot be written is told once, and again once it can be.
void SimServer::showScreen()
{
    if (!m_screen || !m_screen->pending())
        return;
    if (!m_screen->due()) {
        if (!m_screen->timer().isActive()) {
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(*m_screen->dueAt() - SimClock::now());
            m_screen->timer().start(std::max<qint64>(wait.count(), 0));
        }
        return;
    }
    const QString &pngPath = m_settings.screenPng;
    const QString error = m_screen->show(m_decoder.openText());
    if (!error.isEmpty() && !m_screenFailing)
        m_out.line(
            QStringLiteral("lumaport-sim: could not write the screen %1: %2").arg(pngPath, error));
    else if (error.isEmpty() && m_screenFailing)
        m_out.line(QStringLiteral("lumaport-sim: the screen %1 is written again").arg(pngPath));
    m_screenFailing = !error.isEmpty();
}

} // namespace lumaport::sim
