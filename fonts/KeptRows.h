// What keeping some glyph rows of a console font does to it, for the
// question of which rows to keep: every character drawn with the rows kept
// and the rows cut told apart, and how many characters lose ink.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace lumaport {
class CodePage;
class PsfFont;
} // namespace lumaport

namespace lumaport::fonts {

// The colours of keptRowsPicture(): the cut rows in the red the overview
// marks hidden ink with.
struct KeptRowsColours
{
    QColor keptGround{Qt::white};
    QColor keptInk{0x1B, 0x1F, 0x2E};
    QColor cutGround{0xF6, 0xD5, 0xD5};
    QColor cutInk{0xC8, 0x1E, 0x1E};
    QColor line{0xC4, 0xC9, 0xD4};
};

// The layout of keptRowsPicture().
struct KeptRowsPicture
{
    static constexpr int kColumns = 32; // characters a line
    static constexpr int kScale = 2;    // picture pixels a glyph pixel
    static constexpr int kGap = 1;      // line between characters
};

// Codes 0..255 of codePage (nullptr: ISO-8859-1) in font's glyphs, each whole:
// rows first..last as the chip will show them, the others as cut. A code
// without a glyph is left as ground.
QImage keptRowsPicture(const PsfFont &font, const CodePage *codePage, int first, int last,
                       const KeptRowsColours &colours = {});

// The top-left pixel of code's glyph in keptRowsPicture().
QPoint keptRowsGlyphAt(const PsfFont &font, int code);

// "Rows 2-13 kept; 14 characters lose ink: 00-07, 5F, 67, 6A, 70, 71, 79.",
// or "Rows 2-13 kept; no character loses ink.". Throws FontInputError for
// rows the glyphs do not have.
QString keptRowsSummary(const PsfFont &font, const QString &name, const CodePage *codePage,
                        int first, int last);

} // namespace lumaport::fonts
