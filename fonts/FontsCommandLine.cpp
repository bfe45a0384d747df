/*
 * Declares the program's options and arguments in constant tables and reads a command line against
 * them. The parser and the help text are both built from kDeclaration, so they accept and describe
 * the same options. parseFontsCommandLine checks in a fixed order, syntax, help, version, file
 * count, then the values, and stops at the first outcome; the caller acts on the action it
 * returns. Nothing here prints or exits.
 */
#include "FontsCommandLine.h"

#include "chip/FontUpload.h"
#include "fontfile/CodePage.h"
#include "fontfile/FontPictureWriter.h"
#include "video/FrameSource.h"

#include <QCommandLineParser>

namespace lumaport::fonts {

using video::FrameSource;
using video::videoCaptureAvailable;

namespace {

// One entry stands for all the files; how many are allowed is set by maxArguments in kDeclaration.
const ArgumentDeclaration kArguments[] = {
    {"FILE", "a font picture (BMP, 2048 pixels wide) or a console font (.psf, .psfu, "
             "gzip-compressed or not) to open, up to three: the board's fonts 1, 2 and 3 in "
             "that order. Without a file the editor starts with a blank font."},
};

// An entry without a valueName is a plain switch. A new option needs its entry here, its place in
// the synopsis string of kDeclaration, and code in parseFontsCommandLine that reads it.
const OptionDeclaration kOptions[] = {
    {.name = "com1",
     .valueName = "DEVICE",
     .help = "the device behind COM1 when uploading (else $LUMAPORT_COM1, else the system's "
             "first serial port)"},
    {.name = "com2",
     .valueName = "DEVICE",
     .help = "the device behind COM2 (else $LUMAPORT_COM2, else the second serial port)"},
    {.name = "code-page",
     .valueName = "NAME",
     .help = "the code page console fonts are read in, as \"lumaport-cli font from-psf\" "
             "reads them (default ISO-8859-1)"},
    {.name = "rows",
     .valueName = "FIRST-LAST",
     .help = "the glyph rows to keep of the console fonts named, counted from 0 at the top, at "
             "most 12 (\"2-13\" of an 8 x 16 font), as \"lumaport-cli font from-psf --rows\" "
             "keeps them; without it the editor asks, for glyphs taller than 12 rows, showing "
             "the rows cut"},
    {.name = "video",
     .valueName = "SOURCE",
     .help = "a GStreamer source description of the chip's video, whose picture is shown live "
             "beside the preview, as the monitor shows the glyphs: a grabber (\"v4l2src "
             "device=/dev/v4l/by-id/...\") or the stream lumaport-sim --video-out prints"},
    {.name = "help", .help = "this text", .shortName = 'h', .inSynopsis = false},
    {.name = "version", .help = "the version", .shortName = 'v', .inSynopsis = false},
};

// The synopsis is written by hand, not derived from kOptions. The word "three" in countMistake has
// to follow kFontCount if that changes.
const CommandDeclaration kDeclaration{
    .name = kFontsProgram,
    .alias = nullptr,
    .synopsis = "[--com1 DEVICE] [--com2 DEVICE] [--code-page NAME] [--rows FIRST-LAST] "
                "[--video SOURCE] [FILE...]",
    .summary = nullptr,
    .help = "Draws the 256 characters of a ZQ4800 chip's fonts, shows them on the chip's\n"
            "screen and uploads them, as the Lumaport window's font buttons do.\n",
    .minArguments = 0,
    .maxArguments = kFontCount,
    .countMistake = "at most three fonts: the board's fonts 1, 2 and 3",
    .arguments = kArguments,
    .options = kOptions,
};

} // namespace

const CommandDeclaration &fontsDeclaration()
{
    return kDeclaration;
}

FontsCommandLine parseFontsCommandLine(const QStringList &arguments)
{
    FontsCommandLine line;
    QCommandLineParser parser;
    // Qt's options are customarily written with one dash: this reads "-platform" as one long name
    // instead of a cluster of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The description stays empty, as the help comes from helpText() and not from Qt's parser. An
    // empty value name makes a switch; any other makes the option take a value.
    for (const auto &option : kDeclaration.options)
        parser.addOption(QCommandLineOption(
            option.shortName ? QStringList{QString(QLatin1Char(option.shortName)),
                                           QString::fromLatin1(option.name)}
                             : QStringList{QString::fromLatin1(option.name)},
            QString(), option.valueName ? QString::fromLatin1(option.valueName) : QString()));
    // Qt's own options, which QApplication takes out itself.
    for (const char *name : {"platform", "style", "display", "qwindowgeometry", "qwindowtitle"})
        parser.addOption(
            QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("VALUE")));
    // Returns a copy of line as filled so far, so a usage error may carry values read before the
    // mistake; only action and error matter then.
    auto fail = [&](const QString &problem) {
        line.action = FontsCommandLine::Action::UsageError;
        line.error = ProgramUsage{QString::fromLatin1(kFontsProgram),
                                  QString::fromLatin1(kDeclaration.synopsis)}
                         .errorText(problem);
        return line;
    };
    // A syntax mistake wins over --help. After that --help wins over --version, and both over the
    // checks below, so --help with four files still shows the help.
    if (const QString problem = parseOptions(parser, arguments); !problem.isEmpty())
        return fail(problem);
    if (parser.isSet(QStringLiteral("help"))) {
        line.action = FontsCommandLine::Action::ShowHelp;
        return line;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        line.action = FontsCommandLine::Action::ShowVersion;
        return line;
    }
    if (const std::string problem = kDeclaration.countProblem(parser.positionalArguments());
        !problem.empty())
        return fail(QString::fromStdString(problem));
    line.files = parser.positionalArguments();
    // value() is empty for an option not given, and the last one counts when it is repeated.
    line.devices.com1 = parser.value(QStringLiteral("com1")).toStdString();
    line.devices.com2 = parser.value(QStringLiteral("com2")).toStdString();
    line.codePage = parser.value(QStringLiteral("code-page"));
    // An empty name skips the lookup and leaves the default to whoever reads the fonts. Only the
    // name is kept, not the page found.
    if (!line.codePage.isEmpty() && !CodePage::named(line.codePage))
        return fail(QStringLiteral("unknown code page '%1'").arg(line.codePage));
    if (parser.isSet(QStringLiteral("rows"))) {
        // Both ends are counted: 2-13 is 13 - 2 + 1 = 12 rows, the most allowed, and 2-14 is one
        // too many.
        line.rows = parsePsfRows(parser.value(QStringLiteral("rows")));
        if (!line.rows)
            return fail(QStringLiteral("--rows '%1' is not FIRST-LAST, 0 <= FIRST <= LAST, at "
                                       "most %2 rows")
                            .arg(parser.value(QStringLiteral("rows")))
                            .arg(kFontRows));
    }
    // Without capture the description is kept unchecked. In the error text both values go into one
    // arg() call, so a percent sign in the description is not taken for a placeholder.
    if (parser.isSet(QStringLiteral("video"))) {
        line.video = parser.value(QStringLiteral("video"));
        // Refused before a window opens; a build without capture shows its
        // reason in the window instead.
        if (videoCaptureAvailable())
            if (const QString problem = FrameSource::checkDescription(line.video);
                !problem.isEmpty())
                return fail(QStringLiteral("--video '%1': %2").arg(line.video, problem));
    }
    return line;
}

QString helpText()
{
    // Qualified, because this function hides the one of the same name in the outer namespace.
    return QString::fromStdString(lumaport::helpText(kDeclaration, "Usage: "));
}

QString versionText()
{
    // LUMAPORT_VERSION has to be a string literal for QStringLiteral to accept it. The line break
    // is included for the caller.
    return QStringLiteral("%1 %2\n").arg(QString::fromLatin1(kFontsProgram),
                                         QStringLiteral(LUMAPORT_VERSION));
}

} // namespace lumaport::fonts
