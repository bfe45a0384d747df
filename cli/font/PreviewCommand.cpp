// lumaport-cli font preview FILE -o OUT.png: the 256 characters as the chip
// gets them, or a line of text as lumaport-sim's screen draws it.
#include "FontToolCommand.h"

#include "FontPreview.h"
#include "chip/ChipFont.h"
#include "fontfile/FontCheck.h"
#include "fontfile/FontPictureWriter.h"
#include "fontfile/FontToolError.h"

#include <QFileInfo>

namespace lumaport {

namespace {

// --text: text enough for several screen rows, drawn by default at the scale
// of lumaport-sim's screen, so the two pictures match.
constexpr int kTextPreviewScale = kDefaultGlyphScale;
// Checked against QString::size(), which counts UTF-16 units, so a character above U+FFFF counts
// as two here.
constexpr int kMaxPreviewText = 256;

// The help texts spell out limits and defaults by hand: change them together with
// FontPreviewLayout's constants, kDefaultGlyphScale and kMaxPreviewText.
const OptionDeclaration kOptions[] = {
    outputOption("OUT.png", "where to write the preview (required)"),
    {.name = "scale",
     .valueName = "N",
     .help = "dots of N x N pixels, 1 to 16 (default 4, or 3 with --text)"},
    {.name = "text", .valueName = "TEXT", .help = "draw TEXT, 1 to 256 Latin-1 characters"},
};

const ExitDeclaration kExits[] = {{kExitDone, "written"},
                                  {kExitRefusedFile, "FILE would be refused by an upload"},
                                  {kExitFailed, "OUT.png cannot be written"},
                                  {kExitUsage}};

// Checks the options first, then the font, and writes last, so a usage error or a refused font
// leaves an existing OUT.png as it was.
int preview(FontToolRun &run)
{
    const QString outPath = run.value("output");
    if (outPath.isEmpty())
        return run.usageError(QStringLiteral("missing -o OUT.png"));
    // Also keeps a slip of the fingers from writing the preview over the font.
    if (QFileInfo(outPath).suffix().toLower() != QLatin1String("png"))
        return run.usageError(QStringLiteral("'%1' must end in .png").arg(outPath));
    // Asks whether the option was given, not what it holds: --text "" must reach the empty check
    // below instead of quietly drawing the grid.
    const bool drawsText = run.isSet("text");
    int factor = drawsText ? kTextPreviewScale : FontPreviewLayout::kDefaultScale;
    if (run.isSet("scale")) {
        bool number = false;
        // toInt() clears number for an empty value, for text such as "4x" and for a number too
        // large for an int, so the range test alone would not do: a failed conversion yields 0,
        // which must not pass if the minimum ever became 0.
        factor = run.value("scale").toInt(&number);
        if (!number || factor < FontPreviewLayout::kMinScale ||
            factor > FontPreviewLayout::kMaxScale)
            return run.usageError(QStringLiteral("--scale '%1' is not a whole number from %2 to %3")
                                      .arg(run.value("scale"))
                                      .arg(FontPreviewLayout::kMinScale)
                                      .arg(FontPreviewLayout::kMaxScale));
    }
    // The chip's characters are bytes: TEXT is taken as Latin-1, and nothing
    // outside it is quietly replaced.
    QByteArray codes;
    if (drawsText) {
        const QString given = run.value("text");
        if (given.isEmpty())
            return run.usageError(QStringLiteral("--text needs at least one character"));
        if (given.size() > kMaxPreviewText)
            return run.usageError(
                QStringLiteral("--text takes at most %1 characters").arg(kMaxPreviewText));
        // toUcs4() joins surrogate pairs, so a character above U+FFFF is tested and quoted whole,
        // not as two halves. U+00E9 passes; U+20AC is above 0xFF and is refused.
        for (const char32_t ch : given.toUcs4())
            if (ch > 0xFF)
                return run.usageError(QStringLiteral("--text holds '%1', which is not a Latin-1 "
                                                     "character (codes 0 to 255)")
                                          .arg(QString::fromUcs4(&ch, 1)));
        // Loses nothing after the loop above: each character becomes one byte of the same value,
        // U+00E9 the code E9.
        codes = given.toLatin1();
    }

    // Declared outside the try because the drawing below needs it. The two try blocks keep a bad
    // FILE and an unwritable OUT.png apart, each with its own exit status.
    CheckedFont font;
    try {
        font = checkFontFile(run.argument());
    } catch (const FontInputError &error) {
        return run.refused(error);
    }
    try {
        // Only the chosen branch is evaluated: codes, empty without --text, is read for the text
        // line alone.
        savePng(drawsText ? renderGlyphLine(ChipFont::fromPicture(font.picture), codes, factor)
                          : renderFontPreview(font.picture, factor),
                outPath);
    } catch (const FontOutputError &error) {
        return run.cannotWrite(error);
    }
    return kExitDone;
}

} // namespace

// One argument at least and at most, as preview() reads run.argument() without asking whether
// there is one.
const FontToolCommand kFontPreviewCommand{
    {.name = "preview",
     .alias = nullptr,
     .synopsis = "FILE -o OUT.png [--scale N] [--text TEXT]",
     .summary = "the 256 characters as the chip gets them, or a line of text, as a PNG",
     .help = "Draws the 256 characters of font picture FILE as a 16 x 16 grid, each pixel\n"
             "magnified to an N x N dot, with the character codes in hex along the top\n"
             "(low digit) and the left (high digits), and writes it to OUT.png. The dots\n"
             "are exactly the bits an upload sends the chip.\n"
             "\n"
             "With --text, draws TEXT instead, one character after another in cells of\n"
             "8 x 12 chip pixels, white on black, through the same glyph renderer as\n"
             "lumaport-sim's screen: at the same scale (3 by default for both) the two\n"
             "agree pixel for pixel. Character c of TEXT is character code c, Latin-1.\n",
     .minArguments = 1,
     .maxArguments = 1,
     .options = kOptions,
     .exits = kExits},
    preview};

} // namespace lumaport
