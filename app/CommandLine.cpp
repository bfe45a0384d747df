#include "CommandLine.h"

#include "program/ProgramOptions.h"

#include <QFile>

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <array>
#include <utility>

namespace lumaport {
namespace {

const QString kProgram = QStringLiteral("lumaport");

// The defaults the help names, and what opening a device needs, where the
// platforms differ.
#ifdef _WIN32
constexpr char kCom1Help[] = "the device behind COM1 (default: $LUMAPORT_COM1, else COM1)";
constexpr char kCom2Help[] = "the device behind COM2 (default: $LUMAPORT_COM2, else COM2)";
constexpr char kNotes[] =
    "\n"
    "The port selector of the window chooses between COM1 and COM2. Opening the\n"
    "device must not be held by another program.\n"
    "lumaport-sim(1) is a virtual chip to try Lumaport without hardware.\n"
    "See lumaport(1).\n";
#else
constexpr char kCom1Help[] = "the device behind COM1 (default: $LUMAPORT_COM1, else /dev/ttyS0)";
constexpr char kCom2Help[] = "the device behind COM2 (default: $LUMAPORT_COM2, else /dev/ttyS1)";
constexpr char kNotes[] =
    "\n"
    "The port selector of the window chooses between COM1 and COM2. Opening the\n"
    "device needs read and write access to it (usually the dialout group).\n"
    "lumaport-sim(1) is a virtual chip to try Lumaport without hardware.\n"
    "See lumaport(1).\n";
#endif

const OptionDeclaration kOptions[] = {
    {.name = "com1", .valueName = "DEVICE", .help = kCom1Help},
    {.name = "com2", .valueName = "DEVICE", .help = kCom2Help},
    {.name = "capture",
     .valueName = "FILE",
     .help = "append every received byte to FILE, as it arrives"},
    {.name = "history",
     .valueName = "SIZE",
     .help = "how much received data the pane keeps, as 64M or 2G\n"
             "(default 512M); the oldest goes first"},
    {.name = "reconnect",
     .help = "receiving waits for a device that goes away (unplugged)\n"
             "and goes on when it returns (the pane's menu item\n"
             "\"Reconnect when the device returns\")"},
    {.name = "help", .help = "show this help and exit", .shortName = 'h', .inSynopsis = false},
    {.name = "version", .help = "show the version and exit", .shortName = 'v', .inSynopsis = false},
};

// Every option stands in the synopsis as itself.
const OptionGroup kSynopsisOptions{.word = "OPTIONS", .options = kOptions, .notes = nullptr};

const CommandDeclaration kDeclaration{
    .name = "lumaport",
    .alias = nullptr,
    .synopsis = "[OPTIONS]",
    .summary = nullptr,
    .help = "Bench tool for ZQ4800-series video chips on a serial port: sends commands,\n"
            "text and fonts, and shows what the chip sends back.\n"
            "\n",
    .minArguments = 0,
    .maxArguments = 0,
    .group = &kSynopsisOptions,
    .notes = kNotes,
};

// The options QApplication reads from the command line and removes before the
// program sees them. They are parsed here only to be let through.
constexpr std::array kQtOptionsWithValue{
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "geometry",           "qwindowicon",   "qwindowtitle",
    "style",           "stylesheet",         "display",       "session"};
constexpr std::array kQtFlagOptions{"reverse", "widgetcount", "nograb", "dograb", "sync"};

} // namespace

const CommandDeclaration &windowDeclaration()
{
    return kDeclaration;
}

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // "-platform offscreen" is one option, as QApplication reads it, not -p -l -a ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    addOptions(parser, kDeclaration);
    for (const char *name : kQtOptionsWithValue)
        parser.addOption(
            QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    for (const char *name : kQtFlagOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));

    CommandLine result;
    result.error = parseOptions(parser, arguments.isEmpty() ? QStringList{kProgram} : arguments);
    if (!result.error.isEmpty()) {
        result.action = CommandLine::Action::UsageError;
        return result;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        result.action = CommandLine::Action::ShowHelp;
        return result;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        result.action = CommandLine::Action::ShowVersion;
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.action = CommandLine::Action::UsageError;
        result.error =
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first());
        return result;
    }
    for (const auto &[option, device] : {std::pair{QStringLiteral("com1"), &result.com1Device},
                                         std::pair{QStringLiteral("com2"), &result.com2Device}}) {
        if (!parser.isSet(option))
            continue;
        // Given twice, the last one counts, as with most programs.
        *device = parser.values(option).constLast();
        if (device->isEmpty()) {
            result.action = CommandLine::Action::UsageError;
            result.error = QStringLiteral("option '--%1' needs a device path").arg(option);
            return result;
        }
    }
    result.reconnect = parser.isSet(QStringLiteral("reconnect"));
    if (parser.isSet(QStringLiteral("capture"))) {
        result.captureFile = parser.values(QStringLiteral("capture")).constLast();
        if (result.captureFile.isEmpty()) {
            result.action = CommandLine::Action::UsageError;
            result.error = QStringLiteral("option '--capture' needs a file name");
            return result;
        }
    }
    if (parser.isSet(QStringLiteral("history"))) {
        const QString size = parser.values(QStringLiteral("history")).constLast();
        result.historyBytes = parseHistorySize(size);
        if (result.historyBytes < 0) {
            result.action = CommandLine::Action::UsageError;
            result.error =
                QStringLiteral("invalid size '%1' for '--history' (1M to 2G, as 64M or 2G)")
                    .arg(size);
        }
    }
    return result;
}

qint64 parseHistorySize(const QString &size)
{
    static constexpr std::pair<char16_t, int> kUnits[] = {{u'K', 10}, {u'M', 20}, {u'G', 30}};
    QString digits = size;
    int shift = 0;
    // The suffix, in either case, is cut off and its power of two kept: "64M" leaves "64" and a
    // shift of 20. Without a suffix the shift stays 0 and the number counts bytes.
    for (const auto &[unit, bits] : kUnits)
        if (digits.endsWith(unit, Qt::CaseInsensitive)) {
            digits.chop(1);
            shift = bits;
        }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    // Digits only: no sign, no spaces, nothing toLongLong would also take.
    const bool plain = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(),
                                                        [](QChar c) { return c.isDigit(); });
    // The limit is shifted down rather than the value up, so a huge number cannot overflow before
    // it is compared. With G the limit becomes 2: "2G" passes and "3G" gives -1.
    if (!ok || !plain || value > (qint64(2) << 30) >> shift)
        return -1;
    const qint64 bytes = value << shift;
    // The lower bound is tested in bytes, whatever the unit: "1024K" is 1048576 and passes,
    // "1023K" is 1047552 and gives -1.
    return bytes >= qint64(1) << 20 ? bytes : -1;
}

QString helpText()
{
    return QString::fromStdString(helpText(kDeclaration, "Usage: "));
}

QString versionText()
{
    // LUMAPORT_VERSION has to be a string literal, since QStringLiteral builds its text at compile
    // time.
    return kProgram + u' ' + QStringLiteral(LUMAPORT_VERSION) + u'\n';
}

QString usageErrorText(const QString &error)
{
    return ProgramUsage{kProgram, QString::fromStdString(kDeclaration.fullSynopsis())}.errorText(
        error);
}

PortDevices portDevices(const CommandLine &commandLine)
{
    // Paths go from Qt's UTF-16 to the file system's 8-bit encoding. An option that was not given
    // stays an empty string on the way.
    return PortDevices::fromEnvironment().overriddenBy(
        {QFile::encodeName(commandLine.com1Device).toStdString(),
         QFile::encodeName(commandLine.com2Device).toStdString()});
}

} // namespace lumaport
