// lumaport-cli: the bench on the command line. It is a face over the same
// bench session as the window (port, link, reader, command table, font
// upload); only how it tells people things differs. See --help.
#include "CliTerminal.h"
#include "SerialPorts.h"
#include "StepText.h"
#include "Steps.h"
#include "chip/CommandTable.h"
#include "chip/FontPicture.h"
#include "chip/FontUpload.h"
#include "chip/PictureError.h"
#include "cli/font/FontTool.h"
#include "core/BenchSession.h"
#include "core/StopSignals.h"
#include "serial/CodeString.h"
#include "serial/OperatorTexts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <stdexcept>

using namespace lumaport;
using namespace lumaport::cli;

namespace {

enum ExitCode : int
{
    kDone = 0,
    kFailed = 1, // the port (open, settings, write, read) or a file failed
    kUsage = 2,
    kRefusedFile = 3,
};

const char *const kProgram = "lumaport-cli";

const char *const kUsageText =
    "Usage: lumaport-cli [--port COM1|COM2|DEVICE] [--quiet] COMMAND [ARGS]\n";

#ifdef _WIN32
#define LUMAPORT_PORT_HELP                                                                         \
    "  --port PORT   COM1 (the default) or COM2, in any case, the ports named by\n"                \
    "                LUMAPORT_COM1 and LUMAPORT_COM2 when set; anything else is a\n"               \
    "                device name (COM3, \\\\.\\COM10)\n"
#else
#define LUMAPORT_PORT_HELP                                                                         \
    "  --port PORT   COM1 (the default) or COM2, in any case: the devices named by\n"              \
    "                LUMAPORT_COM1 and LUMAPORT_COM2 (else /dev/ttyS0 and\n"                       \
    "                /dev/ttyS1); anything else is a device path\n"
#endif

const char *const kHelpText =
    "Usage: lumaport-cli [--port PORT] [--quiet] [--json] COMMAND [ARGS]\n"
    "Drives a ZQ4800-series video chip on a serial port (9600 baud, 8N1), exactly\n"
    "as the Lumaport window does.\n"
    "\n"
    "Commands:\n"
    "  commands                   list the chip's 19 commands: caption, default code,\n"
    "                             parameters\n"
    "  send NAME|CODE [--x N] [--y N] [--pos N] [--as-window] [WAIT]\n"
    "                             send one command by its caption (any case, \"clear\n"
    "                             screen\") or as a code string (\"27,83,3,3\")\n"
    "  text STRING [WAIT]         send free text, one byte a character (Latin-1)\n"
    "  font upload 1|2|3 FILE [--pause MS] [WAIT]\n"
    "                             upload a 2048-pixel-wide BMP picture as that font\n"
    "  run FILE|- [--dry-run]     run a sequence of these steps (and wait MS) with\n"
    "                             the port opened once; see lumaport-cli run --help\n"
    "  font check|preview|template|from-psf ...\n"
    "                             font pictures: see lumaport-cli font --help\n"
    "  listen [--hex] [--seconds S] [--idle MS]\n"
    "                             print received bytes until Ctrl+C, S seconds or MS\n"
    "                             milliseconds of silence\n"
    "  ports                      list the serial devices --port can name\n"
    "\n"
    "WAIT: after the write, --until TEXT (as soon as TEXT has arrived; C escapes\n"
    "such as \\r), --idle MS (after MS of silence), --timeout MS (at most MS);\n"
    "--hex prints what arrived as hex pairs. --listen MS is --timeout MS.\n"
    "\n"
    "Options, before or after the command:\n" LUMAPORT_PORT_HELP
    "  --quiet       no progress and no port name on stderr; messages about\n"
    "                failures still come\n"
    "  --json        one JSON object a step on stdout instead of the received bytes:\n"
    "                line, step, sent, received, reply, result, reason, ms\n"
    "  -h, --help    this text; COMMAND --help explains a command\n"
    "  -v, --version the version\n"
    "\n"
    "Received bytes go to stdout unchanged; progress and messages go to stderr.\n"
    "The port is held, exclusively, only while a command (or a run) runs.\n"
    "\n"
    "Exit status: 0 done, 1 the port or a file failed (open, settings, write,\n"
    "read, stdout), 2 usage, 3 a refused font file, 4 a wait timed out without\n"
    "the awaited text, 128 + N stopped by signal N (130 Ctrl+C, 143 TERM, 129 a\n"
    "closed terminal).\n";

const char *const kRunHelp =
    "Usage: lumaport-cli run FILE|- [--dry-run]\n"
    "Runs the steps of FILE (- for standard input) with the port opened once:\n"
    "DTR and RTS are raised once, and the device's settings restored once, at the\n"
    "end. One step a line, in the words of the single commands:\n"
    "    # board bring-up\n"
    "    font upload 1 fonts/main.bmp\n"
    "    send \"clear screen\"\n"
    "    send \"set cursor position\" --x 2 --y 1\n"
    "    text \"BOARD OK\"\n"
    "    send \"get device id\" --until \"\\r\" --timeout 1000\n"
    "    wait 200\n"
    "Words are quoted as in a POSIX shell; # starts a comment; paths are relative\n"
    "to FILE. The whole file is checked before the port opens: a bad step exits\n"
    "2 (3 for a refused font file), naming its line, and sends nothing. The first\n"
    "step that fails ends the run with 1 (4 for a wait that timed out), naming its\n"
    "line and how many steps were done.\n"
    "  --dry-run   print each step's bytes in hex; the port is not opened\n";

enum : int
{
    kTimedOut = 4,
};

// --port, --quiet and --json may stand anywhere before a "--".
struct GlobalOptions
{
    std::optional<QString> port;
    bool quiet = false;
    bool json = false;

    // Takes them out of args.
    static GlobalOptions take(QStringList &args)
    {
        GlobalOptions options;
        for (qsizetype i = 0; i < args.size();) {
            const QString &arg = args[i];
            if (arg == QStringLiteral("--"))
                break;
            if (arg == QStringLiteral("--quiet")) {
                options.quiet = true;
                args.removeAt(i);
            } else if (arg == QStringLiteral("--json")) {
                options.json = true;
                args.removeAt(i);
            } else if (arg == QStringLiteral("--port")) {
                if (i + 1 >= args.size())
                    throw Usage("--port needs a port: COM1, COM2 or a device");
                options.port = args[i + 1];
                args.remove(i, 2);
            } else if (arg.startsWith(QStringLiteral("--port="))) {
                options.port = arg.mid(7);
                args.removeAt(i);
            } else {
                ++i;
            }
        }
        if (options.port && options.port->isEmpty())
            throw Usage("--port needs a port: COM1, COM2 or a device");
        return options;
    }
};

// A command that is not a step: its parser prints its help itself.
struct CommandLine : CommandOptions
{
    // False when the command's help was printed instead.
    bool parse(const QStringList &args, const char *helpText)
    {
        if (CommandOptions::parse(args))
            return true;
        Stdout::write(helpText);
        return false;
    }
};

// How one step went, for the exit status, the messages and --json.
struct StepResult
{
    Outcome outcome;
    bool timedOut = false; // waited the whole --timeout without --until's text
    std::size_t sent = 0;
    QByteArray received;
    qint64 ms = 0;
};

QString jsonResult(const StepResult &result)
{
    if (StopSignals::caught() || result.outcome.kind == Outcome::Kind::Interrupted)
        return QStringLiteral("interrupted");
    if (result.timedOut)
        return QStringLiteral("timeout");
    return result.outcome.ok() ? QStringLiteral("ok") : QStringLiteral("failed");
}

// The command line's face over a bench session: received bytes to stdout,
// messages to stderr, an outcome to an exit status.
class Bench final : public ReceivedBytesConsumer
{
public:
    Bench(const GlobalOptions &options, StopSignals &stopSignals)
        : m_options(options), m_session(SessionSetup{.messages = &m_messages,
                                                     .devices = PortDevices::fromEnvironment(),
                                                     .program = kProgram,
                                                     .title = kProgram})
    {
        QString name = options.port.value_or(QStringLiteral("COM1"));
        if (comPortNumber(name.toStdString()) == 0) {
            const ResolvedPort resolved = resolvePortName(name, portsRoot());
            if (!resolved.error.isEmpty())
                throw Usage(resolved.error.toStdString());
            name = resolved.name;
        }
        m_session.setPortName(QFile::encodeName(name).toStdString());
        QObject::connect(&stopSignals, &StopSignals::stopRequested, &m_loop, &QEventLoop::quit);
    }

    // Where /dev and /sys are: "/" but for tests.
    static QString portsRoot()
    {
        const QString root = qEnvironmentVariable("LUMAPORT_PORTS_ROOT");
        return root.isEmpty() ? QStringLiteral("/") : root;
    }

    BenchSession &session() { return m_session; }
    MessagePresenter &messages() { return m_messages; }
    bool quiet() const { return m_options.quiet; }
    bool json() const { return m_options.json; }

    // Says which device a command without --port uses, once.
    void nameThePort()
    {
        if (m_options.port || m_options.quiet || m_named)
            return;
        m_named = true;
        std::fprintf(stderr, "%s: %s is %s\n", kProgram, m_session.PortName().c_str(),
                     m_session.devicePath().c_str());
    }

    // Start, as the window's button: the port opens and unread input is
    // dropped; the reader's bytes go to stdout from now on.
    Outcome startListening(bool hex)
    {
        nameThePort();
        m_output.emplace(hex);
        return m_session.startReceiving(*this);
    }

    // Runs the reader's hand-offs until a limit, a signal, a failed port or
    // a failed stdout; then Stop.
    int listen(std::optional<std::chrono::milliseconds> total,
               std::optional<std::chrono::milliseconds> idle)
    {
        Await await;
        if (total)
            await.timeoutMs = int(total->count());
        if (idle)
            await.idleMs = int(idle->count());
        waitFor(await);
        return stop();
    }

    // Stop: what the reader still holds is printed, then the port is closed.
    int stop()
    {
        const bool failed = m_failed;
        m_session.stopReceiving();
        if (m_output)
            m_output->finish();
        m_output.reset();
        m_failed = false;
        if (StopSignals::caught())
            return StopSignals::exitStatus();
        if (Stdout::failed())
            return kFailed;
        return failed ? kFailed : kDone;
    }

    // Sends a step and waits as it says. The port is open already (run, or
    // a step that waits), or opens and closes for the step alone.
    StepResult execute(const Step &step)
    {
        StepResult result;
        QElapsedTimer clock;
        clock.start();
        m_stepBytes.clear();
        if (m_output)
            m_output->setHex(step.await.hex);
        const std::vector<std::uint8_t> bytes = step.bytes();
        switch (step.kind) {
        case Step::Kind::Send:
            result.outcome = step.lenient
                                 ? m_session.SendCodeString(step.code)
                                 : m_session.sendBytes(std::string_view(
                                       reinterpret_cast<const char *>(bytes.data()), bytes.size()));
            break;
        case Step::Kind::Text:
            result.outcome = m_session.sendBytes(step.text);
            break;
        case Step::Kind::FontUpload: {
            Progress progress("font " + std::to_string(step.font), m_options.quiet);
            const FontUploadResult upload = m_session.uploadFont(
                step.picture, step.font - 1, [&](int percent) { progress.show(percent); },
                [pause = step.pauseMs](std::chrono::milliseconds) {
                    sleepFor(std::chrono::milliseconds(pause));
                },
                [] { return StopSignals::caught() != 0; });
            progress.finish(upload.outcome.ok() ? 100 : -1);
            result.outcome = upload.outcome;
            result.sent = std::size_t(upload.blocksSent) *
                          std::size_t(kRowPacketSize + kBlockNumberPacketSize);
            break;
        }
        case Step::Kind::Wait: {
            Await await;
            await.timeoutMs = step.waitMs;
            waitFor(await);
            break;
        }
        }
        if (step.kind != Step::Kind::FontUpload && step.kind != Step::Kind::Wait &&
            result.outcome.ok())
            result.sent = bytes.size();
        if (result.outcome.ok() && step.await.any() && !StopSignals::caught())
            result.timedOut = !waitFor(step.await);
        if (m_failed && result.outcome.ok())
            result.outcome = Outcome::failed(Outcome::Kind::ReadFailed, "the port failed");
        if (StopSignals::caught() && result.outcome.ok())
            result.outcome = Outcome::failed(Outcome::Kind::Interrupted,
                                             std::string(operatorText(Outcome::Kind::Interrupted)));
        result.received = m_stepBytes;
        result.ms = clock.elapsed();
        return result;
    }

    // Prints a step's JSON object, one line.
    void report(const Step &step, const StepResult &result)
    {
        if (!m_options.json)
            return;
        QJsonObject object{{QStringLiteral("step"), step.source},
                           {QStringLiteral("sent"), qint64(result.sent)},
                           {QStringLiteral("received"), qint64(result.received.size())},
                           {QStringLiteral("reply"), QString::fromLatin1(result.received)},
                           {QStringLiteral("result"), jsonResult(result)},
                           {QStringLiteral("ms"), result.ms}};
        if (step.line > 0)
            object.insert(QStringLiteral("line"), step.line);
        if (!result.outcome.ok() && !result.outcome.reason.empty())
            object.insert(QStringLiteral("reason"), QString::fromStdString(result.outcome.reason));
        Stdout::write(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n");
    }

private:
    // Runs hand-offs until what await asks for: true when --until's text came
    // (or nothing was awaited), false at the timeout without it. A signal, a
    // failed port or a failed stdout end it too.
    bool waitFor(const Await &await)
    {
        if (await.until && m_stepBytes.contains(*await.until))
            return true;
        if (!m_session.Receiving() || StopSignals::caught() || Stdout::failed())
            return !await.until;
        QTimer total;
        QTimer idle;
        QTimer stdoutCheck;
        bool timedOut = false;
        // A wait step's silence is the point: kept to the millisecond.
        total.setTimerType(Qt::PreciseTimer);
        idle.setTimerType(Qt::PreciseTimer);
        total.setSingleShot(true);
        QObject::connect(&total, &QTimer::timeout, &m_loop, [&] {
            timedOut = true;
            m_loop.quit();
        });
        QObject::connect(&idle, &QTimer::timeout, &m_loop, &QEventLoop::quit);
        // A pipe whose reader has gone ends the command even while the chip
        // is silent.
        QObject::connect(&stdoutCheck, &QTimer::timeout, &m_loop, [this] {
            if (Stdout::readerGone())
                m_loop.quit();
        });
        if (const int limit = await.limitMs(); limit >= 0)
            total.start(limit);
        if (await.idleMs) {
            m_idle = &idle;
            idle.setSingleShot(true);
            idle.start(*await.idleMs);
        }
        m_until = await.until ? &*await.until : nullptr;
        stdoutCheck.start(200);
        m_loop.exec();
        m_idle = nullptr;
        m_until = nullptr;
        if (await.until)
            return m_stepBytes.contains(*await.until);
        return !timedOut || !await.until;
    }

    void takeReceivedBytes(const std::uint8_t *bytes, std::size_t count) override
    {
        m_stepBytes.append(reinterpret_cast<const char *>(bytes), qsizetype(count));
        if (!m_options.json && m_output && !m_output->add(bytes, count)) {
            // stdout has failed: nothing more is read.
            m_session.stopReceiving();
            m_loop.quit();
        }
        if (m_idle)
            m_idle->start();
        if (m_until && m_stepBytes.contains(*m_until))
            m_loop.quit();
    }
    void receivingFailed() override
    {
        m_failed = true;
        m_loop.quit();
    }

    const GlobalOptions &m_options;
    StderrPresenter m_messages;
    BenchSession m_session;
    QEventLoop m_loop;
    std::optional<ReceivedOutput> m_output;
    QByteArray m_stepBytes; // what arrived since the current step began
    QTimer *m_idle = nullptr;
    const QByteArray *m_until = nullptr;
    bool m_failed = false;
    bool m_named = false;
};

int exitStatusFor(const StepResult &result);
int exitStatusFor(const Outcome &outcome)
{
    StepResult result;
    result.outcome = outcome;
    return exitStatusFor(result);
}

int exitStatusFor(const StepResult &result)
{
    if (StopSignals::caught())
        return StopSignals::exitStatus();
    if (result.timedOut)
        return kTimedOut;
    switch (result.outcome.kind) {
    case Outcome::Kind::Done:
        return kDone;
    case Outcome::Kind::Refused:
        return kUsage;
    default:
        return kFailed;
    }
}

int commandsCommand(const QStringList &args)
{
    CommandLine line;
    if (!line.parse(args, "Usage: lumaport-cli commands\n"
                          "Lists the chip's 19 commands: caption, default code and the\n"
                          "parameters that follow it, with their defaults.\n"))
        return kDone;
    if (!line.parser.positionalArguments().isEmpty())
        throw Usage("commands takes no arguments");
    for (const CommandRow &row : kCommandRows) {
        std::string params;
        if (row.params == CommandParams::CursorXY)
            params = "x y (--x " + std::string(kDefaultX) + " --y " + std::string(kDefaultY) + ")";
        else if (row.params == CommandParams::VerticalPos)
            params = "pos (--pos " + std::string(kDefaultPos) + ")";
        char text[128];
        std::snprintf(text, sizeof text, "%-24.*s%-8.*s%s\n", int(row.caption.size()),
                      row.caption.data(), int(row.defaultCode.size()), row.defaultCode.data(),
                      params.c_str());
        if (!Stdout::write(text))
            break;
    }
    return kDone;
}

// Tells why a font file was refused, in the window's words.
int refused(Bench &bench, const FileRefused &refusal, const std::string &where = {})
{
    const std::string text = where + refusal.what();
    bench.messages().present(refusal.asError ? errorMessage(text, kProgram)
                                             : plainMessage(text, kProgram));
    return kRefusedFile;
}

// A single command on the command line: one step. It opens the port for
// itself, with the reader started first when it waits, so that nothing the
// chip answers is missed.
int stepCommand(Bench &bench, const QStringList &words)
{
    std::optional<Step> step;
    std::string help;
    try {
        step = parseStep(words, QDir::currentPath(), &help);
    } catch (const FileRefused &refusal) {
        return refused(bench, refusal);
    }
    if (!step) {
        Stdout::write(help);
        return kDone;
    }
    if (StopSignals::caught())
        return StopSignals::exitStatus();
    const bool waits = step->await.any() || bench.json();
    if (waits) {
        if (Outcome started = bench.startListening(step->await.hex); !started.ok())
            return exitStatusFor(started);
    } else {
        bench.nameThePort();
    }
    const StepResult result = bench.execute(*step);
    const int stopped = waits ? bench.stop() : kDone;
    bench.report(*step, result);
    if (result.timedOut && !bench.json())
        std::fprintf(stderr, "%s: no \"%s\" within %d ms\n", kProgram,
                     step->await.until->toStdString().c_str(), step->await.limitMs());
    const int status = exitStatusFor(result);
    return status != kDone ? status : stopped;
}

int runCommand(Bench &bench, const QStringList &args)
{
    CommandLine line;
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    line.parser.addOption(dryRun);
    if (!line.parse(args, kRunHelp))
        return kDone;
    const QStringList words = line.parser.positionalArguments();
    if (words.size() != 1)
        throw Usage("run takes one FILE (- for standard input)");
    QFile file;
    QString baseDir = QDir::currentPath();
    if (words.first() == QStringLiteral("-")) {
        if (!file.open(stdin, QIODevice::ReadOnly))
            throw Usage("cannot read standard input");
    } else {
        file.setFileName(words.first());
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s: cannot read %s: %s\n", kProgram,
                         QFile::encodeName(words.first()).constData(),
                         file.errorString().toLocal8Bit().constData());
            return kFailed;
        }
        baseDir = QFileInfo(file).absolutePath();
    }
    const SplitResult split = splitSequence(QString::fromUtf8(file.readAll()));
    if (!split.error.isEmpty())
        throw Usage(split.error.toStdString());
    if (split.steps.empty())
        throw Usage("no steps in " + words.first().toStdString());

    // Every step is judged before the port opens.
    std::vector<Step> steps;
    for (const StepLine &stepLine : split.steps) {
        const std::string where = "line " + std::to_string(stepLine.line) + ": ";
        try {
            std::optional<Step> step = parseStep(stepLine.words, baseDir);
            if (!step)
                throw Usage("--help is not a step");
            step->line = stepLine.line;
            steps.push_back(std::move(*step));
        } catch (const Usage &usage) {
            throw Usage(where + usage.what());
        } catch (const FileRefused &refusal) {
            return refused(bench, refusal, where);
        }
    }

    if (line.parser.isSet(dryRun)) {
        for (const Step &step : steps) {
            std::string text =
                "line " + std::to_string(step.line) + ": " + step.source.toStdString() + "\n";
            const std::vector<std::uint8_t> bytes = step.bytes();
            for (std::size_t at = 0; at < bytes.size(); at += 16) {
                const std::vector<std::uint8_t> row(
                    bytes.begin() + std::ptrdiff_t(at),
                    bytes.begin() + std::ptrdiff_t(std::min(bytes.size(), at + 16)));
                text += "  " + hexPairs(row) + "\n";
            }
            if (!Stdout::write(text))
                return kFailed;
        }
        return kDone;
    }

    if (StopSignals::caught())
        return StopSignals::exitStatus();
    // One open for the whole run: the reader keeps the port open between
    // steps and prints what the chip says.
    if (Outcome started = bench.startListening(false); !started.ok())
        return exitStatusFor(started);
    int status = kDone;
    std::size_t done = 0;
    for (const Step &step : steps) {
        const StepResult result = bench.execute(step);
        bench.report(step, result);
        status = exitStatusFor(result);
        if (status != kDone) {
            std::string what = result.timedOut
                                   ? "no \"" + step.await.until->toStdString() + "\" within " +
                                         std::to_string(step.await.limitMs()) + " ms"
                                   : result.outcome.reason;
            std::fprintf(stderr, "%s: line %d: %s: %s; %zu of %zu steps done\n", kProgram,
                         step.line, step.source.toStdString().c_str(), what.c_str(), done,
                         steps.size());
            break;
        }
        ++done;
    }
    const int stopped = bench.stop();
    return status != kDone ? status : stopped;
}

int fontCommand(Bench &bench, const QStringList &args)
{
    if (!args.isEmpty() && args.first() == QStringLiteral("upload"))
        return stepCommand(bench, QStringList{QStringLiteral("font")} + args);
    QString outText;
    QTextStream out(&outText);
    QTextStream err(stderr);
    int code = kDone;
    if (args.isEmpty() || args.first() == QStringLiteral("--help") ||
        args.first() == QStringLiteral("-h")) {
        if (args.isEmpty()) {
            err << "Usage: lumaport-cli font upload|check|preview|template|from-psf ...\n";
            return kUsage;
        }
        out << "Usage: lumaport-cli font COMMAND [ARGS]\n"
               "  upload 1|2|3 FILE [--pause MS] [WAIT]\n"
               "      upload FILE as that font, as the window's font buttons do\n"
            << fontToolCommandList() << "Each takes --help.\n";
    } else {
        code = runFontTool(args, out, err);
    }
    out.flush();
    Stdout::write(outText.toLocal8Bit().toStdString());
    return code;
}

int listenCommand(Bench &bench, const QStringList &args)
{
    CommandLine line;
    const QCommandLineOption hex(QStringLiteral("hex"), QStringLiteral("hex"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("s"),
                                     QStringLiteral("S"));
    const QCommandLineOption idle(QStringLiteral("idle"), QStringLiteral("idle"),
                                  QStringLiteral("MS"));
    line.parser.addOptions({hex, seconds, idle});
    if (!line.parse(args, "Usage: lumaport-cli listen [--hex] [--seconds S] [--idle MS]\n"
                          "Prints the bytes the chip sends, as they are, on stdout, as the\n"
                          "window's Start does; unread input waiting from before is dropped.\n"
                          "  --hex         hex pairs instead, 16 a line\n"
                          "  --seconds S   stop after S seconds\n"
                          "  --idle MS     stop after MS milliseconds without a byte\n"
                          "Without a limit it runs until Ctrl+C.\n"))
        return kDone;
    if (!line.parser.positionalArguments().isEmpty())
        throw Usage("listen takes no arguments");
    std::optional<std::chrono::milliseconds> total;
    std::optional<std::chrono::milliseconds> silence;
    if (const int s = line.milliseconds(seconds, -1); s >= 0)
        total = std::chrono::seconds(s);
    if (const int ms = line.milliseconds(idle, -1); ms >= 0)
        silence = std::chrono::milliseconds(ms);
    if (StopSignals::caught())
        return StopSignals::exitStatus();
    if (Outcome started = bench.startListening(line.parser.isSet(hex)); !started.ok())
        return exitStatusFor(started);
    return bench.listen(total, silence);
}

int portsCommand(const QStringList &args)
{
    CommandLine line;
    if (!line.parse(args, "Usage: lumaport-cli ports\n"
                          "Lists the serial devices --port can name: the /dev/serial/by-id\n"
                          "links of USB adapters with the device each stands for, and the\n"
                          "ttyUSB, ttyACM and ttyS devices that exist and answer, with the\n"
                          "vendor and product ids, product name and serial number of USB\n"
                          "adapters (on Windows: the COM ports the system lists). --port takes\n"
                          "a by-id name, or a prefix that fits only one.\n"))
        return kDone;
    if (!line.parser.positionalArguments().isEmpty())
        throw Usage("ports takes no arguments");
    const std::vector<SerialPortEntry> ports = listSerialPorts(Bench::portsRoot());
    if (ports.empty()) {
        Stdout::write("No serial ports found: no USB serial adapter is plugged in and no "
                      "serial port answers.\n");
        return kDone;
    }
    for (const SerialPortEntry &entry : ports)
        if (!Stdout::write(describe(entry).toLocal8Bit().toStdString()))
            break;
    return kDone;
}

int run(QStringList arguments, StopSignals &stopSignals)
{
    arguments.removeFirst();
    const GlobalOptions global = GlobalOptions::take(arguments);
    // What comes before the command: --help, --version.
    if (!arguments.isEmpty() && (arguments.first() == QStringLiteral("-h") ||
                                 arguments.first() == QStringLiteral("--help"))) {
        Stdout::write(kHelpText);
        return kDone;
    }
    if (!arguments.isEmpty() && (arguments.first() == QStringLiteral("-v") ||
                                 arguments.first() == QStringLiteral("--version"))) {
        Stdout::write(std::string(kProgram) + " " + LUMAPORT_VERSION + "\n");
        return kDone;
    }
    if (arguments.isEmpty())
        throw Usage("no COMMAND given");
    const QString command = arguments.first();
    if (command.startsWith(u'-'))
        throw Usage("unknown option '" + command.toStdString() + "'");
    if (command == QStringLiteral("commands"))
        return commandsCommand(arguments.mid(1));
    if (command == QStringLiteral("ports"))
        return portsCommand(arguments.mid(1));

    Bench bench(global, stopSignals);
    if (command == QStringLiteral("send") || command == QStringLiteral("text"))
        return stepCommand(bench, arguments);
    if (command == QStringLiteral("font"))
        return fontCommand(bench, arguments.mid(1));
    if (command == QStringLiteral("run"))
        return runCommand(bench, arguments.mid(1));
    if (command == QStringLiteral("listen"))
        return listenCommand(bench, arguments.mid(1));
    throw Usage("unknown command \"" + command.toStdString() + "\"");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
#ifndef _WIN32
    // A reader of stdout that goes away makes the write fail, which ends the
    // command with the port released; the signal would end it on the spot.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // HUP, INT, QUIT and TERM end a command between two writes, with the port
    // put back as it was found and released.
    StopSignals stopSignals;
    int code = kDone;
    try {
        code = run(QCoreApplication::arguments(), stopSignals);
    } catch (const Usage &usage) {
        std::fprintf(stderr, "%s: %s\n%sTry 'lumaport-cli --help' for more information.\n",
                     kProgram, usage.what(), kUsageText);
        code = kUsage;
    }
    if (StopSignals::caught()) {
        std::fprintf(stderr, "\n%s: stopped by signal %d\n", kProgram, StopSignals::caught());
        code = StopSignals::exitStatus();
    }
    if (!Stdout::close()) {
        std::fprintf(stderr, "%s: %s\n", kProgram, Stdout::error().c_str());
        if (code == kDone)
            code = kFailed;
    }
    StopSignals::cleanedUp();
    return code;
}
