// lumaport-cli: the bench on the command line. It is a face over the same
// bench session as the window (port, link, reader, command table, font
// upload); only how it tells people things differs. See --help.
#include "CliTerminal.h"
#include "chip/CommandTable.h"
#include "chip/FontPicture.h"
#include "chip/FontUpload.h"
#include "chip/PictureError.h"
#include "core/BenchSession.h"
#include "core/StopSignals.h"
#include "serial/CodeString.h"
#include "tools/fonttools/FontTool.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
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

// The statuses this program chooses itself. A caught signal outranks them, with a status taken
// from StopSignals::exitStatus().
enum ExitCode : int
{
    kDone = 0,
    kFailed = 1, // the port (open, settings, write, read) or a file failed
    kUsage = 2,
    kRefusedFile = 3,
};

const char *const kProgram = "lumaport-cli";

// The short form, printed by main() after the complaint when a Usage is thrown; kHelpText is the
// full text for --help.
const char *const kUsageText =
    "Usage: lumaport-cli [--port COM1|COM2|DEVICE] [--quiet] COMMAND [ARGS]\n";

#ifdef _WIN32
// A string literal rather than a constant, because kHelpText joins it with its neighbours at
// compile time. Both platforms' versions must therefore end in a newline.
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
    "Usage: lumaport-cli [--port COM1|COM2|DEVICE] [--quiet] COMMAND [ARGS]\n"
    "Drives a ZQ4800-series video chip on a serial port (9600 baud, 8N1), exactly\n"
    "as the Lumaport window does.\n"
    "\n"
    "Commands:\n"
    "  commands                   list the chip's 19 commands: caption, default code,\n"
    "                             parameters\n"
    "  send NAME|CODE [--x N] [--y N] [--pos N] [--as-window] [--listen MS]\n"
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
    "Options, before or after the command:\n" LUMAPORT_PORT_HELP
    "  --quiet       no progress and no port name on stderr; messages about\n"
    "                failures still come\n"
    "  -h, --help    this text; COMMAND --help explains a command\n"
    "  -v, --version the version\n"
    "\n"
    "Received bytes go to stdout unchanged; progress and messages go to stderr.\n"
    "The port is held, exclusively, only while a command (and its --listen) runs.\n"
    "\n"
    "Exit status: 0 done, 1 the port or a file failed (open, settings, write,\n"
    "read, stdout), 2 usage, 3 a refused font file, 128 + N stopped by signal N\n"
    "(130 Ctrl+C, 143 TERM, 129 a closed terminal).\n";

// A mistake in the arguments. It may be thrown anywhere below run(); main() catches it, prints its
// text with the short usage and exits with kUsage. The commands throw it before they open the
// port.
struct Usage : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// --port and --quiet may stand anywhere before a "--".
struct GlobalOptions
{
    // Empty when --port was not given, which is not the same as naming COM1: only then does
    // nameThePort() say which device is used.
    std::optional<QString> port;
    bool quiet = false;

    // Takes them out of args.
    static GlobalOptions take(QStringList &args)
    {
        GlobalOptions options;
        // The index moves on only past words that stay. After a removal the next word has slid
        // into position i, so stepping there would skip it: in "--quiet --port COM2 send",
        // removing the first word leaves "--port" at 0.
        for (qsizetype i = 0; i < args.size();) {
            const QString &arg = args[i];
            // The "--" itself stays in args for the command's own parser, so "text -- --quiet"
            // sends the characters --quiet instead of silencing the program.
            if (arg == QStringLiteral("--"))
                break;
            if (arg == QStringLiteral("--quiet")) {
                options.quiet = true;
                args.removeAt(i);
            } else if (arg == QStringLiteral("--port")) {
                if (i + 1 >= args.size())
                    throw Usage("--port needs a port: COM1, COM2 or a device");
                // The value is copied out before both words are removed. With --port given twice,
                // the last one wins.
                options.port = args[i + 1];
                args.remove(i, 2);
            } else if (arg.startsWith(QStringLiteral("--port="))) {
                // Seven is the length of "--port=", so "--port=COM2" gives COM2. The text is taken
                // before removeAt(), because arg refers into the list.
                options.port = arg.mid(7);
                args.removeAt(i);
            } else {
                ++i;
            }
        }
        // Catches both "--port=" and an empty word after --port, which the loop lets through.
        if (options.port && options.port->isEmpty())
            throw Usage("--port needs a port: COM1, COM2 or a device");
        return options;
    }
};

// A command's own parser: its options and --help.
struct CommandLine
{
    QCommandLineParser parser;
    // An ordinary option that parse() looks for itself, so that asking for help returns through
    // the caller and main() still closes stdout and reports a failure there.
    QCommandLineOption help{QStringList{QStringLiteral("h"), QStringLiteral("help")}};

    CommandLine() { parser.addOption(help); }

    // False when the command's help was printed instead.
    bool parse(const QStringList &args, const char *helpText)
    {
        // QCommandLineParser takes the first word for the program's name and skips it, so one is
        // put in front of args. Its parse() only reports errors, where process() would end the
        // program.
        if (!parser.parse(QStringList{QString::fromLatin1(kProgram)} + args))
            throw Usage(parser.errorText().toStdString());
        if (parser.isSet(help)) {
            Stdout::write(helpText);
            return false;
        }
        return true;
    }
    // Reads a whole number of any unit; listen uses it for seconds too. Callers pass -1 as the
    // fallback: no given value can be negative, so -1 means "not given" and 0 stays a real value.
    int milliseconds(const QCommandLineOption &option, int fallback) const
    {
        if (!parser.isSet(option))
            return fallback;
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        // Refuses "-5", "1.5", "abc" and numbers too large for an int.
        if (!ok || value < 0)
            throw Usage("--" + option.names().constLast().toStdString() +
                        " takes a whole number of milliseconds or seconds, 0 or more");
        return value;
    }
};

// The value name makes the option take a value. The text commands that send share it, and each
// reads it with milliseconds(..., -1).
QCommandLineOption listenOption()
{
    return QCommandLineOption(QStringLiteral("listen"),
                              QStringLiteral("Keep the port open MS ms and print what arrives."),
                              QStringLiteral("MS"));
}

struct ListenLimits
{
    // An empty limit means none. When both are set, the one reached first ends the listening; when
    // neither is, a signal or a failure has to.
    std::optional<std::chrono::milliseconds> total;
    std::optional<std::chrono::milliseconds> idle;
};

// The command line's face over a bench session: received bytes to stdout,
// messages to stderr, an outcome to an exit status.
class Bench final : public ReceivedBytesConsumer
{
public:
    // Keeps a reference to options, which must outlive the bench. The session is given the address
    // of m_messages, so m_messages has to stay declared before m_session: members are built in
    // that order and destroyed in reverse.
    Bench(const GlobalOptions &options, StopSignals &stopSignals)
        : m_options(options), m_session(SessionSetup{.messages = &m_messages,
                                                     .devices = PortDevices::fromEnvironment(),
                                                     .program = kProgram,
                                                     .title = kProgram})
    {
        m_session.setPortName(
            QFile::encodeName(options.port.value_or(QStringLiteral("COM1"))).toStdString());
        // A signal ends a running loop. Quitting a loop that is not running has no lasting effect,
        // so code outside exec() asks StopSignals::caught() itself.
        QObject::connect(&stopSignals, &StopSignals::stopRequested, &m_loop, &QEventLoop::quit);
    }

    BenchSession &session() { return m_session; }
    MessagePresenter &messages() { return m_messages; }
    bool quiet() const { return m_options.quiet; }

    // Says which device a command without --port uses, once.
    void nameThePort()
    {
        // Nothing is said when the user named the port, asked for quiet or has been told already.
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
        // The output must exist before receiving starts, because takeReceivedBytes() drops what
        // arrives while m_output is empty.
        m_output.emplace(hex);
        return m_session.startReceiving(*this);
    }

    // Runs the reader's hand-offs until a limit, a signal, a failed port or
    // a failed stdout; then Stop.
    int listen(const ListenLimits &limits)
    {
        // The timers live only as long as this call. All of them end the wait the same way, by
        // quitting m_loop, and the result is worked out afterwards in stop() from the recorded
        // state.
        QTimer total;
        QTimer idle;
        QTimer stdoutCheck;
        for (QTimer *timer : {&total, &idle})
            QObject::connect(timer, &QTimer::timeout, &m_loop, &QEventLoop::quit);
        // m_loop is the context object, so the lambda is called in its thread and the connection
        // ends with it.
        QObject::connect(&stdoutCheck, &QTimer::timeout, &m_loop, [this] {
            if (Stdout::readerGone())
                m_loop.quit();
        });
        // The time counts from here, not from when the port was opened. A limit of 0 ends the loop
        // as soon as it handles its first timers.
        if (limits.total)
            total.start(*limits.total);
        if (limits.idle) {
            // Lets takeReceivedBytes() restart the timer. With a limit of 500 ms and bytes at 400
            // ms, the end moves to 900 ms. The first period starts now, so a chip that never
            // answers is given up after one limit.
            m_idle = &idle;
            idle.setSingleShot(true);
            idle.start(*limits.idle);
        }
        // A pipe whose reader has gone ends the command even while the chip
        // is silent.
        stdoutCheck.start(200);
        // Whatever ended the listening before this point has already called quit() on a loop that
        // was not running, and exec() would not remember it. Without these checks a command with
        // no limits could wait on after a signal or a failure.
        if (m_session.Receiving() && !StopSignals::caught() && !Stdout::failed())
            m_loop.exec();
        // The timer is about to go out of scope, and stop() may still bring in bytes that would
        // restart it through this pointer.
        m_idle = nullptr;
        return stop();
    }

    // Stop: what the reader still holds is printed, then the port is closed.
    int stop()
    {
        // Taken before the session is stopped, so the status speaks of failures during the
        // listening and not of one reported while stopping.
        const bool failed = m_failed;
        // The order matters: receiving is stopped, the reader is waited for, and only then is the
        // output finished and dropped, so that bytes handed over during the wait still find
        // m_output.
        m_session.stopReceiving();
        m_session.receiver().waitForEndedReader();
        if (m_output)
            m_output->finish();
        m_output.reset();
        m_failed = false;
        // The first cause that applies decides: a signal, then a failed stdout, then a failed
        // port.
        if (StopSignals::caught())
            return StopSignals::exitStatus();
        if (Stdout::failed())
            return kFailed;
        return failed ? kFailed : kDone;
    }

private:
    void takeReceivedBytes(const std::uint8_t *bytes, std::size_t count) override
    {
        // Without an output the bytes are dropped. A false result from add() means that stdout has
        // failed.
        if (m_output && !m_output->add(bytes, count)) {
            // stdout has failed: nothing more is read.
            m_session.stopReceiving();
            // Wakes listen() if it is waiting. If it is not there yet, its check of
            // Stdout::failed() before exec() does the same work.
            m_loop.quit();
        }
        // Starting a running timer begins its period anew, so the idle limit measures the silence
        // since the last hand-off.
        if (m_idle)
            m_idle->start();
    }
    void receivingFailed() override
    {
        // Only notes the failure and wakes the loop; stop() closes the session and turns the note
        // into kFailed.
        m_failed = true;
        m_loop.quit();
    }

    // Refers to the options held by run(), which declares them before the bench.
    const GlobalOptions &m_options;
    StderrPresenter m_messages;
    BenchSession m_session;
    QEventLoop m_loop;
    // Holds a value from startListening() until stop().
    std::optional<ReceivedOutput> m_output;
    // Points at the timer local to listen() while that waits for an idle limit, and is null
    // otherwise.
    QTimer *m_idle = nullptr;
    bool m_failed = false;
    bool m_named = false;
};

// Turns the outcome of a session call into an exit status. A signal comes first, because an
// interrupted call may report a failure that is only its consequence.
int exitStatusFor(const Outcome &outcome)
{
    if (StopSignals::caught())
        return StopSignals::exitStatus();
    switch (outcome.kind) {
    case Outcome::Kind::Done:
        return kDone;
    // A refused request counts as wrong usage, status 2. Status 3 is kept for font files and is
    // returned by fontUploadCommand() itself.
    case Outcome::Kind::Refused:
        return kUsage;
    default:
        return kFailed;
    }
}

// A send that --listen MS may follow: the reader starts first, so that
// nothing the chip answers is missed, and keeps the port open through the
// send.
int sendAndListen(Bench &bench, int listenMs, const std::function<Outcome()> &send)
{
    // A signal that came while the arguments or a font file were being read ends the command
    // before the port is touched.
    if (StopSignals::caught())
        return StopSignals::exitStatus();
    // Negative means that --listen was not given. With 0 the reader still starts, and stops again
    // soon after the send.
    if (listenMs >= 0) {
        // When the reader cannot start, nothing is sent.
        if (Outcome started = bench.startListening(false); !started.ok())
            return exitStatusFor(started);
    } else {
        bench.nameThePort();
    }
    // Called once and before this function returns, so the callers' lambdas may capture their
    // local variables by reference.
    const Outcome sent = send();
    if (listenMs < 0)
        return exitStatusFor(sent);
    // Runs even after a failed send, since it is also what stops the reader and closes the port.
    // The time counts from the end of the send: a 3 second upload with --listen 1000 holds the
    // port for about 4 seconds.
    const int heard = bench.listen({std::chrono::milliseconds(listenMs), std::nullopt});
    if (StopSignals::caught())
        return StopSignals::exitStatus();
    // A failed send decides the status even when the listening went well; otherwise the listening
    // does.
    return sent.ok() ? heard : exitStatusFor(sent);
}

// Needs no bench: it prints the compiled-in table and opens no port.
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
        // Stays empty for a command without parameters, whose line then ends after the code
        // column.
        std::string params;
        if (row.params == CommandParams::CursorXY)
            params = "x y (--x " + std::string(kDefaultX) + " --y " + std::string(kDefaultY) + ")";
        else if (row.params == CommandParams::VerticalPos)
            params = "pos (--pos " + std::string(kDefaultPos) + ")";
        char line_[128];
        // The captions and codes are printed by length, as they need not end in a zero byte; "*"
        // takes an int, hence the casts. They are padded to 24 and 8 columns, and snprintf cuts a
        // line that would outgrow the buffer.
        std::snprintf(line_, sizeof line_, "%-24.*s%-8.*s%s\n", int(row.caption.size()),
                      row.caption.data(), int(row.defaultCode.size()), row.defaultCode.data(),
                      params.c_str());
        // Once stdout has failed the remaining rows are pointless. The status is still kDone here;
        // main() changes it to kFailed when Stdout::close() reports the failure.
        if (!Stdout::write(line_))
            break;
    }
    return kDone;
}

// Finds a command by its caption, ignoring case. simplified() trims the name and makes each run of
// spaces one, so "  clear   SCREEN " matches as "clear screen" does. Returns a pointer into the
// table, or null when no caption matches.
const CommandRow *rowByCaption(const QString &name)
{
    for (const CommandRow &row : kCommandRows)
        if (QString::fromLatin1(row.caption.data(), qsizetype(row.caption.size()))
                .compare(name.simplified(), Qt::CaseInsensitive) == 0)
            return &row;
    return nullptr;
}

// Whether a word that is no caption is meant as a code string, and is then
// judged as one: it has a comma or starts with a digit.
bool meantAsCodeString(const QString &text)
{
    // "27,83" and "27" pass and "clear" does not. "27 67" passes too because of its first digit,
    // so the user hears what is wrong with the code instead of that no such command exists.
    return !text.isEmpty() && (text.contains(u',') || text.front().isDigit());
}

// A parameter as lumaport-cli takes it: a decimal value from 0 to 255.
std::string strictParameter(const QCommandLineParser &parser, const QCommandLineOption &option,
                            std::string_view fallback)
{
    // The table's default is returned as it stands; only what the user typed is checked.
    if (!parser.isSet(option))
        return std::string(fallback);
    const QString value = parser.value(option);
    const StrictCodeString parsed = parseStrictCodeString(value.toLatin1().toStdString());
    // The strict code parser does the checking, and it accepts lists as well, so the count
    // matters: "3,4" is a good code string but not one parameter.
    if (!parsed.error.empty() || parsed.bytes.size() != 1)
        throw Usage("--" + option.names().constFirst().toStdString() + " \"" + value.toStdString() +
                    "\" is not a decimal value from 0 to 255");
    return std::to_string(parsed.bytes.front());
}

// Builds one code string from either a caption or a typed code, then sends it the same way. Every
// argument is checked before sendAndListen(), so a usage mistake never opens the port.
int sendCommand(Bench &bench, const QStringList &args)
{
    CommandLine line;
    const QCommandLineOption x(QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("N"));
    const QCommandLineOption y(QStringLiteral("y"), QStringLiteral("y"), QStringLiteral("N"));
    const QCommandLineOption pos(QStringLiteral("pos"), QStringLiteral("pos"), QStringLiteral("N"));
    const QCommandLineOption asWindow(QStringLiteral("as-window"), QStringLiteral("as-window"));
    const QCommandLineOption listenFor = listenOption();
    line.parser.addOptions({x, y, pos, asWindow, listenFor});
    if (!line.parse(
            args, "Usage: lumaport-cli send NAME|CODE [--x N] [--y N] [--pos N] [--as-window]\n"
                  "                         [--listen MS]\n"
                  "Sends one command, as its button in the window does.\n"
                  "  NAME         a caption of `lumaport-cli commands`, in any case\n"
                  "               (\"clear screen\"), sent with its default code\n"
                  "  CODE         a code string: decimal values 0 to 255 separated by single\n"
                  "               commas (\"27,83,3,3\"); anything else is refused\n"
                  "  --x N --y N  the parameters of \"Set Cursor Position\" (default 3 and 3)\n"
                  "  --pos N      the parameter of \"Set Vertical Position\" (default 16)\n"
                  "  --as-window  read CODE and the parameters as the window's code fields do:\n"
                  "               digits build a value, a comma ends it, everything else is\n"
                  "               ignored and each value is sent modulo 256 (\"27 67\" sends CF)\n"
                  "  --listen MS  keep the port open MS milliseconds after the write and print\n"
                  "               what the chip sends back on stdout\n"))
        return kDone;
    const QStringList words = line.parser.positionalArguments();
    if (words.size() != 1)
        throw Usage("send takes one command name or code string");
    const QString what = words.first();
    const bool lenient = line.parser.isSet(asWindow);
    std::string code;
    std::vector<std::uint8_t> bytes;
    // Captions are tried first, so a word that matches one is never read as a code, even with
    // --as-window.
    if (const CommandRow *row = rowByCaption(what)) {
        // A parameter the command does not take is refused instead of being ignored, so a mistyped
        // command is not sent with other values than the user meant.
        if ((line.parser.isSet(x) || line.parser.isSet(y)) &&
            row->params != CommandParams::CursorXY)
            throw Usage("--x and --y go with \"Set Cursor Position\"");
        if (line.parser.isSet(pos) && row->params != CommandParams::VerticalPos)
            throw Usage("--pos goes with \"Set Vertical Position\"");
        // With --as-window the typed text goes into the code string unchecked, to be read by the
        // window's lenient rules; otherwise it must be a single value from 0 to 255.
        auto parameter = [&](const QCommandLineOption &option, std::string_view fallback) {
            if (lenient)
                return line.parser.isSet(option)
                           ? line.parser.value(option).toLatin1().toStdString()
                           : std::string(fallback);
            return strictParameter(line.parser, option, fallback);
        };
        // All three parameters are always passed, with defaults for those not given; row->params
        // says which of them the command has.
        code = commandCodeString(row->params, row->defaultCode, parameter(x, kDefaultX),
                                 parameter(y, kDefaultY), parameter(pos, kDefaultPos));
    } else if (lenient || meantAsCodeString(what)) {
        // Reached for any text that is no caption when --as-window is given, otherwise only for
        // text that looks like a code. There is no table row here to say where a parameter would
        // go.
        if (line.parser.isSet(x) || line.parser.isSet(y) || line.parser.isSet(pos))
            throw Usage("--x, --y and --pos go with a command name; a code string has its "
                        "parameters in it");
        code = what.toLatin1().toStdString();
        if (!lenient) {
            // Parsed only for its error: the text itself is what gets sent, through the same call
            // as a command found by its caption.
            const StrictCodeString parsed = parseStrictCodeString(code);
            if (!parsed.error.empty())
                throw Usage("code string \"" + what.toStdString() + "\": " + parsed.error);
        }
    } else {
        throw Usage("no command is called \"" + what.toStdString() +
                    "\"; see lumaport-cli commands");
    }
    // Still before the port is opened, so a bad --listen value sends nothing.
    const int listenMs = line.milliseconds(listenFor, -1);
    return sendAndListen(bench, listenMs, [&] { return bench.session().SendCodeString(code); });
}

// Sends its one argument as raw bytes, without reading it as a code string: "27,83" goes out as
// five characters. Text that starts with a dash needs "--" before it, or the parser takes it for
// an option.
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
    // toLatin1() gives one byte for each character it can represent, so "é" is sent as the single
    // byte E9 and not as the two bytes of UTF-8.
    const std::string text = words.first().toLatin1().toStdString();
    return sendAndListen(bench, listenMs, [&] { return bench.session().sendBytes(text); });
}

// Checks the font number, the picture and its size in that order, all before the port is opened,
// so a refused file leaves the chip alone.
int fontUploadCommand(Bench &bench, const QStringList &args)
{
    CommandLine line;
    const QCommandLineOption listenFor = listenOption();
    line.parser.addOption(listenFor);
    if (!line.parse(args,
                    "Usage: lumaport-cli font upload 1|2|3 FILE [--listen MS]\n"
                    "Uploads FILE as font 1, 2 or 3, as the window's \"Load Font..\" buttons do:\n"
                    "a BMP picture 2048 pixels wide and at least 12 high, whose pixels with no\n"
                    "red are ink. Progress goes to stderr (a bar on a terminal). The first\n"
                    "packet that fails ends the upload.\n"
                    "  --listen MS  keep the port open MS milliseconds after the upload and\n"
                    "               print what the chip sends back on stdout\n"))
        return kDone;
    const QStringList words = line.parser.positionalArguments();
    if (words.size() != 2)
        throw Usage("font upload takes a font number (1, 2 or 3) and a FILE");
    bool ok = false;
    const int font = words[0].toInt(&ok);
    // The user counts fonts from 1 while uploadFont() is given font - 1, so font 3 goes in as 2.
    if (!ok || font < 1 || font > kFontCount)
        throw Usage("the font number is 1, 2 or 3");
    const int listenMs = line.milliseconds(listenFor, -1);

    FontPicture picture;
    try {
        // encodeName() turns the name into the bytes the file system uses, so names outside ASCII
        // are found.
        picture = loadFontPicture(QFile::encodeName(words[1]).toStdString());
    } catch (const PictureError &error) {
        bench.messages().present(errorMessage(error.what(), kProgram));
        // Every PictureError gives status 3, as a picture of the wrong size does below.
        return kRefusedFile;
    }
    // An empty complaint means that the size is acceptable.
    if (const std::string complaint = fontPictureSizeComplaint(picture); !complaint.empty()) {
        bench.messages().present(plainMessage(complaint, kProgram));
        return kRefusedFile;
    }
    return sendAndListen(bench, listenMs, [&] {
        // Made inside the lambda, so no progress can appear before the reader has started or the
        // port has been named.
        Progress progress("font " + std::to_string(font), bench.quiet());
        // The last argument lets the upload ask whether a signal has come, so Ctrl+C can end it
        // before all of the font is sent.
        const FontUploadResult result = bench.session().uploadFont(
            picture, font - 1, [&](int percent) { progress.show(percent); }, sleepFor,
            [] { return StopSignals::caught() != 0; });
        progress.finish(result.outcome.ok() ? 100 : -1);
        return result.outcome;
    });
}

// Only upload is given the bench. The other font tools get their arguments and two text streams,
// and their own status is passed on.
int fontCommand(Bench &bench, const QStringList &args)
{
    if (!args.isEmpty() && args.first() == QStringLiteral("upload"))
        return fontUploadCommand(bench, args.mid(1));
    // Gathers the output in memory so that it leaves through Stdout::write(), like the other
    // commands' output, and main() learns of a failure when it closes stdout.
    QString outText;
    QTextStream out(&outText);
    QTextStream err(stderr);
    int code = kDone;
    if (args.isEmpty() || args.first() == QStringLiteral("--help") ||
        args.first() == QStringLiteral("-h")) {
        // No subcommand at all is a usage mistake, told on stderr with status 2; asking for help
        // is not, and goes to stdout with status 0.
        if (args.isEmpty()) {
            err << "Usage: lumaport-cli font upload|check|preview|template|from-psf ...\n";
            return kUsage;
        }
        out << "Usage: lumaport-cli font COMMAND [ARGS]\n"
               "  upload 1|2|3 FILE [--listen MS]\n"
               "      upload FILE as that font, as the window's font buttons do\n"
            << fontToolCommandList() << "Each takes --help.\n";
    } else {
        code = runFontTool(args, out, err);
    }
    out.flush();
    // Also runs when the tool failed, so whatever it wrote before that is still shown.
    Stdout::write(outText.toLocal8Bit().toStdString());
    return code;
}

// Opens the port only to read. Its two limits are independent, and without either it runs until a
// signal or a failure.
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
    // 0 is a real limit and only -1 means none. The seconds convert to milliseconds exactly, so
    // --seconds 2 becomes 2000.
    if (const int s = line.milliseconds(seconds, -1); s >= 0)
        limits.total = std::chrono::seconds(s);
    if (const int ms = line.milliseconds(idle, -1); ms >= 0)
        limits.idle = std::chrono::milliseconds(ms);
    // Last chance to leave without opening the port.
    if (StopSignals::caught())
        return StopSignals::exitStatus();
    // The reader never ran in this case, so there is nothing to listen to and the outcome alone
    // gives the status.
    if (Outcome started = bench.startListening(line.parser.isSet(hex)); !started.ok())
        return exitStatusFor(started);
    return bench.listen(limits);
}

// Takes off the program's name and the global options, then hands the remaining words to one
// command. Its result is the exit status unless main() finds a signal or a failed stdout.
int run(QStringList arguments, StopSignals &stopSignals)
{
    arguments.removeFirst();
    // Must come before the command is looked for, since --port and --quiet may stand in front of
    // it. "--quiet --help" therefore still shows the help.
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
    const QString command = arguments.takeFirst();
    // The global options are gone by now, so a leading dash can only be unknown or misplaced:
    // "--hex listen" is refused, as --hex belongs after listen.
    if (command.startsWith(u'-'))
        throw Usage("unknown option '" + command.toStdString() + "'");

    // Built after global, which it refers to, and destroyed when run() returns, before main()
    // prints its last messages.
    Bench bench(global, stopSignals);
    if (command == QStringLiteral("commands"))
        return commandsCommand(arguments);
    if (command == QStringLiteral("send"))
        return sendCommand(bench, arguments);
    if (command == QStringLiteral("text"))
        return textCommand(bench, arguments);
    if (command == QStringLiteral("font"))
        return fontCommand(bench, arguments);
    if (command == QStringLiteral("listen"))
        return listenCommand(bench, arguments);
    throw Usage("unknown command \"" + command.toStdString() + "\"");
}

} // namespace

int main(int argc, char *argv[])
{
    // Must exist before the timers and event loops below can work, and it outlives the bench
    // inside run().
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
        // Only Usage is caught here. The commands return failures of the port or of a file as a
        // status.
        code = run(QCoreApplication::arguments(), stopSignals);
    } catch (const Usage &usage) {
        std::fprintf(stderr, "%s: %s\n%sTry 'lumaport-cli --help' for more information.\n",
                     kProgram, usage.what(), kUsageText);
        code = kUsage;
    }
    // Checked after everything else has ended, so the status says 128 + N even when the command
    // had finished with another one: 130 after Ctrl+C.
    if (StopSignals::caught()) {
        std::fprintf(stderr, "\n%s: stopped by signal %d\n", kProgram, StopSignals::caught());
        code = StopSignals::exitStatus();
    }
    // Output may fail as late as this, when the rest of it is handed over. Only a success becomes
    // kFailed, so a usage mistake or a signal keeps its own status.
    if (!Stdout::close()) {
        std::fprintf(stderr, "%s: %s\n", kProgram, Stdout::error().c_str());
        if (code == kDone)
            code = kFailed;
    }
    // Called when the bench is gone and all messages are out, just before the program returns.
    StopSignals::cleanedUp();
    return code;
}
