// A Linux console font (PSF), as far as a chip font needs it: the glyph size,
// the glyph bitmaps and which glyph shows which Unicode character.
//
// Version 1 files start 36 04, then a mode byte (bit 0: 512 glyphs instead of
// 256; bit 1 or 2: a Unicode table follows the glyphs) and the glyph height;
// glyphs are 8 pixels wide, one byte a row. The table holds, for each glyph
// in turn, 16-bit little-endian code points (UCS-2) ended by FFFF; FFFE starts a
// sequence of combining characters, which a chip font has no use for.
//
// Version 2 files start 72 B5 4A 86, then 32-bit little-endian fields:
// version (0), header size, flags (bit 0: a Unicode table), glyph count,
// bytes a glyph, height, width. Glyph rows are (width + 7) / 8 bytes, the
// leftmost pixel in the top bit. The table holds UTF-8 per glyph, ended by FF,
// with FE starting a sequence.
//
// Either may come gzip-compressed, as Debian ships them.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace lumaport {

class CodePage;

class PsfFont
{
public:
    // The largest file, packed or unpacked, that is read: far more than any
    // console font needs, small enough to hold in memory without a second thought.
    static constexpr qsizetype kMaxFileSize = 8 * 1024 * 1024;

    // Reads the font in path (gzip-compressed or not).
    //
    // Throws FontInputError, naming the file by its name without directory
    // (each message ends with a period):
    //   "Cannot open file <path>: <the system's reason>"
    //   "<name> is not a console font (PSF version 1 or 2)"
    //   "<name> is cut short: <what is missing>"
    //   "<name> declares impossible sizes: <which>"
    //   "<name> is too large: ..."                    (see gunzip())
    //   "<name> is damaged: it cannot be unpacked (...)"
    static PsfFont load(const QString &path);
    // The same for the file's contents; name is what messages call it.
    static PsfFont parse(const QByteArray &contents, const QString &name);

    int version() const { return m_version; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    bool hasUnicodeTable() const { return m_hasUnicodeTable; }

    // 1 when pixel (x, y) of glyph (0 = top left) is set; false outside it.
    bool pixel(int glyph, int x, int y) const;

    // The glyph that shows character code (0..255) of page: through the
    // Unicode table, the first glyph that lists the code's character, or -1
    // when none does or the page leaves the code undefined; without a table,
    // whatever the page, glyph code when the font has one (the font is then
    // taken to be in the chip's own order).
    int glyphForCode(int code, const CodePage &page) const;
    // The same for ISO-8859-1, where code c is Unicode character c.
    int glyphForLatin1(int c) const;
    // The first glyph whose entry in the Unicode table lists codePoint, or -1.
    int glyphForUnicode(int codePoint) const;

private:
    int m_version = 0;
    int m_width = 0;
    int m_height = 0;
    int m_glyphCount = 0;
    int m_bytesPerRow = 0;
    bool m_hasUnicodeTable = false;
    QByteArray m_glyphs;       // m_glyphCount glyphs, m_height rows each
    QHash<int, int> m_glyphOf; // the first glyph of each code point in the table
};

} // namespace lumaport
