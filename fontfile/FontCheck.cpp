/*
 * Decides whether a font file can be uploaded and gathers what to tell about it. checkFontFile()
 * loads the picture, checks its size, and only then describes the file and counts its inked
 * characters. Whatever is wrong leaves as a FontInputError whose text is a single line starting
 * with the path.
 */
#include "FontCheck.h"

#include "fontfile/FontToolError.h"

#include "chip/FontUpload.h"

#include <QFile>

#include <algorithm>
#include <bitset>

namespace lumaport {

namespace {

// A few words on a bitmap file's flavour, from the headers loadFontPicture()
// has already found sound.
QString describeBitmap(const QString &path)
{
    // Reads the file a second time, for the description alone: if that fails, the plain "BMP" is
    // returned and the font is still accepted.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("BMP");
    // The 14-byte file header and the longest info header known here, 124 bytes. A shorter file
    // gives fewer bytes, hence the size checks before each group of fields.
    const QByteArray header = file.read(14 + 124);
    auto le = [&](int at, int bytes) {
        quint32 value = 0;
        // Little-endian, last byte first: 28 00 00 00 gives 0x28, 40. The cast to quint8 keeps
        // bytes from 80 up from being sign-extended.
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | quint8(header.at(at + i));
        return value;
    };
    if (header.size() < 18)
        return QStringLiteral("BMP");
    const quint32 infoSize = le(14, 4);
    const bool core = infoSize == 12;
    // 26 is 14 + 12, the whole core header; 34 is the end of the compression field, at 30 and 4
    // bytes long.
    if (header.size() < (core ? 26 : 34))
        return QStringLiteral("BMP");
    const quint32 bits = core ? le(24, 2) : le(28, 2);
    const quint32 compression = core ? 0 : le(30, 4);

    QString text = bits <= 8 ? QStringLiteral("BMP, %1-bit palette").arg(bits)
                             : QStringLiteral("BMP, %1 bits a pixel").arg(bits);
    if (compression == 1)
        text += QStringLiteral(", RLE8");
    else if (compression == 2)
        text += QStringLiteral(", RLE4");
    else if (compression == 3)
        text += QStringLiteral(", bit fields");
    if (core)
        text += QStringLiteral(", OS/2 header");
    else if (infoSize == 108)
        text += QStringLiteral(", V4 header");
    else if (infoSize == 124)
        text += QStringLiteral(", V5 header");
    return text;
}

} // namespace

CheckedFont checkFontFile(const QString &path)
{
    FontPicture picture;
    try {
        picture = loadFontPicture(path);
    } catch (const PictureError &error) {
        // Callers thus have one exception type to catch for a bad file.
        throw FontInputError(fontFileProblem(path, error));
    }
    if (const std::string complaint = fontFileSizeComplaint(picture); !complaint.empty())
        throw FontInputError(fontFileProblem(path, complaint));
    return {picture, describeBitmap(path), inkCharacterCount(picture)};
}

std::string fontFileProblem(const QString &path, const std::string &complaint)
{
    // A complaint may be broken into lines for a message box; here "a\nb" becomes "a b".
    std::string line = complaint;
    std::replace(line.begin(), line.end(), '\n', ' ');
    return QFile::encodeName(path).toStdString() + ": " + line;
}

std::string fontFileProblem(const QString &path, const PictureError &error)
{
    // A known cause replaces the general wording; otherwise the reason, if any, follows it after a
    // colon.
    if (!error.cause().empty())
        return fontFileProblem(path, error.cause() + ".");
    // The window's error display adds the period.
    return fontFileProblem(
        path, error.what() + (error.reason().empty() ? std::string(".") : ": " + error.reason()));
}

int inkCharacterCount(const FontPicture &picture)
{
    // One bit for each character code, so a character with ink in several rows counts once. The
    // blocks are those of the upload, so pixels that do not reach the chip do not count.
    std::bitset<256> ink;
    for (int row = 0; row < kFontRows; ++row)
        for (int quarter = 0; quarter < kFontQuarters; ++quarter) {
            const FontBlock block = fontBlock(picture, row, quarter);
            for (int k = 0; k < kFontBlockSize; ++k)
                if (block[std::size_t(k)] != 0)
                    ink.set(std::size_t(kFontBlockSize * quarter + k));
        }
    return int(ink.count());
}

} // namespace lumaport
