// Font pictures made by the tools, and how they are written to disk.
//
// A font picture is 2048 x 12: character c in columns 8c..8c+7, white ground,
// black ink, so that it reads back through loadFontPicture() with exactly the
// ink it was drawn with.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace lumaport {

class CodePage;
class PsfFont;

// Where a glyph smaller than the 8 x 12 cell sits in it.
enum class GlyphPlacement
{
    TopLeft,
    Centred, // (8 - width) / 2 from the left, (12 - height) / 2 from the top
};

// How a console font becomes a font picture.
struct PsfChoices
{
    const CodePage *codePage = nullptr; // nullptr: ISO-8859-1
    GlyphPlacement placement = GlyphPlacement::TopLeft;
    // The glyph rows kept, counted from 0 at the top, at most 12 of them;
    // firstRow < 0 lets the conversion choose (see fontPictureFromPsf()).
    int firstRow = -1;
    int lastRow = -1;
};

// A font picture made from a console font.
struct PsfConversion
{
    QImage picture;     // 2048 x 12, Format_RGB32
    QList<int> missing; // character codes with no glyph, left blank
    int firstRow = 0;   // the glyph rows drawn
    int lastRow = 0;
    QList<int> inkCut; // character codes whose glyph has ink in rows not drawn
};

// The font picture of character codes 0..255 of the chosen code page drawn
// with font's glyphs (see PsfFont::glyphForCode()). name is the font as
// messages call it.
//
// Glyphs up to 12 rows high are drawn whole. Of taller ones 12 rows are
// kept: the rows chosen, or, for glyphs of 13 or 14 rows, the 12 rows that
// cut the least ink from the characters drawn (the upper ones of equals).
//
// Throws FontInputError (each message ends with a period):
//   "<name> has glyphs of W x H pixels; a chip character is at most 8 x 12."
//                                                 wider than 8
//   "<name> has glyphs of W x H pixels; a chip character is at most 8 x 12:
//    choose the rows to keep with --rows (rows A-B cut the least ink)."
//                                                 taller than 14, rows not chosen
//   "--rows A-B: <name> has glyphs of H rows (0-<H-1>)."   rows outside the glyph
PsfConversion fontPictureFromPsf(const PsfFont &font, const QString &name,
                                 const PsfChoices &choices);

// The first of the 12 glyph rows of font that cut the least ink from the
// characters codes 0..255 of codePage (nullptr: ISO-8859-1) show, the upper
// of equals; 0 for glyphs of 12 rows or fewer.
int psfRowsLeastCut(const PsfFont &font, const CodePage *codePage);

// "FIRST-LAST" (--rows 1-12): the glyph rows to keep, 0 <= FIRST <= LAST, at
// most 12 of them; nothing when the text is not that.
std::optional<std::pair<int, int>> parsePsfRows(const QString &given);

// Writes image to path as a Windows bitmap (24 bits a pixel, readable by any
// paint program, at 96 dots an inch), replacing the file only once all of it
// is written. The same image always makes the same bytes.
//
// Throws FontOutputError: "Cannot write file <path>: <reason>."
void saveBitmap(const QImage &image, const QString &path);

// The same for a PNG.
void savePng(const QImage &image, const QString &path);

} // namespace lumaport
