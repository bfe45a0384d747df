/*
 * Reads a console font of either PSF version into one form, glyph bitmaps and a map from code
 * point to glyph, and answers look-ups from that. load() fetches the bytes, unpacks them if they
 * are gzip data and hands them to parse(), which checks the header's sizes before it relies on
 * them, copies the glyphs and then walks the Unicode table. Look-ups by character code go through
 * a code page to the map, or straight to the glyph index when the font has no table. Bad input
 * leaves as an exception, so a half-filled font is never returned.
 */
#include "PsfFont.h"

#include "CodePage.h"
#include "FontToolError.h"
#include "Gunzip.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace lumaport {

namespace {

constexpr int kPsf1HeaderSize = 4;
constexpr unsigned kPsf1Mode512 = 0x01;
constexpr unsigned kPsf1ModeHasTable = 0x02;
constexpr unsigned kPsf1ModeHasSequences = 0x04;
constexpr std::uint16_t kPsf1Separator = 0xFFFF;
constexpr std::uint16_t kPsf1SequenceStart = 0xFFFE;

constexpr int kPsf2HeaderSize = 32;
constexpr std::uint32_t kPsf2FlagHasTable = 0x01;
constexpr unsigned char kPsf2Separator = 0xFF;
constexpr unsigned char kPsf2SequenceStart = 0xFE;

[[noreturn]] void fail(const QString &message)
{
    throw FontInputError((message + u'.').toStdString());
}

// The cast keeps bytes from 0x80 up positive where char is signed; the shifts and comparisons
// below depend on that. The position is not checked here, so callers compare it with the size
// first.
unsigned byteAt(const QByteArray &bytes, qsizetype at)
{
    return static_cast<unsigned char>(bytes[at]);
}

std::uint32_t le32(const QByteArray &bytes, qsizetype at)
{
    return byteAt(bytes, at) | byteAt(bytes, at + 1) << 8 | byteAt(bytes, at + 2) << 16 |
           std::uint32_t(byteAt(bytes, at + 3)) << 24;
}

bool startsWith(const QByteArray &bytes, const char *magic, qsizetype size)
{
    return bytes.startsWith(QByteArray::fromRawData(magic, size));
}

} // namespace

PsfFont PsfFont::load(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    QFile file(path);
    // Only a regular file can be a font; reading a FIFO could wait forever.
    QString why;
    // A path that does not exist passes the first two tests and fails in open(), which supplies
    // the system's reason.
    if (info.isDir())
        why = QString::fromLocal8Bit(std::strerror(EISDIR));
    else if (info.exists() && !info.isFile())
        why = QStringLiteral("not a regular file");
    else if (!file.open(QIODevice::ReadOnly))
        why = file.errorString();
    if (!why.isEmpty())
        fail(QStringLiteral("Cannot open file %1: %2").arg(path, why));
    if (file.size() > kMaxFileSize)
        fail(QStringLiteral("%1 is too large: it is more than %2 bytes")
                 .arg(name)
                 .arg(kMaxFileSize));
    // Asking for one byte past the maximum catches a file that grew after size() was called, or
    // one that delivers more than the size it reports.
    QByteArray contents = file.read(kMaxFileSize + 1);
    if (contents.size() > kMaxFileSize)
        fail(QStringLiteral("%1 is too large: it is more than %2 bytes")
                 .arg(name)
                 .arg(kMaxFileSize));
    // The unpacked bytes get the same limit as the packed ones. Only one layer is removed: gzip
    // data inside gzip data reaches parse() and is refused as no console font.
    if (isGzip(contents))
        contents = gunzip(contents, kMaxFileSize, name);
    return parse(contents, name);
}

PsfFont PsfFont::parse(const QByteArray &contents, const QString &name)
{
    // Signed 64 bits hold every unsigned 32-bit header field, so the comparisons below lose
    // nothing in conversion.
    const qint64 size = contents.size();
    auto cutShort = [&](const QString &what) {
        fail(QStringLiteral("%1 is cut short: %2").arg(name, what));
    };
    auto impossible = [&](const QString &what) {
        fail(QStringLiteral("%1 declares impossible sizes: %2").arg(name, what));
    };

    PsfFont font;
    qint64 glyphsAt = 0;
    qint64 bytesPerGlyph = 0;
    if (startsWith(contents, "\x36\x04", 2)) {
        if (size < kPsf1HeaderSize)
            cutShort(QStringLiteral("its header ends early"));
        const unsigned mode = byteAt(contents, 2);
        font.m_version = 1;
        font.m_width = 8;
        font.m_height = int(byteAt(contents, 3));
        font.m_glyphCount = mode & kPsf1Mode512 ? 512 : 256;
        font.m_hasUnicodeTable = mode & (kPsf1ModeHasTable | kPsf1ModeHasSequences);
        if (font.m_height == 0)
            impossible(QStringLiteral("glyphs 0 pixels high"));
        glyphsAt = kPsf1HeaderSize;
        bytesPerGlyph = font.m_height;
    } else if (startsWith(contents, "\x72\xb5\x4a\x86", 4)) {
        if (size < kPsf2HeaderSize)
            cutShort(QStringLiteral("its header ends early"));
        const std::uint32_t version = le32(contents, 4);
        const std::uint32_t headerSize = le32(contents, 8);
        const std::uint32_t flags = le32(contents, 12);
        const std::uint32_t count = le32(contents, 16);
        const std::uint32_t charSize = le32(contents, 20);
        const std::uint32_t height = le32(contents, 24);
        const std::uint32_t width = le32(contents, 28);
        if (version != 0)
            fail(QStringLiteral("%1 is a PSF version 2 font of unknown header version %2")
                     .arg(name)
                     .arg(version));
        // A shorter header would place the glyphs on top of the fields just read. A longer one is
        // accepted, and its extra bytes are skipped because the glyphs start at headerSize.
        if (headerSize < kPsf2HeaderSize)
            impossible(QStringLiteral("a header of %1 bytes, below %2")
                           .arg(headerSize)
                           .arg(kPsf2HeaderSize));
        if (count == 0)
            impossible(QStringLiteral("no glyphs"));
        if (width == 0 || height == 0)
            impossible(QStringLiteral("glyphs of %1 x %2 pixels").arg(width).arg(height));
        // 64 bits hold the product of any two 32-bit fields.
        const std::uint64_t expected = std::uint64_t(height) * ((std::uint64_t(width) + 7) / 8);
        // pixel() works out offsets from width and height, not from charSize, so the two must
        // agree. Glyphs 12 wide and 24 high take (12 + 7) / 8 = 2 bytes a row, 48 in all.
        if (charSize != expected)
            impossible(
                QStringLiteral("%1 bytes a glyph for glyphs of %2 x %3 pixels, which take %4")
                    .arg(charSize)
                    .arg(width)
                    .arg(height)
                    .arg(expected));
        if (headerSize > size)
            cutShort(
                QStringLiteral("its header of %1 bytes is longer than the file").arg(headerSize));
        // A glyph longer than the file cannot be there; below that, every
        // size fits in an int.
        if (charSize > size || count > size)
            cutShort(QStringLiteral("%1 glyphs of %2 bytes do not fit in %3 bytes")
                         .arg(count)
                         .arg(charSize)
                         .arg(size));
        font.m_version = 2;
        font.m_width = int(width);
        font.m_height = int(height);
        font.m_glyphCount = int(count);
        font.m_hasUnicodeTable = flags & kPsf2FlagHasTable;
        glyphsAt = headerSize;
        bytesPerGlyph = charSize;
    } else {
        fail(QStringLiteral("%1 is not a console font (PSF version 1 or 2)").arg(name));
    }

    // The product needs 64 bits: in an 8 MiB file the count and the glyph size can each pass the
    // checks with values near 2^23.
    const qint64 glyphsEnd = glyphsAt + qint64(font.m_glyphCount) * bytesPerGlyph;
    if (glyphsEnd > size)
        cutShort(QStringLiteral("%1 glyphs of %2 bytes need %3 bytes, the file has %4")
                     .arg(font.m_glyphCount)
                     .arg(bytesPerGlyph)
                     .arg(glyphsEnd)
                     .arg(size));
    font.m_bytesPerRow = (font.m_width + 7) / 8;
    // This copy holds exactly glyph count x height x bytes a row, which lets pixel() index it
    // after checking nothing but its coordinates.
    font.m_glyphs = contents.mid(glyphsAt, glyphsEnd - glyphsAt);

    if (!font.m_hasUnicodeTable)
        return font;

    // The table: for each glyph its code points, then sequences, then the
    // separator. A chip character is one code point: sequences are of no use.
    qint64 at = glyphsEnd;
    // The first glyph to list a code point keeps it: if glyphs 5 and 90 both list U+0041, the map
    // holds 5. Negative keys never get in, so looking up -1 finds nothing.
    auto take = [&](int glyph, int codePoint) {
        if (codePoint >= 0 && !font.m_glyphOf.contains(codePoint))
            font.m_glyphOf.insert(codePoint, glyph);
    };
    // The index of the unfinished entry is also the number of complete ones before it. Throwing
    // here keeps the reads that follow each call within the contents.
    auto tableEnds = [&](int glyph) {
        cutShort(QStringLiteral("its Unicode table ends after %1 of %2 glyphs")
                     .arg(glyph)
                     .arg(font.m_glyphCount));
    };
    for (int glyph = 0; glyph < font.m_glyphCount; ++glyph) {
        // Starts afresh for each glyph. Once set, it stays set up to the separator, as single code
        // points come before the sequences.
        bool inSequence = false;
        if (font.m_version == 1) {
            for (;;) {
                if (at + 2 > size)
                    tableEnds(glyph);
                const auto value =
                    std::uint16_t(byteAt(contents, at) | byteAt(contents, at + 1) << 8);
                at += 2;
                if (value == kPsf1Separator)
                    break;
                if (value == kPsf1SequenceStart)
                    inSequence = true;
                else if (!inSequence)
                    take(glyph, value);
            }
        } else {
            for (;;) {
                if (at >= size)
                    tableEnds(glyph);
                const unsigned lead = byteAt(contents, at++);
                // FF and FE never occur in UTF-8, so neither marker can be mistaken for part of a
                // character.
                if (lead == kPsf2Separator)
                    break;
                if (lead == kPsf2SequenceStart) {
                    inSequence = true;
                    continue;
                }
                // UTF-8 of one to four bytes; a malformed character is
                // skipped, up to the next lead byte.
                int trail = -1;
                unsigned codePoint = 0;
                if (lead < 0x80) {
                    trail = 0;
                    codePoint = lead;
                } else if ((lead & 0xE0) == 0xC0) {
                    trail = 1;
                    codePoint = lead & 0x1F;
                } else if ((lead & 0xF0) == 0xE0) {
                    trail = 2;
                    codePoint = lead & 0x0F;
                } else if ((lead & 0xF8) == 0xF0) {
                    trail = 3;
                    codePoint = lead & 0x07;
                }
                int taken = 0;
                // Only continuation bytes (10xxxxxx) are taken, so a broken character cannot
                // swallow the separator and shift all later entries to the wrong glyph. An
                // overlong run may push bits out of codePoint, but its count then fails the test
                // below.
                while (at < size && (byteAt(contents, at) & 0xC0) == 0x80) {
                    codePoint = codePoint << 6 | (byteAt(contents, at) & 0x3F);
                    ++at;
                    ++taken;
                }
                // trail is still -1 after a stray continuation byte or a lead of F8 to FD. E2 94
                // 80 passes with two trail bytes: 0x02 becomes 0x94, then 0x2500.
                if (!inSequence && trail >= 0 && taken == trail)
                    take(glyph, int(codePoint));
            }
        }
    }
    return font;
}

bool PsfFont::pixel(int glyph, int x, int y) const
{
    // A glyph of -1 from a failed look-up therefore reads as blank.
    if (glyph < 0 || glyph >= m_glyphCount || x < 0 || x >= m_width || y < 0 || y >= m_height)
        return false;
    // For 12 x 24 glyphs, pixel (9, 5) of glyph 3 is in row (3 * 24 + 5) * 2 = 154, byte 155,
    // shifted right by 6.
    const qsizetype row = (qsizetype(glyph) * m_height + y) * m_bytesPerRow;
    return (byteAt(m_glyphs, row + x / 8) >> (7 - x % 8)) & 1;
}

int PsfFont::glyphForCode(int code, const CodePage &page) const
{
    if (code < 0 || code > 255)
        return -1;
    // A font of 128 glyphs without a table thus has none for codes 128 to 255.
    if (!m_hasUnicodeTable)
        return code < m_glyphCount ? code : -1;
    // A code the page leaves undefined arrives as -1, which is never a key, and so gives -1 again.
    return glyphForUnicode(page.unicode(code));
}

int PsfFont::glyphForLatin1(int c) const
{
    return glyphForCode(c, CodePage::latin1());
}

// Without a table the map is empty and the answer is -1 for every code point, even where
// glyphForCode() finds a glyph.
int PsfFont::glyphForUnicode(int codePoint) const
{
    return m_glyphOf.value(codePoint, -1);
}

} // namespace lumaport
