// lumaport-cli font from-psf FONT -o OUT.bmp: a font picture from a Linux
// console font.
#include "FontToolCommand.h"

#include "fontfile/CodePage.h"
#include "fontfile/FontCheck.h"
#include "fontfile/FontPictureWriter.h"
#include "fontfile/FontToolError.h"
#include "fontfile/PsfFont.h"

#include <QFileInfo>

#include <utility>

namespace lumaport {

namespace {

const OptionDeclaration kOptions[] = {
    outputOption("OUT.bmp", "where to write the font picture (required)"),
    {.name = "code-page",
     .valueName = "NAME",
     .help = "what codes 0 to 255 show (default ISO-8859-1); \"8859-2\" or \"latin2\" is "
             "ISO-8859-2:\n%1"},
    {.name = "rows",
     .valueName = "FIRST-LAST",
     .help = "the glyph rows to keep, counted from 0 at the top, at most 12 (\"1-12\" of an "
             "8 x 14 font)"},
    {.name = "center", .help = "centre smaller glyphs in their 8 x 12 cells (default: top left)"},
};

const ExitDeclaration kExits[] = {{kExitDone, "written"},
                                  {kExitRefusedFile, "FONT refused"},
                                  {kExitFailed, "OUT.bmp cannot be written"},
                                  {kExitUsage}};

// The code pages as --code-page's help lists them, a little deeper than it.
std::string codePageList()
{
    // Names are padded to 11 characters so that the descriptions line up: "ISO-8859-1" has 10 and
    // gets one space more. A longer name is not cut. Both texts go into one arg() call, so a
    // percent sign in either is not taken for a placeholder.
    QString list;
    for (const CodePage *page : CodePage::all())
        list +=
            QStringLiteral("  %1  %2\n").arg(page->name().leftJustified(11), page->description());
    // Drops the newline after the last page, so the text ends with its description.
    list.chop(1);
    return list.toStdString();
}

// "00-1F, 7F-9F, AD": the codes as hex ranges.
QString hexRanges(const QList<int> &codes)
{
    QStringList parts;
    // The loop head has no increment: each pass handles one run of codes, i to j, and then moves i
    // past it. For 00, 01, 02, AD the first pass stops at j = 2 and gives "00-02", and the second
    // starts at i = 3 and gives "AD". An empty list gives an empty string.
    for (qsizetype i = 0; i < codes.size();) {
        qsizetype j = i;
        // Only a code exactly one above its neighbour extends the run, so codes have to be in
        // ascending order to be merged; a repeated code starts a new part.
        while (j + 1 < codes.size() && codes[j + 1] == codes[j] + 1)
            ++j;
        // Two digits, filled with zeros: code 7 becomes "07". arg() writes hex digits in lower
        // case, hence toUpper().
        const QString first = QStringLiteral("%1").arg(codes[i], 2, 16, QLatin1Char('0')).toUpper();
        const QString last = QStringLiteral("%1").arg(codes[j], 2, 16, QLatin1Char('0')).toUpper();
        parts << (i == j ? first : first + u'-' + last);
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

// Works in stages, each of which ends the run if it fails: the options, then loading and
// converting the font, then writing the picture, then the report. A bad option is therefore told
// before the font is opened, and the report is printed only once the picture has been saved.
int fromPsf(FontToolRun &run)
{
    const std::optional<QString> outPath = run.bitmapOutput();
    if (!outPath)
        return run.status();

    PsfChoices choices;
    choices.placement = run.isSet("center") ? GlyphPlacement::Centred : GlyphPlacement::TopLeft;
    if (run.isSet("code-page")) {
        choices.codePage = CodePage::named(run.value("code-page"));
        // A null page means that the name is unknown. The message then lists each name from
        // CodePage::all(), so a page added there shows up here without a change.
        if (!choices.codePage) {
            QStringList names;
            for (const CodePage *page : CodePage::all())
                names << page->name();
            return run.usageError(QStringLiteral("--code-page '%1' is none of %2")
                                      .arg(run.value("code-page"), names.join(u' ')));
        }
    }
    if (run.isSet("rows")) {
        // Only the text is judged here. The font is not loaded yet, so its height cannot be taken
        // into account at this point.
        const auto range = parsePsfRows(run.value("rows"));
        if (!range)
            return run.usageError(QStringLiteral("--rows '%1' is not FIRST-LAST, 0 <= FIRST <= "
                                                 "LAST, at most %2 rows")
                                      .arg(run.value("rows"))
                                      .arg(FontPicture::kInkRows));
        // Both ends are included: "1-12" keeps twelve rows, not eleven.
        choices.firstRow = range->first;
        choices.lastRow = range->second;
    }

    // The font is opened by its full path, but the conversion's messages and the report call it by
    // its bare file name.
    const QString fontPath = run.argument();
    const QString name = QFileInfo(fontPath).fileName();
    // Declared outside the try block because the report below still needs both.
    PsfConversion conversion;
    PsfFont font;
    // Loading and converting share one handler, since a failure of either is the fault of the
    // input and ends with kExitRefusedFile.
    try {
        font = PsfFont::load(fontPath);
        conversion = fontPictureFromPsf(font, name, choices);
    } catch (const FontInputError &error) {
        return run.refused(error);
    }
    // Kept apart from the step above because a failed write has a status of its own, kExitFailed.
    // A refused font has returned by now, so it leaves a file already at the output path
    // untouched.
    try {
        saveBitmap(conversion.picture, *outPath);
    } catch (const FontOutputError &error) {
        return run.cannotWrite(error);
    }

    QTextStream &out = run.out;
    out << *outPath << ": " << name << ", ";
    // A code page is named only when the font has a Unicode table; without one, the report says
    // that glyphs were taken by number, even if --code-page was given. With a table and no page
    // chosen, Latin-1 is named.
    if (font.hasUnicodeTable())
        out << (choices.codePage ? choices.codePage->name() : CodePage::latin1().name());
    else
        out << "no Unicode table (glyph c for code c)";
    out << ", glyphs " << font.width() << " x " << font.height();
    // lastRow is included in what was kept, so a whole glyph runs from 0 to height - 1. A font 14
    // rows high kept from 1 to 12 is reported as cut; one 12 rows high kept from 0 to 11 is not.
    if (conversion.firstRow != 0 || conversion.lastRow != font.height() - 1) {
        out << " cut to rows " << conversion.firstRow << '-' << conversion.lastRow;
        if (!conversion.inkCut.isEmpty())
            out << " (ink cut from " << conversion.inkCut.size()
                << " characters: " << hexRanges(conversion.inkCut) << ')';
        out << ',';
    }
    // missing holds the codes without a glyph. If those are 00-1F and 7F-9F, that is 32 + 33 = 65
    // codes, and the line says 191 of 256.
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

// The one counted argument is FONT. The output is an option, so the count does not notice when it
// is absent; bitmapOutput() refuses the run instead.
const FontToolCommand kFontFromPsfCommand{
    {.name = "from-psf",
     .alias = nullptr,
     .synopsis = "FONT -o OUT.bmp [--code-page NAME] [--rows FIRST-LAST] [--center]",
     .summary = "a font picture from a Linux console font (PSF)",
     .help = "Makes a font picture from the Linux console font FONT (PSF version 1 or 2,\n"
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
             "check\" counts the characters with ink.\n",
     .minArguments = 1,
     .maxArguments = 1,
     .options = kOptions,
     .exits = kExits,
     .filled = codePageList},
    fromPsf};

} // namespace lumaport
