// The font tools' commands: their options, their help and usage errors, and
// what each does with its files.
#include "FontTool.h"

#include "CodePage.h"
#include "FontCheck.h"
#include "FontPictureWriter.h"
#include "FontPreview.h"
#include "FontTemplate.h"
#include "FontToolError.h"
#include "PsfFont.h"
#include "chip/ChipFont.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <optional>
#include <utility>

namespace lumaport {

namespace {

const QString kProgram = QStringLiteral("lumaport-cli font");

// preview --text: text enough for several screen rows, drawn by default at
// the scale of lumaport-sim's screen, so the two pictures match.
constexpr int kTextPreviewScale = kDefaultGlyphScale;
constexpr int kMaxPreviewText = 256;

struct Command
{
    const char *name;
    const char *synopsis; // what follows the command's name in a usage line
    const char *summary;  // one line for the list of commands
    const char *help;     // the body of its --help
};

const Command kCheck{"check", "FILE",
                     "would FILE upload as a font? (the window's checks and messages)",
                     "Says whether FILE would upload as a font: the same loading, checks and\n"
                     "messages as the window's font buttons. On success prints one line: the\n"
                     "size, the format and how many of the 256 characters have ink (a pixel is\n"
                     "ink when its red component is zero). A picture without any ink\n"
                     "passes with a warning on stderr: an upload would blank the font.\n"
                     "\n"
                     "Exit status: 0 it would upload, 3 it would be refused, 2 usage error.\n"};

const Command kPreview{
    "preview", "FILE -o OUT.png [--scale N] [--text TEXT]",
    "the 256 characters as the chip gets them, or a line of text, as a PNG",
    "Draws the 256 characters of font picture FILE as a 16 x 16 grid, each pixel\n"
    "magnified to an N x N dot, with the character codes in hex along the top\n"
    "(low digit) and the left (high digits), and writes it to OUT.png. The dots\n"
    "are exactly the bits an upload sends the chip.\n"
    "\n"
    "With --text, draws TEXT instead, one character after another in cells of\n"
    "8 x 12 chip pixels, white on black, through the same glyph renderer as\n"
    "lumaport-sim's screen: at the same scale (3 by default for both) the two\n"
    "agree pixel for pixel. Character c of TEXT is character code c, Latin-1.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT.png  where to write the preview (required)\n"
    "  --scale N             dots of N x N pixels, 1 to 16 (default 4, or 3\n"
    "                        with --text)\n"
    "  --text TEXT           draw TEXT, 1 to 256 Latin-1 characters\n"
    "\n"
    "Exit status: 0 written, 3 FILE would be refused by an upload, 1 OUT.png\n"
    "cannot be written, 2 usage error.\n"};

const Command kTemplate{
    "template", "-o OUT.bmp", "a blank 2048 x 12 font picture with guides to draw on",
    "Writes a blank font picture to OUT.bmp: 2048 x 12, white, with the 256\n"
    "cells of 8 x 12 pixels told apart by tints (pale blue for odd codes, pale\n"
    "amber for 00, 10, ... F0). The tints all have red in them, so they never\n"
    "reach the chip: draw the characters in black and upload the file as it is.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT.bmp  where to write the template (required)\n"
    "\n"
    "Exit status: 0 written, 1 OUT.bmp cannot be written, 2 usage error.\n"};

const Command kFromPsf{
    "from-psf", "FONT -o OUT.bmp [--code-page NAME] [--rows FIRST-LAST] [--center]",
    "a font picture from a Linux console font (PSF)",
    "Makes a font picture from the Linux console font FONT (PSF version 1 or 2,\n"
    "gzip-compressed or not, as in /usr/share/consolefonts) and writes it to\n"
    "OUT.bmp. Character code c (0 to 255) shows character c of the code page,\n"
    "ISO-8859-1 unless --code-page names another, found through the font's\n"
    "Unicode table; characters it has no glyph for stay blank. A font without\n"
    "a Unicode table is taken as it is: glyph c for code c.\n"
    "\n"
    "Glyphs up to 8 pixels wide fit. Glyphs up to 12 rows high are drawn whole;\n"
    "of 13 or 14 rows, the 12 that cut the least ink are kept, unless --rows\n"
    "says which; taller fonts need --rows. Says the code page, the rows kept\n"
    "and the characters that lost ink to them, how many characters have a\n"
    "glyph and how many have ink (a glyph such as the space is blank); \"font\n"
    "check\" counts the characters with ink.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT.bmp  where to write the font picture (required)\n"
    "  --code-page NAME      what codes 0 to 255 show (default ISO-8859-1);\n"
    "                        \"8859-2\" or \"latin2\" is ISO-8859-2:\n"
    "%1"
    "  --rows FIRST-LAST     the glyph rows to keep, counted from 0 at the top,\n"
    "                        at most 12 (\"1-12\" of an 8 x 14 font)\n"
    "  --center              centre smaller glyphs in their 8 x 12 cells\n"
    "                        (default: top left)\n"
    "\n"
    "Exit status: 0 written, 3 FONT refused, 1 OUT.bmp cannot be written,\n"
    "2 usage error.\n"};

// The code pages as from-psf's help lists them, two spaces deeper than its options.
QString codePageList()
{
    QString list;
    for (const CodePage *page : CodePage::all())
        list += QStringLiteral("                          %1  %2\n")
                    .arg(page->name().leftJustified(11), page->description());
    return list;
}

// The body of command's --help, with what is filled in at run time.
QString helpOf(const Command &command)
{
    const QString help = QString::fromLatin1(command.help);
    return &command == &kFromPsf ? help.arg(codePageList()) : help;
}

const Command *const kCommands[] = {&kCheck, &kPreview, &kTemplate, &kFromPsf};

// The font commands' usage: "lumaport-cli font check" and its synopsis.
ProgramUsage usageOf(const Command &command)
{
    return {kProgram + u' ' + QLatin1String(command.name), QLatin1String(command.synopsis)};
}

const ProgramUsage kOverviewUsage{kProgram, QStringLiteral("COMMAND [ARGS]")};

int usageError(const ProgramUsage &usage, const QString &problem, QTextStream &err)
{
    err << usage.errorText(problem);
    err.flush();
    return kExitUsage;
}

int usageError(const Command &command, const QString &problem, QTextStream &err)
{
    return usageError(usageOf(command), problem, err);
}

QString overview()
{
    return kOverviewUsage.usageLine() +
           QStringLiteral("\nCommands:\n%1\nEach command takes --help.\n")
               .arg(fontToolCommandList());
}

// The parsed arguments of one command, or the exit status it ends with.
struct Parsed
{
    QCommandLineParser parser;
    std::optional<int> exit;
};

// Parses args for command with its options; --help prints and ends. Checks
// the count of positional arguments.
void parse(Parsed &parsed, const Command &command, const QStringList &args,
           const QList<QCommandLineOption> &options, int positionals, QTextStream &out,
           QTextStream &err)
{
    QCommandLineParser &parser = parsed.parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOption(help);
    parser.addOptions(options);
    if (const QString problem = parseOptions(parser, QStringList{kProgram} + args);
        !problem.isEmpty()) {
        parsed.exit = usageError(command, problem, err);
        return;
    }
    if (parser.isSet(help)) {
        out << usageOf(command).usageLine() << '\n' << helpOf(command);
        out.flush();
        parsed.exit = kExitDone;
        return;
    }
    const QStringList given = parser.positionalArguments();
    if (given.size() < positionals)
        parsed.exit =
            usageError(command,
                       QStringLiteral("missing %1")
                           .arg(QString::fromLatin1(command.synopsis).section(u' ', 0, 0)),
                       err);
    else if (given.size() > positionals)
        parsed.exit = usageError(
            command, QStringLiteral("unexpected argument '%1'").arg(given.value(positionals)), err);
}

QCommandLineOption outputOption(const char *valueName)
{
    return QCommandLineOption({QStringLiteral("o"), QStringLiteral("output")}, QString(),
                              QLatin1String(valueName));
}

// The output path of a command that writes a font picture: given, and named
// .bmp, since the font buttons and "font check" read only .bmp files.
std::optional<QString> bitmapOutput(Parsed &parsed, const Command &command,
                                    const QCommandLineOption &output, QTextStream &err)
{
    const QString path = parsed.parser.value(output);
    if (path.isEmpty()) {
        parsed.exit = usageError(command, QStringLiteral("missing -o OUT.bmp"), err);
        return std::nullopt;
    }
    if (QFileInfo(path).suffix().toLower() != QLatin1String("bmp")) {
        parsed.exit = usageError(
            command,
            QStringLiteral("'%1' must end in .bmp, the only pictures an upload reads").arg(path),
            err);
        return std::nullopt;
    }
    return path;
}

// A file that failed, named by the message, after the program's name as
// every message of lumaport-cli starts; returns status.
int fileFailed(const std::exception &error, int status, QTextStream &err)
{
    err << "lumaport-cli: " << QString::fromStdString(error.what()) << '\n';
    err.flush();
    return status;
}

int refused(const std::exception &error, QTextStream &err)
{
    return fileFailed(error, kExitRefusedFile, err);
}

int cannotWrite(const std::exception &error, QTextStream &err)
{
    return fileFailed(error, kExitFailed, err);
}

// "00-1F, 7F-9F, AD": the codes as hex ranges.
QString hexRanges(const QList<int> &codes)
{
    QStringList parts;
    for (qsizetype i = 0; i < codes.size();) {
        qsizetype j = i;
        while (j + 1 < codes.size() && codes[j + 1] == codes[j] + 1)
            ++j;
        const QString first = QStringLiteral("%1").arg(codes[i], 2, 16, QLatin1Char('0')).toUpper();
        const QString last = QStringLiteral("%1").arg(codes[j], 2, 16, QLatin1Char('0')).toUpper();
        parts << (i == j ? first : first + u'-' + last);
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

int runCheck(const QStringList &args, QTextStream &out, QTextStream &err)
{
    Parsed parsed;
    parse(parsed, kCheck, args, {}, 1, out, err);
    if (parsed.exit)
        return *parsed.exit;
    const QString path = parsed.parser.positionalArguments().constFirst();
    try {
        const CheckedFont font = checkFontFile(path);
        out << path << ": " << font.picture.width() << " x " << font.picture.height() << ", "
            << font.format << ", " << font.inkCharacters << " of 256 characters have ink\n";
        out.flush();
        // It would upload, but every block would be zeros: more likely a
        // picture drawn in a colour that is not ink than a font meant blank.
        if (font.inkCharacters == 0) {
            err << "lumaport-cli: warning: " << path
                << ": no character has ink (a pixel is ink when its red component is zero); an "
                   "upload would blank the font\n";
            err.flush();
        }
        return kExitDone;
    } catch (const FontInputError &error) {
        return refused(error, err);
    }
}

int runPreview(const QStringList &args, QTextStream &out, QTextStream &err)
{
    Parsed parsed;
    const QCommandLineOption output = outputOption("OUT.png");
    const QCommandLineOption scale(QStringLiteral("scale"), QString(), QStringLiteral("N"));
    const QCommandLineOption text(QStringLiteral("text"), QString(), QStringLiteral("TEXT"));
    parse(parsed, kPreview, args, {output, scale, text}, 1, out, err);
    if (parsed.exit)
        return *parsed.exit;
    const QString outPath = parsed.parser.value(output);
    if (outPath.isEmpty())
        return usageError(kPreview, QStringLiteral("missing -o OUT.png"), err);
    // Also keeps a slip of the fingers from writing the preview over the font.
    if (QFileInfo(outPath).suffix().toLower() != QLatin1String("png"))
        return usageError(kPreview, QStringLiteral("'%1' must end in .png").arg(outPath), err);
    const bool drawsText = parsed.parser.isSet(text);
    int factor = drawsText ? kTextPreviewScale : FontPreviewLayout::kDefaultScale;
    if (parsed.parser.isSet(scale)) {
        bool number = false;
        factor = parsed.parser.value(scale).toInt(&number);
        if (!number || factor < FontPreviewLayout::kMinScale ||
            factor > FontPreviewLayout::kMaxScale)
            return usageError(kPreview,
                              QStringLiteral("--scale '%1' is not a whole number from %2 to %3")
                                  .arg(parsed.parser.value(scale))
                                  .arg(FontPreviewLayout::kMinScale)
                                  .arg(FontPreviewLayout::kMaxScale),
                              err);
    }
    // The chip's characters are bytes: TEXT is taken as Latin-1, and nothing
    // outside it is quietly replaced.
    QByteArray codes;
    if (drawsText) {
        const QString given = parsed.parser.value(text);
        if (given.isEmpty())
            return usageError(kPreview, QStringLiteral("--text needs at least one character"), err);
        if (given.size() > kMaxPreviewText)
            return usageError(
                kPreview, QStringLiteral("--text takes at most %1 characters").arg(kMaxPreviewText),
                err);
        for (const char32_t ch : given.toUcs4())
            if (ch > 0xFF)
                return usageError(kPreview,
                                  QStringLiteral("--text holds '%1', which is not a Latin-1 "
                                                 "character (codes 0 to 255)")
                                      .arg(QString::fromUcs4(&ch, 1)),
                                  err);
        codes = given.toLatin1();
    }

    CheckedFont font;
    try {
        font = checkFontFile(parsed.parser.positionalArguments().constFirst());
    } catch (const FontInputError &error) {
        return refused(error, err);
    }
    try {
        savePng(drawsText ? renderGlyphLine(ChipFont::fromPicture(font.picture), codes, factor)
                          : renderFontPreview(font.picture, factor),
                outPath);
    } catch (const FontOutputError &error) {
        return cannotWrite(error, err);
    }
    return kExitDone;
}

int runTemplate(const QStringList &args, QTextStream &out, QTextStream &err)
{
    Parsed parsed;
    const QCommandLineOption output = outputOption("OUT.bmp");
    parse(parsed, kTemplate, args, {output}, 0, out, err);
    if (parsed.exit)
        return *parsed.exit;
    const std::optional<QString> outPath = bitmapOutput(parsed, kTemplate, output, err);
    if (!outPath)
        return *parsed.exit;
    try {
        saveBitmap(fontTemplateImage(), *outPath);
    } catch (const FontOutputError &error) {
        return cannotWrite(error, err);
    }
    return kExitDone;
}

// "--rows 1-12": the glyph rows to keep, first and last, at most a cell's worth.
std::optional<std::pair<int, int>> parseRows(const QString &given)
{
    const QStringList parts = given.split(u'-');
    if (parts.size() != 2)
        return std::nullopt;
    bool firstNumber = false;
    bool lastNumber = false;
    const int first = parts[0].toInt(&firstNumber);
    const int last = parts[1].toInt(&lastNumber);
    if (!firstNumber || !lastNumber || first < 0 || last < first ||
        last - first + 1 > FontPicture::kInkRows)
        return std::nullopt;
    return std::pair{first, last};
}

int runFromPsf(const QStringList &args, QTextStream &out, QTextStream &err)
{
    Parsed parsed;
    const QCommandLineOption output = outputOption("OUT.bmp");
    const QCommandLineOption center(QStringLiteral("center"));
    const QCommandLineOption codePage(QStringLiteral("code-page"), QString(),
                                      QStringLiteral("NAME"));
    const QCommandLineOption rows(QStringLiteral("rows"), QString(), QStringLiteral("FIRST-LAST"));
    parse(parsed, kFromPsf, args, {output, center, codePage, rows}, 1, out, err);
    if (parsed.exit)
        return *parsed.exit;
    const std::optional<QString> outPath = bitmapOutput(parsed, kFromPsf, output, err);
    if (!outPath)
        return *parsed.exit;

    PsfChoices choices;
    choices.placement =
        parsed.parser.isSet(center) ? GlyphPlacement::Centred : GlyphPlacement::TopLeft;
    if (parsed.parser.isSet(codePage)) {
        choices.codePage = CodePage::named(parsed.parser.value(codePage));
        if (!choices.codePage) {
            QStringList names;
            for (const CodePage *page : CodePage::all())
                names << page->name();
            return usageError(kFromPsf,
                              QStringLiteral("--code-page '%1' is none of %2")
                                  .arg(parsed.parser.value(codePage), names.join(u' ')),
                              err);
        }
    }
    if (parsed.parser.isSet(rows)) {
        const auto range = parseRows(parsed.parser.value(rows));
        if (!range)
            return usageError(kFromPsf,
                              QStringLiteral("--rows '%1' is not FIRST-LAST, 0 <= FIRST <= LAST, "
                                             "at most %2 rows")
                                  .arg(parsed.parser.value(rows))
                                  .arg(FontPicture::kInkRows),
                              err);
        choices.firstRow = range->first;
        choices.lastRow = range->second;
    }

    const QString fontPath = parsed.parser.positionalArguments().constFirst();
    const QString name = QFileInfo(fontPath).fileName();
    PsfConversion conversion;
    PsfFont font;
    try {
        font = PsfFont::load(fontPath);
        conversion = fontPictureFromPsf(font, name, choices);
    } catch (const FontInputError &error) {
        return refused(error, err);
    }
    try {
        saveBitmap(conversion.picture, *outPath);
    } catch (const FontOutputError &error) {
        return cannotWrite(error, err);
    }

    out << *outPath << ": " << name << ", ";
    if (font.hasUnicodeTable())
        out << (choices.codePage ? choices.codePage->name() : CodePage::latin1().name());
    else
        out << "no Unicode table (glyph c for code c)";
    out << ", glyphs " << font.width() << " x " << font.height();
    if (conversion.firstRow != 0 || conversion.lastRow != font.height() - 1) {
        out << " cut to rows " << conversion.firstRow << '-' << conversion.lastRow;
        if (!conversion.inkCut.isEmpty())
            out << " (ink cut from " << conversion.inkCut.size()
                << " characters: " << hexRanges(conversion.inkCut) << ')';
        out << ',';
    }
    out << (choices.placement == GlyphPlacement::Centred ? " centred" : " top left") << ", "
        << 256 - conversion.missing.size() << " of 256 characters have a glyph";
    if (!conversion.missing.isEmpty())
        out << " (none for " << hexRanges(conversion.missing) << ')';
    // A glyph may be blank (a space): ink is what "font check" counts.
    out << ", " << inkCharacterCount(FontPicture::fromImage(conversion.picture)) << " have ink\n";
    out.flush();
    return kExitDone;
}

} // namespace

QString fontToolCommandList()
{
    QString list;
    for (const Command *command : kCommands)
        list += QStringLiteral("  %1 %2\n      %3\n")
                    .arg(QLatin1String(command->name), QLatin1String(command->synopsis),
                         QLatin1String(command->summary));
    return list;
}

int runFontTool(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (args.isEmpty())
        return usageError(kOverviewUsage, QStringLiteral("no COMMAND given"), err);
    const QString command = args.constFirst();
    const QStringList rest = args.mid(1);
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        out << overview();
        out.flush();
        return kExitDone;
    }
    if (command == QLatin1String(kCheck.name))
        return runCheck(rest, out, err);
    if (command == QLatin1String(kPreview.name))
        return runPreview(rest, out, err);
    if (command == QLatin1String(kTemplate.name))
        return runTemplate(rest, out, err);
    if (command == QLatin1String(kFromPsf.name))
        return runFromPsf(rest, out, err);
    return usageError(kOverviewUsage, QStringLiteral("unknown command '%1'").arg(command), err);
}

} // namespace lumaport
