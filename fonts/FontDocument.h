// One font open in the editor: its 256 characters as the chip will hold
// them, the file they came from and go to, and the history of every change.
//
// Every change goes through the undo stack, one step a command or a pen
// stroke, and the stack lives as long as the document: undo and redo have no
// limit. Saved, a document is a 2048 x 12 BMP, black ink on white, written
// by saveBitmap() exactly as the font tools write one: the same characters
// make the same bytes.
#pragma once

#include "Glyph.h"
#include "chip/ChipFont.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QUndoStack>

#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace lumaport {
class CodePage;
class PsfFont;
} // namespace lumaport

namespace lumaport::fonts {

// A file the editor cannot open as a font. what() is the text the operator
// is shown; error() tells whether it is shown by the error display (a file
// that cannot be read as a picture or a console font) or as a plain message
// (a picture that is not a font's size).
class FontOpenError : public std::runtime_error
{
public:
    FontOpenError(const std::string &text, bool error) : std::runtime_error(text), m_error(error) {}
    bool error() const { return m_error; }

private:
    bool m_error;
};

// A font and the characters whose ink lies in rows the chip never shows
// (below the twelfth of a taller picture, or cut from a console font's taller
// glyphs).
struct LoadedFont
{
    ChipFont font;
    std::bitset<256> hiddenInk;
};

// The question the editor asks of a console font whose glyphs are taller
// than a chip character's 12 rows: which of them to keep.
struct RowsQuestion
{
    QString name; // the font's file name
    const PsfFont *font = nullptr;
    const CodePage *codePage = nullptr; // nullptr: ISO-8859-1
    int suggestedFirst = 0;             // the 12 rows from here cut the least ink
};

// The glyph rows first..last to keep (0 = top, at most 12), or nothing to
// open no font.
using RowsChooser = std::function<std::optional<std::pair<int, int>>(const RowsQuestion &)>;

// Which rows loadFont() keeps of a console font.
struct ConsoleRows
{
    // Given (lumaport-fonts --rows): these, whatever the glyphs' height, as
    // "lumaport-cli font from-psf --rows" keeps them.
    std::optional<std::pair<int, int>> given = {};
    // Else asked when the glyphs are taller than 12 rows; empty: from-psf's
    // own choice for 13 or 14 rows, its refusal for more.
    RowsChooser choose = {};
};

// Reads path as a font: a console font (".psf", ".psfu", with or without
// ".gz") converted as "lumaport-cli font from-psf" converts it, in codePage
// (nullptr: ISO-8859-1), with the glyph rows rows gives, or else a picture
// loaded and judged as the window's
// font buttons do, with what is wrong with a file that cannot be one said
// after its name ("/home/op/font.bmp: the file ends after 1000 of 24630
// bytes", "...: the file is empty."). Nothing when the rows were asked and
// none chosen. Throws FontOpenError.
std::optional<LoadedFont> loadFont(const QString &path, const CodePage *codePage = nullptr,
                                   const ConsoleRows &rows = {});

// True for the names loadFont() reads as console fonts.
bool isConsoleFontName(const QString &path);

class FontDocument : public QObject
{
    Q_OBJECT
public:
    // A blank font, never saved.
    explicit FontDocument(QObject *parent = nullptr);
    // The font of path (see loadFont()); nullptr when no rows were chosen. A
    // picture keeps path as where it is saved; a console font has no such
    // file yet and counts as unsaved.
    static std::unique_ptr<FontDocument>
    open(const QString &path, const CodePage *codePage = nullptr, const ConsoleRows &rows = {});

    const ChipFont &font() const { return m_font; }
    Glyph glyph(int code) const { return glyphOf(m_font, code); }
    const std::bitset<256> &hiddenInk() const { return m_hiddenInk; }

    // Where Save writes; empty for a font never saved.
    QString path() const { return m_path; }
    // The file name, or the console font's name with ".bmp", or "Untitled".
    QString displayName() const;
    // Changed since it was opened or last saved.
    bool modified() const { return !m_undo.isClean(); }
    QUndoStack &undoStack() { return m_undo; }

    // One undoable step that sets each code to its glyph; nothing when no
    // glyph changes.
    void change(const QString &label, const std::vector<std::pair<int, Glyph>> &glyphs);

    // A pen stroke on character code: pixels set as the pen moves, one undo
    // step when it ends.
    void beginStroke(int code);
    // Pixel (x, y) of the stroke's character: ink or ground. Outside the cell,
    // or with no stroke begun, nothing.
    void strokePixel(int x, int y, bool ink);
    void endStroke();
    bool stroking() const { return m_strokeCode >= 0; }

    // 2048 x 12, Format_RGB32: black ink on white, character c at 8c.
    QImage picture() const;
    // Writes picture() to path as the font tools write a BMP, and from then on
    // saves there. Throws FontOutputError ("Cannot write file <path>: <reason>.").
    void save(const QString &path);
    // Writes picture() aside, for a run that ends without asking (a stop
    // signal): beside its file, "font.bmp" as "font.unsaved.bmp", or in
    // folder for a font never saved or whose folder cannot be written; never
    // over a file already there ("font.unsaved-2.bmp", ...). The document
    // still saves where it did and stays modified. Returns the path written;
    // throws FontOutputError ("Cannot write file <path>: <reason>.") when
    // neither place can be written.
    QString saveAside(const QString &folder) const;

signals:
    // Characters first..last may look different.
    void glyphsChanged(int first, int last);
    void modifiedChanged(bool modified);

private:
    friend class GlyphsCommand;
    void apply(const std::vector<std::pair<int, Glyph>> &glyphs);

    ChipFont m_font;
    std::bitset<256> m_hiddenInk;
    QString m_path;
    QString m_sourceName; // a console font's file name
    QUndoStack m_undo;
    int m_strokeCode = -1;
    Glyph m_strokeBefore{};
};

} // namespace lumaport::fonts
