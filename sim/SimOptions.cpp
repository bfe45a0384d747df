/*
 * Holds the simulator's option table and help text, and turns a command line into a SimSettings.
 * One declaration feeds both parsers, the help and the usage text, so wantsWindow() and
 * readSettings() know the same options. readSettings() works in stages: parse, answer help or
 * version by ending the process, then read the values and the rules between them, the video
 * options last. The number helpers hand back a value with a bool or refuse it themselves, and
 * refuse() throws, so the first problem ends the reading and the caller gets either complete
 * settings or a UsageError.
 */
#include "SimOptions.h"

#include "PortReader.h"
#include "screen/ScreenImage.h"

#include <QCommandLineParser>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <climits>

namespace lumaport::sim {

namespace {

// Printed as the body of --help through kDeclaration. Lines are broken by hand, so an edit has to
// keep the wrapping itself. The 10 ms named here is tied to kReadingTolerance by the assertion
// below; the other figures, such as the cell size and the frame sizes, have no such tie here and
// must be kept in step by hand.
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
    "    blank fonts, which take each font block as it arrives.\n"
    "\n"
    "With --video-out SINK it also sends that screen as the chip's video would reach a\n"
    "frame grabber, into the GStreamer pipeline \"appsrc ! videoconvert ! SINK\": the\n"
    "field scaled to 720 active pixels, both fields of an interlaced frame (720 x 576\n"
    "at 25 frames a second on PAL/SECAM, 720 x 480 at 29.97 on NTSC, as the model's\n"
    "standard says), grey, with what an analog path does to it (--video-blur,\n"
    "--video-noise, --video-black, --video-white, --video-offset, --video-jitter).\n"
    "It prints the source description that reads the stream back (\"lumaport-sim:\n"
    "video SINK (use --video 'SOURCE')\"; for shmsink socket-path=P, and for gdppay !\n"
    "tcpserversink), and again when the standard changes the frame's size.\n"
    "--video-fault injects what a picture check must catch: glyph-row (a pixel row\n"
    "of every glyph missing), stuck-column, shift, frozen (the picture stops\n"
    "following the commands), none (no picture: the pipeline runs, no frame is\n"
    "sent), standard (the other standard's lines), contrast (too low to read),\n"
    "wrong-char (one cell shows another character).\n";

// The number is typed into the help as plain text, twice: in the description and under
// --min-gap-ms. Changing the constant alone stops the build here, and both texts then need the new
// figure.
static_assert(kReadingTolerance == std::chrono::milliseconds(10),
              "the description states the reading tolerance");
// The options' help states these limits and defaults.
static_assert(kMaxScreenScale == 8 && kDefaultScreenScale == 3);
// Only the help needs this: the refusals in readSettings() build their upper limits from the
// constants themselves.
static_assert(ScreenGeometry::kMaxColumns == 80 && ScreenGeometry::kMaxRows == 40);
static_assert(SerialFormat::kMaxWidth == 20);

// Each name here is repeated as a string wherever its value is read below, and nothing checks at
// build time that the two agree, so rename both together. An entry without a valueName is a plain
// switch. Most defaults are stated here as text and given again where the option is read: 30 and
// 250 ms, 30 columns, 16 and 13 rows. No assertion covers those, so change the help and the call
// as a pair.
const OptionDeclaration kOptions[] = {
    {.name = "device",
     .valueName = "path",
     .help = "Serve this serial device (set to 9600 8N1 raw) instead of a new pseudo-terminal."},
    {.name = "path-file",
     .valueName = "file",
     .help = "Also write the served path, alone on one line, to this file (for scripts). "
             "Removed on exit. Replaces only an empty file or an earlier simulator's path "
             "file."},
    {.name = "log-dir",
     .valueName = "dir",
     .help = "Directory for the log and the rebuilt font images (default: a new directory "
             "under the system's temporary directory)."},
    {.name = "min-gap-ms",
     .valueName = "ms",
     .help = "Shortest silence accepted between font blocks (default 30), less the 10 ms that "
             "the simulator's stamps may be late (see above)."},
    {.name = "quiet-ms",
     .valueName = "ms",
     .help = "Silence that ends a text run or shows a sequence was cut short (default 250)."},
    {.name = "screen",
     .valueName = "file.png",
     .help = "Keep a PNG picture of the screen model in this file, rewritten whole after each "
             "change, at most 10 times a second."},
    {.name = "screen-window",
     .help = "Show the screen model live in a window (needs a display). Closing the window "
             "stops the simulator."},
    {.name = "screen-scale",
     .valueName = "N",
     .help = "Draw each chip pixel as N x N pixels, 1 to 8 (default 3; a window takes less "
             "where the screen is too small for it)."},
    {.name = "columns",
     .valueName = "N",
     .help = "Character cells in a row of the screen model, 1 to 80 (default 30)."},
    {.name = "pal-rows",
     .valueName = "N",
     .help = "Rows of the screen model on PAL/SECAM, 1 to 40 (default 16)."},
    {.name = "ntsc-rows",
     .valueName = "N",
     .help = "Rows of the screen model on NTSC, 1 to 40 (default 13)."},
    {.name = "link",
     .valueName = "path",
     .help = "Keep the stable name, a symbolic link to the current pseudo-terminal, here "
             "(default: \"port\" in the log directory). Replaces only a link to a "
             "pseudo-terminal."},
    {.name = "flap",
     .valueName = "S",
     .help = "Unplug and plug back in on its own every S seconds (0.1 to 3600; decimals "
             "allowed)."},
    {.name = "numbered",
     .valueName = "MS",
     .help = "While a program holds the line, send a numbered line every MS milliseconds (1 "
             "to 60000)."},
    {.name = "serial",
     .valueName = "FORMAT",
     .help = "Answer Get Device ID with a serial number, FORMAT with the board's number in it, "
             "and CR: board 1 (or --serial-start) first, one more at each plug-in. FORMAT "
             "holds one %d, %Nd or %0Nd (N up to 20) and %% for a percent sign; e.g. SN%06d."},
    {.name = "serial-start",
     .valueName = "N",
     .help = "The first board's number for --serial, 0 to 2147483647 (default 1)."},
    {.name = "version-reply",
     .valueName = "TEXT",
     .help = "Answer Show version info with TEXT and CR, in the place of the simulator's own "
             "version line; Latin-1 text without control characters."},
    {.name = "id-reply",
     .valueName = "TEXT",
     .help = "Answer Get Device ID with TEXT and CR, in the place of the simulator's own id: "
             "a malformed id for a sequence's checks to catch; Latin-1 text without control "
             "characters."},
    {.name = "reply-delay",
     .valueName = "MS",
     .help = "Send each answer MS milliseconds late (0 to 60000; default 0), as a slow chip "
             "would."},
    {.name = "video-out",
     .valueName = "SINK",
     .help = "Send the screen as the chip's video into this GStreamer sink description, e.g. "
             "\"shmsink socket-path=/tmp/chip-video wait-for-connection=false\" or \"gdppay ! "
             "tcpserversink host=127.0.0.1 port=5400\" (see above)."},
    {.name = "video-blur",
     .valueName = "SIGMA",
     .help = "The analog path's limited bandwidth: a horizontal blur of SIGMA output pixels, 0 "
             "to 10 (default 1)."},
    {.name = "video-noise",
     .valueName = "SD",
     .help = "Gaussian noise of SD 8-bit levels, 0 to 64 (default 3)."},
    {.name = "video-black",
     .valueName = "LEVEL",
     .help = "The black level, 0 to 254, below --video-white (default 16)."},
    {.name = "video-white",
     .valueName = "LEVEL",
     .help = "The white level, 1 to 255 (default 235)."},
    {.name = "video-offset",
     .valueName = "X[,Y]",
     .help = "Move the picture X output pixels right and Y lines down, -100 to 100 each, "
             "decimals allowed (default 0,0), as a grabber's own offset would."},
    {.name = "video-jitter",
     .valueName = "SD",
     .help = "Each line's horizontal jitter, SD output pixels, 0 to 10 (default 0.5)."},
    {.name = "video-seed",
     .valueName = "N",
     .help = "The seed the noise, the jitter and a fault's place are drawn from, 0 to "
             "4294967295 (default 1): the same seed gives the same pictures."},
    {.name = "video-fault",
     .valueName = "KIND",
     .help = "Inject a fault into the video: glyph-row, stuck-column, shift, frozen, none, "
             "standard, contrast or wrong-char (see above)."},
    {.name = "help", .help = "Show this help and exit.", .shortName = 'h', .inSynopsis = false},
    {.name = "version",
     .help = "Show the version and exit.",
     .shortName = 'v',
     .inSynopsis = false},
};

// The synopsis says "[options]"; the help's usage line spells them out.
const OptionGroup kSimOptions{.word = "options", .options = kOptions, .notes = nullptr};

// No positional arguments are declared, and readSettings() refuses any that the parser leaves
// over.
const CommandDeclaration kDeclaration{
    .name = "lumaport-sim",
    .alias = nullptr,
    .synopsis = "[options]",
    .summary = nullptr,
    .help = kDescription,
    .minArguments = 0,
    .maxArguments = 0,
    .group = &kSimOptions,
};

// An option's value, or otherwise (the default its help states) when it is
// not given.
QString valueOr(const QCommandLineParser &parser, const char *name, const char *otherwise)
{
    // Option names are plain ASCII literals, so reading them as Latin-1 changes nothing.
    const QString option = QString::fromLatin1(name);
    // The default comes back as text and goes through the same conversion and range check as typed
    // input. An option given with nothing after the equals sign counts as set, so "--columns="
    // yields the empty text, which then fails to convert, rather than the default 30.
    return parser.isSet(option) ? parser.value(option) : QString::fromLatin1(otherwise);
}

// Reads a whole number of milliseconds, 0 or more, with no upper limit but that of int. The result
// means something only when ok is true; the caller has to check it and refuse.
std::chrono::milliseconds msOption(const QCommandLineParser &parser, const char *name,
                                   const char *otherwise, bool &ok)
{
    const int value = valueOr(parser, name, otherwise).toInt(&ok);
    // toInt() has already set ok, so this can only narrow it: "abc" is false from the conversion,
    // while "-5" converts and is turned down here. "0" passes.
    ok = ok && value >= 0;
    return std::chrono::milliseconds(value);
}

// Reads a whole number from low to high, both included. It leaves the refusal to the caller, which
// can then name two options in one message. The value is returned even when ok is false, as 0 for
// text that is not a number or as the number out of range, so check ok before using it.
int intOption(const QCommandLineParser &parser, const char *name, const char *otherwise, int low,
              int high, bool &ok)
{
    const int value = valueOr(parser, name, otherwise).toInt(&ok);
    ok = ok && value >= low && value <= high;
    return value;
}

// Reports a usage problem by throwing, and so never returns. The checks below rely on that: they
// have no return after a refusal, and some go straight on to use a value that would be missing.
void refuse(const QString &problem)
{
    throw UsageError(problem.toStdString());
}

// A decimal option from low to high; the default when it is not given.
double decimalOption(const QCommandLineParser &parser, const char *name, double otherwise,
                     double low, double high, const char *range)
{
    const QString option = QString::fromLatin1(name);
    // The default is returned without a range check, so it is up to the caller to pass one that
    // lies between low and high.
    if (!parser.isSet(option))
        return otherwise;
    bool ok = false;
    const double value = parser.value(option).toDouble(&ok);
    // Written as "not within" rather than "below or above" because NaN compares false with
    // everything: "nan" converts to a double, and a test for value < low || value > high would let
    // it through.
    if (!ok || !(value >= low && value <= high))
        refuse(QStringLiteral("--%1 takes a number from %2, not '%3'")
                   .arg(option, QLatin1String(range), parser.value(option)));
    return value;
}

// Fills video from the --video-* options. An empty sink stands for no video output, and in that
// case no other video option may be given. The analog settings still receive their defaults then.
void readVideoSettings(const QCommandLineParser &parser, VideoSettings &video)
{
    using lumaport::picture::AnalogOptions;
    // The options that only tune the video. A new one belongs in this list too, or it would be
    // accepted without --video-out and have no effect that the operator is told of.
    static const char *const kVideoOptions[] = {
        "video-blur",   "video-noise",  "video-black", "video-white",
        "video-offset", "video-jitter", "video-seed",  "video-fault",
    };
    video.sink = parser.value(QStringLiteral("video-out"));
    // A blank sink is refused before the loop below, so there an empty sink can only mean that
    // --video-out was not given.
    if (parser.isSet(QStringLiteral("video-out")) && video.sink.trimmed().isEmpty())
        refuse(QStringLiteral("--video-out takes a GStreamer sink description"));
    for (const char *name : kVideoOptions)
        if (parser.isSet(QString::fromLatin1(name)) && video.sink.isEmpty())
            refuse(QStringLiteral("--%1 needs --video-out").arg(QLatin1String(name)));
    // A default-constructed AnalogOptions supplies the blur, noise and jitter used when their
    // options are absent. The help states those defaults as text, so a change to the struct calls
    // for a change there.
    const AnalogOptions defaults;
    AnalogOptions &analog = video.analog;
    analog.blur = decimalOption(parser, "video-blur", defaults.blur, 0, 10, "0 to 10");
    analog.noise = decimalOption(parser, "video-noise", defaults.noise, 0, 64, "0 to 64");
    analog.jitter = decimalOption(parser, "video-jitter", defaults.jitter, 0, 10, "0 to 10");
    bool blackOk = true;
    bool whiteOk = true;
    analog.black = intOption(parser, "video-black", "16", 0, 254, blackOk);
    analog.white = intOption(parser, "video-white", "235", 1, 255, whiteOk);
    // intOption() takes its default as text, so the two levels are written out above instead of
    // being taken from defaults. This stops the build if the struct and those texts drift apart.
    static_assert(AnalogOptions{}.black == 16 && AnalogOptions{}.white == 235,
                  "the options' help states the levels");
    // The levels are compared after defaults are filled in, so one option alone can clash with the
    // other's default: --video-black 240 is within 0 to 254 but not below the default white of
    // 235, and is refused. Equal levels are refused as well.
    if (!blackOk || !whiteOk || analog.black >= analog.white)
        refuse(QStringLiteral("--video-black and --video-white take levels, black from 0 to 254 "
                              "below white up to 255"));
    if (parser.isSet(QStringLiteral("video-offset"))) {
        const QStringList parts = parser.value(QStringLiteral("video-offset")).split(u',');
        bool xOk = false;
        bool yOk = parts.size() == 1;
        const double x = parts.value(0).toDouble(&xOk);
        const double y = parts.size() == 2 ? parts[1].toDouble(&yOk) : 0.0;
        // The comparisons are negated so that NaN fails them, as in decimalOption().
        if (parts.size() > 2 || !xOk || !yOk || !(qAbs(x) <= 100) || !(qAbs(y) <= 100))
            refuse(QStringLiteral("--video-offset takes X or X,Y, each from -100 to 100, not "
                                  "'%1'")
                       .arg(parser.value(QStringLiteral("video-offset"))));
        analog.offsetX = x;
        analog.offsetY = y;
    }
    if (parser.isSet(QStringLiteral("video-seed"))) {
        bool ok = false;
        const qulonglong seed = parser.value(QStringLiteral("video-seed")).toULongLong(&ok);
        // The number is read as 64 bits wide and then limited, because the cast below would
        // silently wrap: 4294967296 would become seed 0.
        if (!ok || seed > 0xFFFFFFFFULL)
            refuse(QStringLiteral("--video-seed takes a whole number from 0 to 4294967295"));
        analog.seed = std::uint32_t(seed);
    }
    if (parser.isSet(QStringLiteral("video-fault"))) {
        const QString word = parser.value(QStringLiteral("video-fault"));
        const auto fault = lumaport::picture::videoFaultNamed(word);
        // Both texts go to one arg() call, which fills the two places in a single pass. With
        // chained calls, a "%1" or "%2" typed by the operator could be taken for a place marker.
        if (!fault)
            refuse(QStringLiteral("--video-fault takes one of %1, not '%2'")
                       .arg(lumaport::picture::videoFaultWords(), word));
        video.fault = *fault;
    }
}

} // namespace

// The reference is to a constant with static storage, so it stays valid for the whole run.
const CommandDeclaration &simDeclaration()
{
    return kDeclaration;
}

ProgramUsage simUsage()
{
    return {QString::fromLatin1(kDeclaration.name), QString::fromLatin1(kDeclaration.synopsis)};
}

// Answers only whether the command line asks for a window, without throwing or printing. A line
// that does not parse gives false here, and readSettings() is where its problem is reported. Help
// and version give false too, since readSettings() prints them and exits, so no window would
// follow.
bool wantsWindow(int argc, char *argv[])
{
    QCommandLineParser parser;
    addOptions(parser, kDeclaration);
    return parser.parse(argumentList(argc, argv)) &&
           parser.isSet(QStringLiteral("screen-window")) && !parser.isSet(QStringLiteral("help")) &&
           !parser.isSet(QStringLiteral("version"));
}

// Throws UsageError at the first problem it meets. With --help or --version it does not return at
// all but ends the process, so call it before anything is set up that needs its destructor to run.
SimSettings readSettings(const QStringList &arguments)
{
    QCommandLineParser parser;
    addOptions(parser, kDeclaration);
    if (const QString problem = parseOptions(parser, arguments); !problem.isEmpty())
        refuse(problem);
    // Comes before the values are checked, so "--help --columns 0" still prints the help. When
    // both are given, help wins over version.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version"))) {
        printText(stdout,
                  parser.isSet(QStringLiteral("help"))
                      ? QString::fromStdString(helpText(kDeclaration, "Usage: "))
                      : QStringLiteral("%1 %2\n").arg(QString::fromLatin1(kDeclaration.name),
                                                      QStringLiteral(LUMAPORT_VERSION)));
        std::fflush(stdout);
        std::exit(kExitDone);
    }
    if (!parser.positionalArguments().isEmpty())
        refuse(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    SimSettings settings;
    bool gapOk = false;
    bool quietOk = false;
    settings.decoder.minBlockGap = msOption(parser, "min-gap-ms", "30", gapOk);
    settings.decoder.quiet = msOption(parser, "quiet-ms", "250", quietOk);
    // Not an option: this is the reading thread's own bound on how late its stamps may be, passed
    // on so that the decoder allows for the same lateness as the reader states.
    settings.decoder.readTolerance = kReadingTolerance;
    if (!gapOk || !quietOk)
        refuse(QStringLiteral("--min-gap-ms and --quiet-ms take a number of milliseconds"));

    bool columnsOk = false;
    bool palOk = false;
    bool ntscOk = false;
    bool scaleOk = false;
    settings.geometry.columns =
        intOption(parser, "columns", "30", 1, ScreenGeometry::kMaxColumns, columnsOk);
    settings.geometry.palRows =
        intOption(parser, "pal-rows", "16", 1, ScreenGeometry::kMaxRows, palOk);
    settings.geometry.ntscRows =
        intOption(parser, "ntsc-rows", "13", 1, ScreenGeometry::kMaxRows, ntscOk);
    settings.screenScale = intOption(parser, "screen-scale", "3", 1, kMaxScreenScale, scaleOk);
    // The scale alone cannot tell a chosen 3 from the default 3, so whether the option was given
    // is kept beside it.
    settings.screenScaleGiven = parser.isSet(QStringLiteral("screen-scale"));
    if (!columnsOk)
        refuse(QStringLiteral("--columns takes a whole number from 1 to %1")
                   .arg(ScreenGeometry::kMaxColumns));
    if (!palOk || !ntscOk)
        refuse(QStringLiteral("--pal-rows and --ntsc-rows take a whole number from 1 to %1")
                   .arg(ScreenGeometry::kMaxRows));
    if (!scaleOk)
        refuse(QStringLiteral("--screen-scale takes a whole number from 1 to %1")
                   .arg(kMaxScreenScale));
    settings.screen = parser.isSet(QStringLiteral("screen"));
    settings.screenPng = parser.value(QStringLiteral("screen"));
    // The ending is compared without regard to case, so "shot.PNG" passes. Without --screen the
    // name is not checked.
    if (settings.screen &&
        (settings.screenPng.isEmpty() ||
         !settings.screenPng.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)))
        refuse(QStringLiteral("--screen takes the name of a .png file"));
    settings.window = parser.isSet(QStringLiteral("screen-window"));
    // Left unset unless the option is given; that is how the check on --flap and --link below
    // tells a served device from the simulator's own pseudo-terminal.
    if (parser.isSet(QStringLiteral("device")))
        settings.device = parser.value(QStringLiteral("device"));
    settings.pathFile = parser.value(QStringLiteral("path-file"));
    settings.link = parser.value(QStringLiteral("link"));
    if (parser.isSet(QStringLiteral("flap"))) {
        bool ok = false;
        const double seconds = parser.value(QStringLiteral("flap")).toDouble(&ok);
        if (!ok || seconds < 0.1 || seconds > 3600)
            refuse(QStringLiteral("--flap takes a number of seconds from 0.1 to 3600"));
        // Adding 0.5 rounds to the nearest millisecond where the cast alone would cut off: 0.1999
        // s is 199.9, then 200.4, and becomes 200 rather than 199. The shortest period, 0.1 s,
        // gives 100, so it cannot be mistaken for 0 in the check against --device.
        settings.flapMs = int(seconds * 1000 + 0.5);
    }
    if (parser.isSet(QStringLiteral("numbered"))) {
        bool ok = false;
        // The empty default is never used, because the option is known to be set here.
        settings.numberedMs = intOption(parser, "numbered", "", 1, 60000, ok);
        if (!ok)
            refuse(QStringLiteral("--numbered takes a number of milliseconds from 1 to 60000"));
    }
    // Has to follow the reading of device, link and flap, since it looks at the settings and not
    // at the parser. --flap and --link both act on a pseudo-terminal that the simulator creates,
    // and with --device there is none.
    if (settings.device && (settings.flapMs || !settings.link.isEmpty()))
        refuse(QStringLiteral("--flap and --link need the simulator's own pseudo-terminal, "
                              "not --device"));
    if (parser.isSet(QStringLiteral("serial"))) {
        QString fault;
        settings.serial = SerialFormat::parse(parser.value(QStringLiteral("serial")), fault);
        // The message is joined with + and not with arg(), because it is full of percent signs and
        // fault may quote the operator's pattern: in "'%21d' is wider than 20", arg() would read
        // %21 as a place marker.
        if (!settings.serial)
            refuse(QStringLiteral("--serial takes one %d, %Nd or %0Nd (N up to ") +
                   QString::number(SerialFormat::kMaxWidth) +
                   QStringLiteral(") and %% for a percent sign: ") + fault);
    }
    if (parser.isSet(QStringLiteral("serial-start"))) {
        bool ok = false;
        settings.serialStart = intOption(parser, "serial-start", "1", 0, INT_MAX, ok);
        if (!ok)
            refuse(QStringLiteral("--serial-start takes a whole number from 0 to %1").arg(INT_MAX));
        // Looks at the parsed format, so --serial must be read before this block. The order of the
        // two options on the command line makes no difference.
        if (!settings.serial)
            refuse(QStringLiteral("--serial-start needs --serial"));
    }
    // A reply of the operator's: Latin-1 text, which the line end follows.
    const auto replyText = [&parser](const char *option) {
        const QString text = parser.value(QLatin1String(option));
        // Accepts 0x20 to 0x7E and 0xA0 to 0xFF: "é" (0xE9) passes, while a tab (0x09), DEL
        // (0x7F), 0x85 and the euro sign (0x20AC) do not. An empty text passes all_of(), hence the
        // separate test for it below.
        const bool plain = std::all_of(text.begin(), text.end(), [](QChar c) {
            return c.unicode() >= 0x20 && c.unicode() <= 0xFF && c.unicode() != 0x7F &&
                   (c.unicode() < 0x80 || c.unicode() >= 0xA0);
        });
        if (text.isEmpty() || !plain)
            refuse(QStringLiteral("--%1 takes Latin-1 text without control characters, not "
                                  "\"%2\"")
                       .arg(QLatin1String(option), text));
        // Loses nothing: after the check above, every character fits in one Latin-1 byte.
        return text.toLatin1();
    };
    // The CR is stored as part of this reply, whereas the id reply below is stored without one.
    if (parser.isSet(QStringLiteral("version-reply")))
        settings.versionReply = replyText("version-reply") + '\r';
    if (parser.isSet(QStringLiteral("id-reply"))) {
        // Both options set the answer to Get Device ID, so only one can hold. --version-reply
        // answers another command and goes with either.
        if (settings.serial)
            refuse(QStringLiteral("--id-reply and --serial: give one"));
        settings.idReply = replyText("id-reply");
    }
    if (parser.isSet(QStringLiteral("reply-delay"))) {
        bool ok = false;
        settings.replyDelayMs = intOption(parser, "reply-delay", "0", 0, 60000, ok);
        if (!ok)
            refuse(QStringLiteral("--reply-delay takes a number of milliseconds from 0 to 60000"));
    }
    settings.logDir = parser.value(QStringLiteral("log-dir"));
    // Runs last, so a problem with any option above is reported before one with the video options.
    readVideoSettings(parser, settings.video);
    return settings;
}

} // namespace lumaport::sim
