#include "FontPicture.h"

#include "PictureError.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <limits>
#ifdef _WIN32
#include <io.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

namespace lumaport {

// ---------------------------------------------------------------------------
// The picture

namespace {

// Ink of each palette entry; an index past the palette has no colour of its own
// and is read as black, the colour Qt gives such entries when it converts.
std::array<bool, 256> paletteInk(const QImage &image)
{
    std::array<bool, 256> ink;
    ink.fill(true);
    const QList<QRgb> table = image.colorTable();
    for (qsizetype i = 0; i < table.size() && i < 256; ++i)
        ink[static_cast<std::size_t>(i)] = qRed(table[i]) == 0;
    return ink;
}

} // namespace

FontPicture FontPicture::fromImage(const QImage &image)
{
    return fromTopRows(image, image.height());
}

FontPicture FontPicture::fromTopRows(const QImage &topRows, int height)
{
    FontPicture picture;
    picture.m_width = topRows.width();
    picture.m_height = height;
    picture.m_inkRows = std::min({topRows.height(), height, kInkRows});
    picture.m_bytesPerRow = (picture.m_width + 7) / 8;
    picture.m_bits.assign(static_cast<std::size_t>(picture.m_inkRows) * picture.m_bytesPerRow, 0);
    if (picture.m_inkRows <= 0)
        return picture;

    const int width = picture.m_width;
    auto setInk = [&](int x, int y) {
        picture.m_bits[static_cast<std::size_t>(y) * picture.m_bytesPerRow + x / 8] |=
            static_cast<std::uint8_t>(0x80u >> (x % 8));
    };

    switch (topRows.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8: {
        const auto ink = paletteInk(topRows);
        for (int y = 0; y < picture.m_inkRows; ++y) {
            const uchar *line = topRows.constScanLine(y);
            for (int x = 0; x < width; ++x) {
                int index;
                if (topRows.format() == QImage::Format_Mono)
                    index = (line[x / 8] >> (7 - x % 8)) & 1;
                else if (topRows.format() == QImage::Format_MonoLSB)
                    index = (line[x / 8] >> (x % 8)) & 1;
                else
                    index = line[x];
                if (ink[static_cast<std::size_t>(index)])
                    setInk(x, y);
            }
        }
        break;
    }
    default: {
        // Non-premultiplied ARGB keeps a pixel's red as stored, whatever its alpha.
        const QImage rows =
            topRows.copy(0, 0, width, picture.m_inkRows).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < picture.m_inkRows; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(rows.constScanLine(y));
            for (int x = 0; x < width; ++x)
                if (qRed(line[x]) == 0)
                    setInk(x, y);
        }
        break;
    }
    }
    return picture;
}

FontPicture FontPicture::sizeOnly(int width, int height)
{
    FontPicture picture;
    picture.m_width = width;
    picture.m_height = height;
    return picture;
}

bool FontPicture::ink(int x, int y) const
{
    if (x < 0 || x >= m_width || y < 0 || y >= m_inkRows)
        return false;
    return (packedRow(y)[x / 8] >> (7 - x % 8)) & 1;
}

const std::uint8_t *FontPicture::packedRow(int y) const
{
    return m_bits.data() + static_cast<std::size_t>(y) * m_bytesPerRow;
}

// ---------------------------------------------------------------------------
// Loading

namespace {

const char *const kNotValid = "Bitmap image is not valid";
const char *const kStreamReadError = "Stream read error";
const char *const kTooLarge = "Bitmap image is too large";

constexpr qint64 kFileHeaderSize = 14;
constexpr qint64 kCoreHeaderSize = 12; // OS/2 and early Windows
constexpr qint64 kInfoHeaderSize = 40; // Windows
constexpr qint64 kV4HeaderSize = 108;
constexpr qint64 kV5HeaderSize = 124;

constexpr int kCompressionNone = 0;
constexpr int kCompressionRle8 = 1;
constexpr int kCompressionRle4 = 2;
constexpr int kCompressionBitFields = 3;

// The size the system gives an icon when it is loaded as a picture.
constexpr int kSystemIconSize = 32;

std::uint16_t le16(const QByteArray &bytes, qsizetype at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

std::uint32_t le32(const QByteArray &bytes, qsizetype at)
{
    return static_cast<std::uint32_t>(le16(bytes, at)) |
           static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}

void putLe32(QByteArray &bytes, qsizetype at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void putLe16(QByteArray &bytes, qsizetype at, std::uint16_t value)
{
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// The file ends before byte needed: the window's words, and how far it got.
[[noreturn]] void endsEarly(const QFile &file, qint64 needed)
{
    throw PictureError(kStreamReadError, {},
                       "the file ends after " + std::to_string(file.size()) + " of " +
                           std::to_string(needed) + " bytes");
}

// Reads exactly size bytes at pos, or fails the way a file that ends too early does.
QByteArray readAt(QFile &file, qint64 pos, qint64 size)
{
    if (pos < 0 || size < 0 || pos > file.size() || size > file.size() - pos)
        endsEarly(file, pos + size);
    if (!file.seek(pos))
        throw PictureError(kStreamReadError);
    QByteArray bytes = file.read(size);
    if (bytes.size() != size)
        endsEarly(file, pos + size);
    return bytes;
}

// The first bytes of a file quoted, as text where they are text, so that a
// picture of another kind or a text shows what it is: "GIF89a",
// "\x89PNG\r\n\x1A\n", "hello\n".
std::string quotedStart(const QByteArray &bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = "\"";
    for (qsizetype i = 0; i < bytes.size() && i < 8; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            text += "\\x";
            text += kHex[c >> 4];
            text += kHex[c & 0xF];
        }
    }
    return text + "\"";
}

// The most memory a decode may take: what Qt's image reader allows, so that a
// decode this file accepts is one the reader will not refuse either.
qint64 decodeBudget()
{
    const int megabytes = QImageReader::allocationLimit();
    return (megabytes > 0 ? qint64(megabytes) : qint64(256)) * 1024 * 1024;
}

// Bytes of one decoded row, in the format Qt's bitmap reader decodes into.
qint64 decodedBytesPerLine(qint64 width, int bitCount)
{
    if (bitCount == 1)
        return (width + 31) / 32 * 4; // Format_Mono
    if (bitCount <= 8)
        return (width + 3) / 4 * 4; // Format_Indexed8
    return width * 4;               // Format_RGB32 / Format_ARGB32
}

// What a bitmap file's headers say, checked as far as the messages need.
struct BitmapLayout
{
    qint64 infoSize = 0;
    qint64 width = 0;
    qint64 height = 0; // as stored: negative for top-down rows
    int bitCount = 0;
    int compression = kCompressionNone;
    qint64 headersEnd = 0; // end of headers, bit-field masks and palette
    qint64 dataStart = 0;  // where the reader takes the pixel rows from
    qint64 heightAt = 0;   // file offset of the height field

    qint64 rows() const { return height < 0 ? -height : height; }
    bool topDown() const { return height < 0; }
    bool runLength() const
    {
        return compression == kCompressionRle8 || compression == kCompressionRle4;
    }
    qint64 stride() const { return (width * bitCount + 31) / 32 * 4; }
};

BitmapLayout readLayout(QFile &file)
{
    BitmapLayout layout;
    // A file that does not start "BM" is no bitmap, however short: the window
    // reads the whole file header first, and so finds a short one ends early.
    const QByteArray start = readAt(file, 0, std::min(file.size(), kFileHeaderSize));
    if (!QByteArrayView("BM").startsWith(start.left(2)))
        throw PictureError(start.size() < kFileHeaderSize ? kStreamReadError : kNotValid, {},
                           "not a BMP picture (it starts with " + quotedStart(start) + ")");
    const QByteArray fileHeader = readAt(file, 0, kFileHeaderSize);

    layout.infoSize = le32(readAt(file, kFileHeaderSize, 4), 0);
    if (layout.infoSize != kCoreHeaderSize && layout.infoSize != kInfoHeaderSize &&
        layout.infoSize != kV4HeaderSize && layout.infoSize != kV5HeaderSize)
        throw PictureError(kNotValid);
    // Offsets below count from the start of the file.
    const QByteArray header = readAt(file, 0, kFileHeaderSize + layout.infoSize);

    int planes = 0;
    std::uint32_t colorsUsed = 0;
    if (layout.infoSize == kCoreHeaderSize) {
        layout.width = static_cast<std::int16_t>(le16(header, 18));
        layout.height = static_cast<std::int16_t>(le16(header, 20));
        layout.heightAt = 20;
        planes = le16(header, 22);
        layout.bitCount = le16(header, 24);
    } else {
        layout.width = static_cast<std::int32_t>(le32(header, 18));
        layout.height = static_cast<std::int32_t>(le32(header, 22));
        layout.heightAt = 22;
        planes = le16(header, 26);
        layout.bitCount = le16(header, 28);
        layout.compression = static_cast<int>(std::min<std::uint32_t>(le32(header, 30), 0xFFFF));
        colorsUsed = le32(header, 46);
    }

    const int bits = layout.bitCount;
    const int compression = layout.compression;
    const bool knownDepth =
        bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    const bool knownCompression =
        compression == kCompressionNone || (compression == kCompressionRle8 && bits == 8) ||
        (compression == kCompressionRle4 && bits == 4) ||
        (compression == kCompressionBitFields && (bits == 16 || bits == 32));
    // Run-length rows always run bottom-up; a top-down one is malformed.
    if (planes != 1 || !knownDepth || !knownCompression || layout.width <= 0 ||
        layout.height == 0 || layout.rows() > INT_MAX || (layout.runLength() && layout.topDown()))
        throw PictureError(kNotValid);

    qint64 masks = 0;
    if (layout.infoSize == kInfoHeaderSize && compression == kCompressionBitFields)
        masks = 3 * 4; // red, green and blue masks follow the 40-byte header
    qint64 palette = 0;
    if (bits <= 8) {
        // A palette longer than the pixels can index is no bitmap's: it is
        // what a picture of more bits a pixel relabelled looks like, and its
        // pixels would be read as noise.
        const qint64 colors = colorsUsed ? qint64(colorsUsed) : (qint64(1) << bits);
        if (colors > (qint64(1) << bits))
            throw PictureError(kNotValid);
        palette = colors * (layout.infoSize == kCoreHeaderSize ? 3 : 4);
    }
    layout.headersEnd = kFileHeaderSize + layout.infoSize + masks + palette;
    if (layout.headersEnd > file.size())
        endsEarly(file, layout.headersEnd);

    // Pixel rows never start inside the headers: an offset pointing there (or
    // none, 0) means the rows follow the palette, as Qt's reader reads them.
    const qint64 offset = le32(fileHeader, 10);
    layout.dataStart = std::max(offset, layout.headersEnd);
    if (layout.dataStart > file.size())
        endsEarly(file, layout.dataStart);
    return layout;
}

// A run-length stream is complete when it reaches its end-of-bitmap mark or has
// ended its last row before the file ends. Only the op codes are walked; Qt
// decodes the pixels.
void checkRunLengthComplete(QFile &file, const BitmapLayout &layout)
{
    if (!file.seek(layout.dataStart))
        throw PictureError(kStreamReadError);
    const qint64 rows = layout.rows();
    qint64 row = 0;
    // The stream's own length is not known before its end: say where it stopped.
    auto cutShort = [&file]() {
        return PictureError(kStreamReadError, {},
                            "the file ends after " + std::to_string(file.size()) +
                                " bytes, inside its run-length pixel data");
    };
    auto next = [&]() -> int {
        char c;
        if (!file.getChar(&c))
            throw cutShort();
        return static_cast<std::uint8_t>(c);
    };
    while (row < rows) {
        const int count = next();
        const int value = next();
        if (count != 0)
            continue; // a run: count pixels of one value
        if (value == 0) {
            ++row; // end of line
        } else if (value == 1) {
            return; // end of bitmap
        } else if (value == 2) {
            next(); // delta: right, then up
            row += next();
        } else {
            // Absolute mode: value literal pixels, padded to a 16-bit boundary.
            const qint64 bytes = layout.compression == kCompressionRle8 ? value : (value + 1) / 2;
            const qint64 padded = (bytes + 1) / 2 * 2;
            if (padded > file.size() - file.pos() || !file.seek(file.pos() + padded))
                throw cutShort();
        }
    }
}

// Uncompressed rows: hands Qt a copy of the file cut down to its top rows, so
// that a picture thousands of rows tall decodes as twelve rows.
FontPicture loadTopRows(QFile &file, const BitmapLayout &layout)
{
    const qint64 rows = layout.rows();
    const qint64 stride = layout.stride();
    if (rows > (file.size() - layout.dataStart) / stride) {
        // A height and width the header merely claims can overflow the sum.
        constexpr qint64 kMost = std::numeric_limits<qint64>::max();
        endsEarly(file, rows > (kMost - layout.dataStart) / stride
                            ? kMost
                            : layout.dataStart + rows * stride);
    }
    if (layout.width != FontPicture::kWidth)
        return FontPicture::sizeOnly(static_cast<int>(layout.width), static_cast<int>(rows));

    const qint64 kept = std::min<qint64>(rows, FontPicture::kInkRows);
    if (decodedBytesPerLine(layout.width, layout.bitCount) * kept > decodeBudget())
        throw PictureError(kTooLarge);

    // Bottom-up files store the top row last.
    const qint64 firstKept = layout.topDown() ? 0 : rows - kept;
    QByteArray cut = readAt(file, 0, layout.headersEnd);
    cut += readAt(file, layout.dataStart + firstKept * stride, kept * stride);
    putLe32(cut, 2, static_cast<std::uint32_t>(cut.size()));
    putLe32(cut, 10, static_cast<std::uint32_t>(layout.headersEnd));
    const qint64 storedHeight = layout.topDown() ? -kept : kept;
    if (layout.infoSize == kCoreHeaderSize) {
        putLe16(cut, layout.heightAt, static_cast<std::uint16_t>(storedHeight));
    } else {
        putLe32(cut, layout.heightAt, static_cast<std::uint32_t>(storedHeight));
        putLe32(cut, 34, static_cast<std::uint32_t>(kept * stride)); // image size
    }

    QBuffer buffer(&cut);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    reader.setDecideFormatFromContent(false);
    QImage image;
    if (!reader.read(&image) || image.width() != layout.width || image.height() != kept)
        throw PictureError(kNotValid);
    return FontPicture::fromTopRows(image, static_cast<int>(rows));
}

// Run-length rows cannot be skipped without decoding them, so the whole
// picture is decoded, within the reader's memory budget.
FontPicture loadRunLength(QFile &file, const BitmapLayout &layout)
{
    const qint64 rows = layout.rows();
    checkRunLengthComplete(file, layout);
    if (layout.width != FontPicture::kWidth)
        return FontPicture::sizeOnly(static_cast<int>(layout.width), static_cast<int>(rows));
    if (decodedBytesPerLine(layout.width, layout.bitCount) * rows > decodeBudget())
        throw PictureError(kTooLarge);

    // Pixels a run-length stream skips (deltas, short lines) keep what the
    // image held before; start from a defined colour index 0. Qt reuses an
    // image of the right size and format.
    QImage image(static_cast<int>(layout.width), static_cast<int>(rows), QImage::Format_Indexed8);
    if (image.isNull())
        throw PictureError(kTooLarge);
    image.fill(0);
    if (!file.seek(0))
        throw PictureError(kStreamReadError);
    QImageReader reader(&file, "bmp");
    reader.setDecideFormatFromContent(false);
    if (!reader.read(&image) || image.width() != layout.width || image.height() != rows)
        throw PictureError(kNotValid);
    return FontPicture::fromTopRows(image, static_cast<int>(rows));
}

// Opens path for reading. Only a regular file can be a picture: a directory
// or a device cannot, and a FIFO must not block the window. shownPath is the
// path as the message names it.
void openPictureFile(QFile &file, const QString &path, const std::string &shownPath)
{
#ifdef _WIN32
    // The wide-character open: the 8-bit one reads the name in the ANSI code
    // page. No FIFOs there; binary, or the C library would translate line ends.
    const int fd = ::_wopen(reinterpret_cast<const wchar_t *>(path.utf16()), _O_RDONLY | _O_BINARY);
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
#endif
    struct stat status
    {
    };
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        int error = errno;
        if (fd >= 0 && S_ISDIR(status.st_mode))
            error = EISDIR;
        else if (fd >= 0 && status.st_mode != 0)
            error = 0; // a device or a FIFO
        if (fd >= 0)
            ::close(fd);
        throw PictureError("Cannot open file " + shownPath,
                           error ? std::strerror(error) : "not a regular file");
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw PictureError("Cannot open file " + shownPath, file.errorString().toStdString());
    }
}

FontPicture loadPicture(const QString &path, const std::string &shownPath)
{
    // A directory holds no picture whatever its name: say so, rather than
    // judge an extension it need not have.
    if (QFileInfo(path).isDir())
        throw PictureError("Cannot open file " + shownPath, std::strerror(EISDIR));
    const QString extension = QFileInfo(path).suffix().toLower();
    const bool bitmap = extension == QLatin1String("bmp");
    const bool icon = extension == QLatin1String("ico");
    if (extension == QLatin1String("emf") || extension == QLatin1String("wmf"))
        throw PictureError("A metafile cannot be used as a font");
    if (!bitmap && !icon)
        throw PictureError("Unknown picture file extension (." + extension.toStdString() + ")");

    QFile file;
    openPictureFile(file, path, shownPath);
    if (file.size() == 0)
        return FontPicture();
    // An icon is as large as the system makes icons, never a font's width;
    // its pixels are never read.
    if (icon)
        return FontPicture::sizeOnly(kSystemIconSize, kSystemIconSize);

    const BitmapLayout layout = readLayout(file);
    if (layout.runLength())
        return loadRunLength(file, layout);
    return loadTopRows(file, layout);
}

} // namespace

FontPicture loadFontPicture(const QString &path)
{
    return loadPicture(path, path.toStdString());
}

FontPicture loadFontPicture(const std::string &path)
{
    return loadPicture(QFile::decodeName(QByteArray::fromStdString(path)), path);
}

} // namespace lumaport
