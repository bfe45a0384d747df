/*
 * Declares the simulator's options and turns a command line into SimSettings. The line can be
 * parsed twice: wantsWindow() takes a quiet early look and reports no mistake, and readSettings()
 * does the full reading with every check. Each builds its own SimOptions and parser through
 * addTo(), so both know the same options. Numbers pass through msOption() and intOption(), which
 * only set a flag; readSettings() words the refusal, and refuse() throws, so the first mistake
 * found ends the reading and no partly filled settings get out.
 */
#include "SimOptions.h"

#include "LineReader.h"
#include "screen/ScreenImage.h"

#include <QCommandLineParser>

#include <climits>

namespace lumaport::sim {

namespace {

// The text --help prints along with the options. Its figures and the behaviour it promises are
// written out by hand, so a change to the screen model or the timing has to be made here too; the
// static_assert below watches over the 10 ms alone.
const char kDescription[] =
    "A virtual ZQ4800 chip. Creates a pseudo-terminal (or serves --device), prints the\n"
    "path to use as Lumaport's COM1 on its first line, and then one line per command,\n"
    "text run, font packet and protocol violation it receives, until Ctrl+C, SIGTERM\n"
    "or SIGHUP.\n"
    "\n"
    "Font blocks must be apart by --min-gap-ms of silence. The line is read on a\n"
    "thread of its own, which stamps the bytes as they come; the stamps may be late\n"
    "by up to 10 ms (its wake-up, the system handing the bytes over), so a silence\n"
    "is a violation only when even its longest possible length, allowing for that,\n"
    "is short. A block that had already arrived when the line was read (a busy\n"
    "machine) cannot be timed: it is logged as not measured, not as a violation.\n"
    "\n"
    "Unplugging: on a pseudo-terminal the simulator also keeps a stable name, a\n"
    "symbolic link to its current pseudo-terminal (as /dev/serial/by-id keeps one to\n"
    "an adapter): --link, or \"port\" in the log directory. SIGUSR1 unplugs it (the\n"
    "pseudo-terminal closes, so a program reading it sees the line hang up) and the\n"
    "next SIGUSR1 plugs it back in: a new pseudo-terminal behind the same link, and\n"
    "in the path file. --flap S does the same on its own every S seconds. Each is\n"
    "said on a line of its own (\"lumaport-sim: unplugged\", \"lumaport-sim: plugged\n"
    "in as /dev/pts/N\"). With --numbered MS it sends, while a program holds the line\n"
    "(Lumaport's port is exclusive), a numbered line every MS milliseconds\n"
    "(\"line 000001\" CR LF, then 000002...), and before unplugging it waits until\n"
    "the program has read the lines sent: a listener that reconnects must get every\n"
    "one, in order, once.\n"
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

static_assert(kReadingTolerance == std::chrono::milliseconds(10),
              "the description states the reading tolerance");

// Every option, for the early look at the command line (which kind of
// application to create) and for the real parse.
struct SimOptions
{
    // Each option lists its name, its help text, the name of its value and, for some, a default.
    // An option with a value name expects a value after it; one without, such as --screen-window,
    // is a plain switch.
    QCommandLineOption device{
        QStringLiteral("device"),
        QStringLiteral("Serve this serial device (set to 9600 8N1 raw) instead of a new "
                       "pseudo-terminal."),
        QStringLiteral("path")};
    QCommandLineOption pathFile{
        QStringLiteral("path-file"),
        QStringLiteral("Also write the served path, alone on one line, to this file (for "
                       "scripts). Removed on exit. Replaces only an empty file or an earlier "
                       "simulator's path file."),
        QStringLiteral("file")};
    QCommandLineOption logDir{
        QStringLiteral("log-dir"),
        QStringLiteral("Directory for the log and the rebuilt font images (default: a new "
                       "directory under the system's temporary directory)."),
        QStringLiteral("dir")};
    // The default is text and goes through the same conversion as a typed value: when the option
    // is absent value() gives "30", so msOption() needs no case for that.
    QCommandLineOption gap{
        QStringLiteral("min-gap-ms"),
        QStringLiteral("Shortest silence accepted between font blocks (default 30), less the "
                       "10 ms that the simulator's stamps may be late (see above)."),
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
    // Both the help and the default value come from kDefaultScreenScale, so they cannot drift
    // apart.
    QCommandLineOption screenScale{
        QStringLiteral("screen-scale"),
        QStringLiteral("Draw each chip pixel as N x N pixels, 1 to %1 (default %2; a window "
                       "takes less where the screen is too small for it).")
            .arg(kMaxScreenScale)
            .arg(kDefaultScreenScale),
        QStringLiteral("N"), QString::number(kDefaultScreenScale)};
    // The upper limit comes from ScreenGeometry, but the default stands twice, in the help text
    // and as the value, and both have to change together. The same goes for the two row options.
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
    // Without a default, value() is empty when the option is absent, and SimSettings takes an
    // empty link to mean the one in the log directory.
    QCommandLineOption link{
        QStringLiteral("link"),
        QStringLiteral("Keep the stable name, a symbolic link to the current pseudo-terminal, "
                       "here (default: \"port\" in the log directory). Replaces only a link to "
                       "a pseudo-terminal."),
        QStringLiteral("path")};
    // There is no default to convert: readSettings() asks isSet() first, and flapMs keeps its 0,
    // never, when the option is absent. --numbered works the same way.
    QCommandLineOption flap{
        QStringLiteral("flap"),
        QStringLiteral("Unplug and plug back in on its own every S seconds (0.1 to 3600; "
                       "decimals allowed)."),
        QStringLiteral("S")};
    QCommandLineOption numbered{
        QStringLiteral("numbered"),
        QStringLiteral("While a program holds the line, send a numbered line every MS "
                       "milliseconds (1 to 60000)."),
        QStringLiteral("MS")};
    QCommandLineOption ntscRows{
        QStringLiteral("ntsc-rows"),
        QStringLiteral("Rows of the screen model on NTSC, 1 to %1 (default 13).")
            .arg(ScreenGeometry::kMaxRows),
        QStringLiteral("N"), QStringLiteral("13")};

    QCommandLineOption serial{
        QStringLiteral("serial"),
        // Concatenated, not arg(): %0 and %d are the text here.
        QStringLiteral("Answer Get Device ID with a serial number, FORMAT with the board's "
                       "number in it, and CR: board 1 (or --serial-start) first, one more at "
                       "each plug-in. FORMAT holds one %d, %Nd or %0Nd (N up to ") +
            QString::number(SerialFormat::kMaxWidth) +
            QStringLiteral(") and %% for a percent sign; e.g. SN%06d."),
        QStringLiteral("FORMAT")};
    // readSettings() reads this only when it is given; otherwise the 1 in SimSettings stands, so a
    // new default has to go there as well.
    QCommandLineOption serialStart{
        QStringLiteral("serial-start"),
        QStringLiteral("The first board's number for --serial, 0 to 2147483647 (default 1)."),
        QStringLiteral("N"), QStringLiteral("1")};

    // An option declared above has no effect until it is in this list, which serves both parses.
    void addTo(QCommandLineParser &parser) const
    {
        parser.setApplicationDescription(QString::fromLatin1(kDescription));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({device, pathFile, logDir, gap, quiet, screen, screenWindow, screenScale,
                           columns, palRows, ntscRows, link, flap, numbered, serial, serialStart});
    }
};

// toInt() clears ok for text that is no whole number or does not fit an int, and the second test
// clears it for negative ones: 0 and 250 pass, -1 and 2.5 do not. The value means something only
// when ok is true.
std::chrono::milliseconds msOption(const QCommandLineParser &parser,
                                   const QCommandLineOption &option, bool &ok)
{
    const int value = parser.value(option).toInt(&ok);
    ok = ok && value >= 0;
    return std::chrono::milliseconds(value);
}

// Both ends belong to the range: from 1 to 60000, 1 and 60000 pass, 0 and 60001 do not. A number
// out of range is still returned, so the caller must look at ok before relying on it.
int intOption(const QCommandLineParser &parser, const QCommandLineOption &option, int low, int high,
              bool &ok)
{
    const int value = parser.value(option).toInt(&ok);
    ok = ok && value >= low && value <= high;
    return value;
}

// Does not return, and readSettings() leans on that: it stores values first and checks them
// afterwards, and the lines after a check may take it as passed.
void refuse(const QString &problem)
{
    throw UsageError(problem.toStdString());
}

} // namespace

ProgramUsage simUsage()
{
    return {QStringLiteral("lumaport-sim"), QStringLiteral("[options]")};
}

// Works from argc and argv, so no application object has to exist yet. A line that does not parse
// gives false, which leaves the mistake for readSettings() to report without a window.
bool wantsWindow(int argc, char *argv[])
{
    QStringList args;
    // The program's name goes in too, because the parser skips the first entry as that name.
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const SimOptions options;
    QCommandLineParser parser;
    options.addTo(parser);
    // parse() only notes a mistake, where process() would print it and end the program. The help
    // and version options are asked for by name because the parser adds them itself and SimOptions
    // has no member for them. With --screen-window --help the answer is false.
    return parser.parse(args) && parser.isSet(options.screenWindow) &&
           !parser.isSet(QStringLiteral("help")) && !parser.isSet(QStringLiteral("help-all")) &&
           !parser.isSet(QStringLiteral("version"));
}

SimSettings readSettings(const QStringList &arguments)
{
    const SimOptions options;
    QCommandLineParser parser;
    options.addTo(parser);
    if (const QString problem = parseOptions(parser, arguments); !problem.isEmpty())
        refuse(problem);
    // Parsed without a mistake: only --help and --version are left for Qt's
    // own handling, which prints and ends the program.
    parser.process(arguments);
    // The simulator takes options only, so a bare /dev/ttyS0 without --device in front is refused
    // instead of passed over.
    if (!parser.positionalArguments().isEmpty())
        refuse(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    SimSettings settings;
    bool gapOk = false;
    bool quietOk = false;
    settings.decoder.minBlockGap = msOption(parser, options.gap, gapOk);
    settings.decoder.quiet = msOption(parser, options.quiet, quietOk);
    // Not an option: the decoder gets the same constant that the static_assert ties to the help
    // text.
    settings.decoder.readTolerance = kReadingTolerance;
    // Both values are read before either is judged, since they share one message.
    if (!gapOk || !quietOk)
        refuse(QStringLiteral("--min-gap-ms and --quiet-ms take a number of milliseconds"));

    // One flag for each number, because intOption() overwrites the flag it is given and a shared
    // one would keep only the last result.
    bool columnsOk = false;
    bool palOk = false;
    bool ntscOk = false;
    bool scaleOk = false;
    settings.geometry.columns =
        intOption(parser, options.columns, 1, ScreenGeometry::kMaxColumns, columnsOk);
    settings.geometry.palRows =
        intOption(parser, options.palRows, 1, ScreenGeometry::kMaxRows, palOk);
    settings.geometry.ntscRows =
        intOption(parser, options.ntscRows, 1, ScreenGeometry::kMaxRows, ntscOk);
    settings.screenScale = intOption(parser, options.screenScale, 1, kMaxScreenScale, scaleOk);
    // Kept beside the value, which looks the same whether the default was taken or the same number
    // was typed.
    settings.screenScaleGiven = parser.isSet(options.screenScale);
    if (!columnsOk)
        refuse(QStringLiteral("--columns takes a whole number from 1 to %1")
                   .arg(ScreenGeometry::kMaxColumns));
    if (!palOk || !ntscOk)
        refuse(QStringLiteral("--pal-rows and --ntsc-rows take a whole number from 1 to %1")
                   .arg(ScreenGeometry::kMaxRows));
    if (!scaleOk)
        refuse(QStringLiteral("--screen-scale takes a whole number from 1 to %1")
                   .arg(kMaxScreenScale));
    settings.screen = parser.isSet(options.screen);
    settings.screenPng = parser.value(options.screen);
    // screenPng is empty both without --screen and with an empty name, and the screen flag tells
    // the two apart: only the second is a mistake. The ending may be in either case, so chip.PNG
    // passes.
    if (settings.screen &&
        (settings.screenPng.isEmpty() ||
         !settings.screenPng.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)))
        refuse(QStringLiteral("--screen takes the name of a .png file"));
    settings.window = parser.isSet(options.screenWindow);
    // Set only when the option is given, because an optional without a value is what asks for a
    // pseudo-terminal; an empty string stored here would count as a device.
    if (parser.isSet(options.device))
        settings.device = parser.value(options.device);
    settings.pathFile = parser.value(options.pathFile);
    settings.link = parser.value(options.link);
    if (parser.isSet(options.flap)) {
        bool ok = false;
        const double seconds = parser.value(options.flap).toDouble(&ok);
        if (!ok || seconds < 0.1 || seconds > 3600)
            refuse(QStringLiteral("--flap takes a number of seconds from 0.1 to 3600"));
        // Adding 0.5 before the cut rounds to the nearest millisecond: 1.2346 seconds gives 1235.1
        // and so 1235. The shortest period, 0.1, gives 100, well clear of the 0 that means never.
        settings.flapMs = int(seconds * 1000 + 0.5);
    }
    if (parser.isSet(options.numbered)) {
        bool ok = false;
        // 0 is out of range, since in numberedMs it stands for no numbered lines.
        settings.numberedMs = intOption(parser, options.numbered, 1, 60000, ok);
        if (!ok)
            refuse(QStringLiteral("--numbered takes a number of milliseconds from 1 to 60000"));
    }
    // Looks at the stored settings, so it has to come after device, link and flapMs are filled in.
    // A flapMs other than 0 means --flap was given.
    if (settings.device && (settings.flapMs || !settings.link.isEmpty()))
        refuse(QStringLiteral("--flap and --link need the simulator's own pseudo-terminal, "
                              "not --device"));
    if (parser.isSet(options.serial)) {
        QString fault;
        // On a fault the optional stays empty and fault holds the words that end the message: the
        // pattern SN, with no number in it, ends it with "there is none".
        settings.serial = SerialFormat::parse(parser.value(options.serial), fault);
        if (!settings.serial)
            refuse(QStringLiteral("--serial takes one %d, %Nd or %0Nd (N up to ") +
                   QString::number(SerialFormat::kMaxWidth) +
                   QStringLiteral(") and %% for a percent sign: ") + fault);
    }
    if (parser.isSet(options.serialStart)) {
        bool ok = false;
        // The start has to fit an int, but serialStart is a qint64, so counting on from 2147483647
        // does not overflow it.
        settings.serialStart = intOption(parser, options.serialStart, 0, INT_MAX, ok);
        if (!ok)
            refuse(QStringLiteral("--serial-start takes a whole number from 0 to %1").arg(INT_MAX));
        // --serial was read just above, so the order on the command line does not matter:
        // --serial-start 5 --serial SN%d is accepted.
        if (!settings.serial)
            refuse(QStringLiteral("--serial-start needs --serial"));
    }
    // Stays empty when not given; no directory is chosen or made here.
    settings.logDir = parser.value(options.logDir);
    return settings;
}

} // namespace lumaport::sim
