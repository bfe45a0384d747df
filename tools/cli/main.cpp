// lumaport-cli: the bench on the command line. It drives the chip through the
// same serial link, code strings, command table and font upload as the window;
// only how it tells people things differs. See --help.
#include "CliTerminal.h"
#include "chip/CommandTable.h"
#include "chip/FontPicture.h"
#include "chip/FontUpload.h"
#include "chip/PictureError.h"
#include "serial/CodeString.h"
#include "serial/Port.h"
#include "serial/SerialLink.h"
#include "tools/fonttools/FontTool.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <stdexcept>

using namespace lumaport;
using namespace lumaport::cli;
using Clock = std::chrono::steady_clock;

namespace {

enum ExitCode : int
{
    kDone = 0,
    kPortFailed = 1,
    kUsage = 2,
    kRefusedFile = 3,
    kInterrupted = 130,
};

const char *const kProgram = "lumaport-cli";

const char *const kUsageText =
    "Usage: lumaport-cli [--port COM1|COM2|DEVICE] [--quiet] COMMAND [ARGS]\n";

const char *const kHelpText =
    "Usage: lumaport-cli [--port COM1|COM2|DEVICE] [--quiet] COMMAND [ARGS]\n"
    "Drives a ZQ4800-series video chip on a serial port (9600 baud, 8N1), exactly\n"
    "as the Lumaport window does.\n"
    "\n"
    "Commands:\n"
    "  commands                   list the chip's 19 commands: caption, default code,\n"
    "                             parameters\n"
    "  send NAME|CODE [--x N] [--y N] [--pos N] [--listen MS]\n"
    "                             send one command by its caption (any case, \"clear\n"
    "                             screen\") or as a code string (\"27,83,3,3\")\n"
    "  text STRING [--listen MS]  send free text, one byte a character (Latin-1)\n"
    "  font upload 1|2|3 FILE [--listen MS]\n"
    "                             upload a 2048-pixel-wide BMP picture as that font\n"
    "  font check|preview|template|from-psf ...\n"
    "                             font pictures: see lumaport-cli font --help\n"
    "  listen [--hex] [--seconds S] [--idle MS]\n"
    "                             print received bytes until Ctrl+C, S seconds or MS\n"
    "                             milliseconds of silence\n"
    "\n"
    "Options:\n"
    "  --port PORT   COM1 (the default) or COM2, the devices named by LUMAPORT_COM1\n"
    "                and LUMAPORT_COM2 (else /dev/ttyS0 and /dev/ttyS1); anything\n"
    "                else is a device path\n"
    "  --quiet       no progress on stderr; messages about failures still come\n"
    "  -h, --help    this text; COMMAND --help explains a command\n"
    "  --version     the version\n"
    "\n"
    "Received bytes go to stdout unchanged; progress and messages go to stderr.\n"
    "The port is held, exclusively, only while a command (and its --listen) runs.\n"
    "\n"
    "Exit status: 0 done, 1 the port failed (open, settings, write, read),\n"
    "2 usage, 3 a refused font file, 130 interrupted.\n";

struct Usage : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
struct Interrupted
{
};

std::atomic<bool> g_interrupted{false};
std::atomic<SerialPort *> g_reading{nullptr};

// Ctrl+C or SIGTERM: a pending read wakes at once; a send or an upload stops
// between two writes, and the port is closed and left as it was found.
void onStopSignal(int)
{
    g_interrupted.store(true);
    if (SerialPort *port = g_reading.load())
        port->abortRead();
}

void installStopSignals()
{
#ifdef _WIN32
    // Windows runs the Ctrl+C handler on a thread of its own; abortRead() is
    // safe there too. Writes to a closed pipe fail without a signal.
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
#else
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

// The options that may come before or after the command.
struct GlobalOptions
{
    QCommandLineOption port{QStringLiteral("port"), QStringLiteral("port"), QStringLiteral("PORT")};
    QCommandLineOption quiet{QStringLiteral("quiet"), QStringLiteral("quiet")};
    std::optional<QString> portName;
    bool isQuiet = false;

    void take(const QCommandLineParser &parser)
    {
        if (parser.isSet(port))
            portName = parser.value(port);
        isQuiet = isQuiet || parser.isSet(quiet);
    }
};
GlobalOptions g_global;

// A command's own parser: its options, the global ones again, and --help.
struct CommandLine
{
    QCommandLineParser parser;
    QCommandLineOption help{QStringList{QStringLiteral("h"), QStringLiteral("help")}};

    CommandLine() { parser.addOptions({help, g_global.port, g_global.quiet}); }

    // False when the command's help was printed instead.
    bool parse(const QStringList &args, const char *helpText)
    {
        if (!parser.parse(QStringList{QString::fromLatin1(kProgram)} + args))
            throw Usage(parser.errorText().toStdString());
        if (parser.isSet(help)) {
            std::fputs(helpText, stdout);
            return false;
        }
        g_global.take(parser);
        return true;
    }
    int milliseconds(const QCommandLineOption &option, int fallback) const
    {
        if (!parser.isSet(option))
            return fallback;
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < 0)
            throw Usage("--" + option.names().constLast().toStdString() +
                        " takes a whole number of milliseconds or seconds, 0 or more");
        return value;
    }
};

QCommandLineOption listenOption()
{
    return QCommandLineOption(QStringLiteral("listen"),
                              QStringLiteral("Keep the port open MS ms and print what arrives."),
                              QStringLiteral("MS"));
}

// Everything a command needs from the program: the link it sends through and
// how it reports.
struct Bench
{
    StderrMessages messages;
    PortHandleCell handle;
    bool keepOpen = false; // --listen: the port stays open after the send
    SerialLink link{handle, LinkSetup{.devicePath =
                                          [] {
                                              return devicePathFor(
                                                  QFile::encodeName(g_global.portName.value_or(
                                                                        QStringLiteral("COM1")))
                                                      .toStdString());
                                          },
                                      .messages = &messages,
                                      .receiverIdle = [this] { return !keepOpen; },
                                      .program = kProgram}};

    ~Bench() { link.close(); }
};

struct ListenLimits
{
    std::optional<Clock::duration> total;
    std::optional<Clock::duration> idle;
};

// Prints what arrives on the open port until a limit or Ctrl+C.
int listen(Bench &bench, const ListenLimits &limits, bool hex)
{
    const auto port = bench.handle.get();
    if (!port)
        return kPortFailed;
    ReceivedOutput out(hex);
    const auto began = Clock::now();
    auto lastByte = began;
    constexpr auto kFlushAfter = std::chrono::milliseconds(20);
    g_reading.store(port.get());
    struct Done
    {
        ~Done() { g_reading.store(nullptr); }
    } done;
    while (!g_interrupted.load()) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kFlushAfter);
        const auto now = Clock::now();
        if (limits.total) {
            if (now - began >= *limits.total)
                break;
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      began + *limits.total - now));
        }
        if (limits.idle) {
            if (now - lastByte >= *limits.idle)
                break;
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      lastByte + *limits.idle - now));
        }
        std::uint8_t byte = 0;
        switch (port->readByte(byte, std::max(wait, std::chrono::milliseconds(0)))) {
        case SerialPort::ReadStatus::Byte:
            out.add(byte);
            lastByte = Clock::now();
            break;
        case SerialPort::ReadStatus::TimedOut:
        case SerialPort::ReadStatus::Aborted:
            out.flush();
            break;
        case SerialPort::ReadStatus::Closed:
        case SerialPort::ReadStatus::Failed:
            out.finish();
            bench.messages.present(
                {MessageKind::Application, "Problem", "Receiving stopped: the COM port failed."});
            std::fprintf(stderr, "%s: %s\n", kProgram, port->error().c_str());
            return kPortFailed;
        }
    }
    out.finish();
    return g_interrupted.load() ? kInterrupted : kDone;
}

// Opens the port for a send that --listen follows: unread input is discarded
// first, as Start does in the window.
bool openForListening(Bench &bench, int listenMs)
{
    if (listenMs < 0)
        return true;
    bench.keepOpen = true;
    if (!bench.link.open())
        return false;
    bench.link.purgeInput();
    return true;
}

int afterSend(Bench &bench, SendOutcome outcome, int listenMs)
{
    int code = kDone;
    switch (outcome) {
    case SendOutcome::Sent:
        break;
    case SendOutcome::Refused:
        return kUsage;
    case SendOutcome::PortFailed:
    case SendOutcome::WriteFailed:
        code = kPortFailed;
        break;
    }
    if (listenMs >= 0 && bench.link.isOpen() && !g_interrupted.load()) {
        const int heard = listen(bench, {std::chrono::milliseconds(listenMs), std::nullopt}, false);
        if (code == kDone)
            code = heard;
    }
    bench.link.close();
    return g_interrupted.load() ? kInterrupted : code;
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
        std::printf("%-24.*s%-8.*s%s\n", int(row.caption.size()), row.caption.data(),
                    int(row.defaultCode.size()), row.defaultCode.data(), params.c_str());
    }
    return kDone;
}

const CommandRow *rowByCaption(const QString &name)
{
    for (const CommandRow &row : kCommandRows)
        if (QString::fromLatin1(row.caption.data(), qsizetype(row.caption.size()))
                .compare(name.simplified(), Qt::CaseInsensitive) == 0)
            return &row;
    return nullptr;
}

bool looksLikeCodeString(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (!c.isDigit() && c != u',' && c != u' ')
            return false;
    return true;
}

int sendCommand(Bench &bench, const QStringList &args)
{
    CommandLine line;
    const QCommandLineOption x(QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("N"));
    const QCommandLineOption y(QStringLiteral("y"), QStringLiteral("y"), QStringLiteral("N"));
    const QCommandLineOption pos(QStringLiteral("pos"), QStringLiteral("pos"), QStringLiteral("N"));
    const QCommandLineOption listenFor = listenOption();
    line.parser.addOptions({x, y, pos, listenFor});
    if (!line.parse(args,
                    "Usage: lumaport-cli send NAME|CODE [--x N] [--y N] [--pos N] [--listen MS]\n"
                    "Sends one command, as its button in the window does.\n"
                    "  NAME         a caption of `lumaport-cli commands`, in any case\n"
                    "               (\"clear screen\"), sent with its default code\n"
                    "  CODE         a code string: decimal byte values and commas (\"27,83,3,3\")\n"
                    "  --x N --y N  the parameters of \"Set Cursor Position\" (default 3 and 3)\n"
                    "  --pos N      the parameter of \"Set Vertical Position\" (default 16)\n"
                    "  --listen MS  keep the port open MS milliseconds after the write and print\n"
                    "               what the chip sends back on stdout\n"))
        return kDone;
    const QStringList words = line.parser.positionalArguments();
    if (words.size() != 1)
        throw Usage("send takes one command name or code string");
    const QString what = words.first();
    std::string code;
    if (const CommandRow *row = rowByCaption(what)) {
        if ((line.parser.isSet(x) || line.parser.isSet(y)) &&
            row->params != CommandParams::CursorXY)
            throw Usage("--x and --y go with \"Set Cursor Position\"");
        if (line.parser.isSet(pos) && row->params != CommandParams::VerticalPos)
            throw Usage("--pos goes with \"Set Vertical Position\"");
        auto text = [&](const QCommandLineOption &option, std::string_view fallback) {
            return line.parser.isSet(option) ? line.parser.value(option).toLatin1().toStdString()
                                             : std::string(fallback);
        };
        code = commandCodeString(row->params, row->defaultCode, text(x, kDefaultX),
                                 text(y, kDefaultY), text(pos, kDefaultPos));
    } else if (looksLikeCodeString(what)) {
        if (line.parser.isSet(x) || line.parser.isSet(y) || line.parser.isSet(pos))
            throw Usage("--x, --y and --pos go with a command name; a code string has its "
                        "parameters in it");
        code = what.toLatin1().toStdString();
    } else {
        throw Usage("no command is called \"" + what.toStdString() +
                    "\"; see lumaport-cli commands");
    }
    const int listenMs = line.milliseconds(listenFor, -1);
    if (!openForListening(bench, listenMs))
        return kPortFailed;
    return afterSend(bench, bench.link.sendCodeString(code), listenMs);
}

int textCommand(Bench &bench, const QStringList &args)
{
    CommandLine line;
    const QCommandLineOption listenFor = listenOption();
    line.parser.addOption(listenFor);
    if (!line.parse(args, "Usage: lumaport-cli text STRING [--listen MS]\n"
                          "Sends STRING as the window's Send button sends the user string:\n"
                          "one byte a character (Latin-1, '?' for a character outside it),\n"
                          "nothing added.\n"
                          "  --listen MS  keep the port open MS milliseconds after the write\n"
                          "               and print what the chip sends back on stdout\n"))
        return kDone;
    const QStringList words = line.parser.positionalArguments();
    if (words.size() != 1)
        throw Usage("text takes one STRING (quote it when it has spaces)");
    const int listenMs = line.milliseconds(listenFor, -1);
    if (!openForListening(bench, listenMs))
        return kPortFailed;
    return afterSend(bench, bench.link.sendBytes(words.first().toLatin1().toStdString()), listenMs);
}

int fontUploadCommand(Bench &bench, const QStringList &args)
{
    CommandLine line;
    const QCommandLineOption listenFor = listenOption();
    line.parser.addOption(listenFor);
    if (!line.parse(args,
                    "Usage: lumaport-cli font upload 1|2|3 FILE [--listen MS]\n"
                    "Uploads FILE as font 1, 2 or 3, as the window's \"Load Font..\" buttons do:\n"
                    "a BMP picture 2048 pixels wide and at least 12 high, whose pixels with no\n"
                    "red are ink. Progress goes to stderr (a bar on a terminal).\n"
                    "  --listen MS  keep the port open MS milliseconds after the upload and\n"
                    "               print what the chip sends back on stdout\n"))
        return kDone;
    const QStringList words = line.parser.positionalArguments();
    if (words.size() != 2)
        throw Usage("font upload takes a font number (1, 2 or 3) and a FILE");
    bool ok = false;
    const int font = words[0].toInt(&ok);
    if (!ok || font < 1 || font > kFontCount)
        throw Usage("the font number is 1, 2 or 3");
    const int listenMs = line.milliseconds(listenFor, -1);

    FontPicture picture;
    try {
        picture = loadFontPicture(QFile::encodeName(words[1]).toStdString());
    } catch (const PictureError &error) {
        bench.messages.present({MessageKind::Error, kProgram, std::string(error.what()) + "."});
        return kRefusedFile;
    }
    if (const std::string complaint = fontPictureSizeComplaint(picture); !complaint.empty()) {
        bench.messages.present({MessageKind::Plain, kProgram, complaint});
        return kRefusedFile;
    }
    if (!openForListening(bench, listenMs) || !bench.link.open())
        return kPortFailed;

    const int told = bench.messages.shown();
    Progress progress("font " + std::to_string(font), g_global.isQuiet);
    const FontUploadEnd end = sendFontBlocks(bench.link, picture, font - 1, [&](int percent) {
        if (g_interrupted.load())
            throw Interrupted();
        progress.show(percent);
    });
    bench.link.closeAfterUse();
    const bool complete = end == FontUploadEnd::Sent && bench.messages.shown() == told;
    progress.finish(complete ? 100 : -1);
    return afterSend(bench, complete ? SendOutcome::Sent : SendOutcome::WriteFailed, listenMs);
}

int fontCommand(Bench &bench, const QStringList &args)
{
    if (!args.isEmpty() && args.first() == QStringLiteral("upload"))
        return fontUploadCommand(bench, args.mid(1));
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.isEmpty() || args.first() == QStringLiteral("--help") ||
        args.first() == QStringLiteral("-h")) {
        if (args.isEmpty()) {
            err << "Usage: lumaport-cli font upload|check|preview|template|from-psf ...\n";
            return kUsage;
        }
        out << "Usage: lumaport-cli font COMMAND [ARGS]\n"
               "  upload 1|2|3 FILE [--listen MS]\n"
               "      upload FILE as that font, as the window's font buttons do\n"
            << fontToolCommandList() << "Each takes --help.\n";
        return kDone;
    }
    return runFontTool(args, out, err);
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
    ListenLimits limits;
    if (const int s = line.milliseconds(seconds, -1); s >= 0)
        limits.total = std::chrono::seconds(s);
    if (const int ms = line.milliseconds(idle, -1); ms >= 0)
        limits.idle = std::chrono::milliseconds(ms);
    bench.keepOpen = true;
    if (!bench.link.open())
        return kPortFailed;
    bench.link.purgeInput();
    const int code = listen(bench, limits, line.parser.isSet(hex));
    bench.link.close();
    return code;
}

int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(QStringLiteral("version"));
    parser.addOptions({g_global.port, g_global.quiet, helpOption, versionOption});
    if (!parser.parse(arguments))
        throw Usage(parser.errorText().toStdString());
    g_global.take(parser);
    if (parser.isSet(helpOption)) {
        std::fputs(kHelpText, stdout);
        return kDone;
    }
    if (parser.isSet(versionOption)) {
        std::printf("lumaport-cli %s\n", LUMAPORT_VERSION);
        return kDone;
    }
    QStringList words = parser.positionalArguments();
    if (words.isEmpty())
        throw Usage("no COMMAND given");
    const QString command = words.takeFirst();

    Bench bench;
    if (command == QStringLiteral("commands"))
        return commandsCommand(words);
    if (command == QStringLiteral("send"))
        return sendCommand(bench, words);
    if (command == QStringLiteral("text"))
        return textCommand(bench, words);
    if (command == QStringLiteral("font"))
        return fontCommand(bench, words);
    if (command == QStringLiteral("listen"))
        return listenCommand(bench, words);
    throw Usage("unknown command \"" + command.toStdString() + "\"");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    installStopSignals();
    setApplicationTitle(kProgram);
    try {
        return run(QCoreApplication::arguments());
    } catch (const Usage &usage) {
        std::fprintf(stderr, "%s: %s\n%sTry 'lumaport-cli --help' for more information.\n",
                     kProgram, usage.what(), kUsageText);
        return kUsage;
    } catch (const Interrupted &) {
        std::fprintf(stderr, "\n%s: interrupted\n", kProgram);
        return kInterrupted;
    }
}
