// Font pictures made by the tools, and how they are written to disk.
//
// A font picture is 2048 x 12: character c in columns 8c..8c+7, white ground,
// black ink, so that it reads back through loadFontPicture() with exactly the
// ink it was drawn with.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

namespace lumaport {

class PsfFont;

// Where a glyph smaller than the 8 x 12 cell sits in it.
enum class GlyphPlacement
{
    TopLeft,
    Centred, // (8 - width) / 2 from the left, (12 - height) / 2 from the top
};

// A font picture made from a console font.
struct PsfConversion
{
    QImage picture;     // 2048 x 12, Format_RGB32
    QList<int> missing; // Latin-1 characters with no glyph, left blank
};

// The font picture of Latin-1 characters 0..255 drawn with font's glyphs
// (see PsfFont::glyphForLatin1()). name is the font as messages call it.
//
// Throws FontInputError when the glyphs are wider than 8 or taller than 12:
//   "<name> has glyphs of W x H pixels; a chip character is at most 8 x 12."
PsfConversion fontPictureFromPsf(const PsfFont &font, const QString &name,
                                 GlyphPlacement placement);

// Writes image to path as a Windows bitmap (24 bits a pixel, readable by any
// paint program), replacing the file only once all of it is written.
//
// Throws FontOutputError: "Cannot write file <path>: <reason>."
void saveBitmap(const QImage &image, const QString &path);

// The same for a PNG.
void savePng(const QImage &image, const QString &path);

} // namespace lumaport
