// Loading font pictures: the BMP flavours, the refusals, and bounded decoding.
#include "chip/FontPicture.h"
#include "chip/PictureError.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace lumaport;

namespace {

// The build must define the macro as a string literal, because QStringLiteral works only on
// literals. Fixture paths are formed as this directory, a slash and the file name.
const QString kFixtures = QStringLiteral(LUMAPORT_FONT_FIXTURES);

// The ink every fixture carries: character c of row y holds (c XOR 37y) & 0xFF.
bool fixtureInk(int x, int y)
{
    // Bit 7 is the leftmost pixel of a character. For x = 10, y = 1 the character is 1, 1 XOR 37
    // is 36 (binary 00100100), and x % 8 = 2 selects bit 5, which is set, so the pixel is ink. The
    // mask matters from row 7 on, where 37 * y passes 255.
    return ((((x / 8) ^ (37 * y)) & 0xFF) >> (7 - x % 8)) & 1;
}

// Aborts the whole run when the file cannot be opened. Returning empty bytes instead would be
// misleading, since an empty .bmp is expected to load as the empty picture.
QByteArray fixture(const QString &name)
{
    QFile file(kFixtures + "/" + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Overwrites four bytes in place, lowest byte first, so the array must already reach at + 3.
// Negative numbers are passed as their two's complement: -12 becomes 0xFFFFFFF4 and is stored as
// F4 FF FF FF.
void putLe32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

void putLe16(QByteArray &bytes, qsizetype at, quint16 value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
}

// A 1-bit Windows bitmap of the given size; ink() decides each pixel.
// Palette entry 0 is black, 1 white.
template <typename Ink> QByteArray monoBitmap(int width, int height, Ink ink, bool topDown = false)
{
    // Bitmap rows are padded to a multiple of four bytes. Widths 2047 and 2048 both give 256
    // bytes, while 33 would give 8.
    const int stride = (width + 31) / 32 * 4;
    // File header, info header and two palette entries of four bytes: 62 in all. The palette
    // therefore sits at 54 and 58, and the pixels follow it directly.
    const int offset = 14 + 40 + 8;
    QByteArray bytes(offset, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLe32(bytes, 10, offset);
    putLe32(bytes, 14, 40);
    putLe32(bytes, 18, quint32(width));
    // A negative stored height is how the format marks rows that run from the top down; the loop
    // below must write them in the matching order.
    putLe32(bytes, 22, quint32(topDown ? -height : height));
    putLe16(bytes, 26, 1);
    putLe16(bytes, 28, 1);
    putLe32(bytes, 54, 0x00000000); // black
    putLe32(bytes, 58, 0x00FFFFFF); // white
    // The product is taken in qsizetype so that a tall picture cannot overflow int. At 20000 rows
    // of 256 bytes this reserves about 5 MB once instead of growing row by row.
    bytes.reserve(offset + qsizetype(stride) * height);
    QByteArray row(stride, '\0');
    for (int i = 0; i < height; ++i) {
        // In the default order the last picture row is written first, so row 0 ends up at the very
        // end of the file.
        const int y = topDown ? i : height - 1 - i;
        // The loop below only sets bits. Without this reset, white pixels of the previous row
        // would stay white in this one.
        row.fill('\0');
        // A set bit means palette entry 1, white, so bits are set for pixels that are not ink.
        // Pixel 10 is bit 0x20 of byte 1. Padding bits beyond the width stay zero.
        for (int x = 0; x < width; ++x)
            if (!ink(x, y))
                row[x / 8] = char(uchar(row[x / 8]) | (0x80 >> (x % 8)));
        bytes += row;
    }
    // The file size field can only be filled in once all rows have been appended.
    putLe32(bytes, 2, quint32(bytes.size()));
    return bytes;
}

// An 8-bit run-length bitmap header with a two-colour palette (0 white,
// 1 black) followed by the given op codes.
QByteArray rle8Bitmap(int width, int height, const QByteArray &codes)
{
    const int offset = 14 + 40 + 8;
    QByteArray bytes(offset, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLe32(bytes, 10, offset);
    putLe32(bytes, 14, 40);
    putLe32(bytes, 18, quint32(width));
    putLe32(bytes, 22, quint32(height));
    putLe16(bytes, 26, 1);
    putLe16(bytes, 28, 8);
    putLe32(bytes, 30, 1); // RLE8
    // Zero here would mean a full palette of 256 entries for 8 bits a pixel, and the op codes at
    // byte 62 would be taken for colours.
    putLe32(bytes, 46, 2); // colours used
    // The reverse of monoBitmap's palette: index 0 is ground here, so only pixels painted with
    // index 1 become ink.
    putLe32(bytes, 54, 0x00FFFFFF);
    putLe32(bytes, 58, 0x00000000);
    // The codes are appended unchecked, which lets callers pass streams that stop early or run
    // past the end.
    bytes += codes;
    putLe32(bytes, 2, quint32(bytes.size()));
    return bytes;
}

// Any folder within the name must exist already, so callers that use one create it first with
// mkpath. A short write counts as failure. The file is closed when the function returns, so the
// loader sees all the bytes.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.path() + "/" + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Turns the outcome of a load into text that a single QCOMPARE can check. An unexpected success
// yields "(loaded)", which matches no expected message and so shows up plainly in the failure.
// Exceptions other than PictureError are not caught.
QString loadError(const QString &path)
{
    try {
        loadFontPicture(path.toStdString());
    } catch (const PictureError &error) {
        return QString::fromStdString(error.what());
    }
    return QStringLiteral("(loaded)");
}

} // namespace

// Qt Test runs the private slots one by one. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row and fetches its columns by name, so
// column names and types must agree between the two. Tests that write files use a temporary
// directory of their own, so rows cannot affect each other.
class TstFontPicture : public QObject
{
    Q_OBJECT

private slots:
    void everyFlavourGivesTheSameInk_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("1-bit palette") << "font_1bit.bmp";
        QTest::newRow("4-bit palette") << "font_4bit.bmp";
        QTest::newRow("8-bit palette") << "font_8bit.bmp";
        QTest::newRow("8-bit run-length") << "font_8bit_rle8.bmp";
        QTest::newRow("16-bit 565 bit fields, V4 header") << "font_16bit_565_v4.bmp";
        QTest::newRow("16-bit 565 bit fields, V5 header") << "font_16bit_565_v5.bmp";
        QTest::newRow("24-bit") << "font_24bit.bmp";
        QTest::newRow("32-bit") << "font_32bit.bmp";
        QTest::newRow("32-bit with alpha, V5 header") << "font_32bit_alpha_v5.bmp";
        QTest::newRow("OS/2 header, 1-bit, 3-byte palette") << "font_1bit_os2.bmp";
        QTest::newRow("OS/2 header, 4-bit, 3-byte palette") << "font_4bit_os2.bmp";
        QTest::newRow("top-down rows") << "font_8bit_topdown.bmp";
    }
    void everyFlavourGivesTheSameInk()
    {
        QFETCH(QString, file);
        const FontPicture picture = loadFontPicture((kFixtures + "/" + file).toStdString());
        QCOMPARE(picture.width(), 2048);
        QCOMPARE(picture.height(), 12);
        QCOMPARE(picture.inkRows(), 12);
        // A plain comparison over all 24576 pixels, which builds a message only for the first
        // mismatch and gives its position.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 2048; ++x)
                if (picture.ink(x, y) != fixtureInk(x, y))
                    QFAIL(qPrintable(QString("pixel %1,%2 differs").arg(x).arg(y)));
    }

    // Qt's own writer, for colours the fixtures avoid.
    void inkIsRedZero_data()
    {
        // The colours separate a test on red from one on brightness: dark (1, 0, 0) is ground,
        // while bright cyan is ink.
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("ink");
        QTest::newRow("black") << QColor(0, 0, 0) << true;
        QTest::newRow("blue, red zero") << QColor(0, 0, 255) << true;
        QTest::newRow("cyan, red zero") << QColor(0, 255, 255) << true;
        QTest::newRow("white") << QColor(255, 255, 255) << false;
        QTest::newRow("red one is not zero") << QColor(1, 0, 0) << false;
        QTest::newRow("pure red") << QColor(255, 0, 0) << false;
    }
    void inkIsRedZero()
    {
        QFETCH(QColor, colour);
        QFETCH(bool, ink);
        QTemporaryDir dir;
        QImage image(2048, 12, QImage::Format_RGB32);
        // With everything else white, the neighbour at 101 must stay ground, which shows that the
        // coloured pixel was read at its own position.
        image.fill(Qt::white);
        image.setPixelColor(100, 5, colour);
        const QString path = dir.path() + "/colour.bmp";
        QVERIFY(image.save(path, "BMP"));
        const FontPicture picture = loadFontPicture(path.toStdString());
        QCOMPARE(picture.ink(100, 5), ink);
        QCOMPARE(picture.ink(101, 5), false);
    }

    void onlyTheTopTwelveRowsAreKept_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("topDown");
        QTest::newRow("2048 x 20, bottom-up") << 20 << false;
        QTest::newRow("2048 x 20, top-down") << 20 << true;
        // Bottom-up, the font rows come last: 19988 rows of 256 bytes, about 5 MB, lie before them
        // in the pixel data.
        QTest::newRow("2048 x 20000, bottom-up") << 20000 << false;
    }
    void onlyTheTopTwelveRowsAreKept()
    {
        QFETCH(int, height);
        QFETCH(bool, topDown);
        QTemporaryDir dir;
        // Rows below the font are solid ink; the font rows carry the pattern.
        auto ink = [](int x, int y) { return y >= 12 || fixtureInk(x, y); };
        const QString path = writeFile(dir, "tall.bmp", monoBitmap(2048, height, ink, topDown));
        const FontPicture picture = loadFontPicture(path.toStdString());
        QCOMPARE(picture.width(), 2048);
        // The height is reported as stored, even though only twelve rows of ink are held.
        QCOMPARE(picture.height(), height);
        QCOMPARE(picture.inkRows(), 12);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 2048; ++x)
                if (picture.ink(x, y) != fixtureInk(x, y))
                    QFAIL(qPrintable(QString("pixel %1,%2 differs").arg(x).arg(y)));
        // The file has solid ink in row 12, so false here can only mean that the row was dropped
        // and reads as ground.
        QCOMPARE(picture.ink(0, 12), false); // not held
    }

    void sizesAsStored_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("inkRows");
        // Every pixel is ground, as these rows check only the sizes and never the ink.
        const auto white = [](int, int) { return false; };
        // A zero byte introduces an escape in run-length data, and the 1 after it ends the bitmap,
        // so this is the shortest complete stream.
        const QByteArray endOfBitmap = QByteArray::fromHex("0001");
        QTest::newRow("empty file is the empty picture")
            << "font.bmp" << QByteArray() << 0 << 0 << 0;
        // An inkRows of 0 beside a real width and height marks a picture whose pixels were left
        // undecoded. One pixel short of 2048 is enough for that.
        QTest::newRow("2047 wide, pixels not decoded")
            << "font.bmp" << monoBitmap(2047, 12, white) << 2047 << 12 << 0;
        // The number of ink rows is the stored height when that is below twelve.
        QTest::newRow("11 high") << "font.bmp" << monoBitmap(2048, 11, white) << 2048 << 11 << 11;
        QTest::newRow("top-down height is its magnitude")
            << "font.bmp" << monoBitmap(2048, 12, white, true) << 2048 << 12 << 12;
        QTest::newRow("upper-case extension")
            << "FONT.BMP" << monoBitmap(2048, 12, white) << 2048 << 12 << 12;
        // These six bytes are only an icon directory header announcing one image, with no entry
        // after it. The 32 x 32 therefore cannot come from the file's contents, as the next row
        // confirms with bitmap bytes.
        QTest::newRow("icon has the system icon size")
            << "font.ico" << QByteArray::fromHex("000001000100") << 32 << 32 << 0;
        QTest::newRow("icon holding bitmap bytes still has the icon size")
            << "font.ico" << monoBitmap(2048, 12, white) << 32 << 32 << 0;
        // Emptiness takes precedence over the fixed icon size.
        QTest::newRow("empty icon is the empty picture")
            << "font.ico" << QByteArray() << 0 << 0 << 0;
        // The width is the largest a signed 32-bit field can hold. It must be reported unchanged,
        // with no attempt to allocate a row of that length.
        QTest::newRow("run-length picture absurdly wide is not decoded")
            << "font.bmp" << rle8Bitmap(0x7FFFFFFF, 12, endOfBitmap) << 0x7FFFFFFF << 12 << 0;
        // Found by the fuzz target: 7 079 936 x 12 in a 6 kB file took seconds
        // and 85 MB to decode before pictures of other widths were left undecoded.
        QTest::newRow("fuzz: run-length picture 7079936 wide")
            << "font.bmp" << fixture("fuzz-findings/rle8_7079936_wide.bmp") << 7079936 << 12 << 0;
    }
    void sizesAsStored()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, inkRows);
        QTemporaryDir dir;
        const FontPicture picture = loadFontPicture(writeFile(dir, name, bytes).toStdString());
        QCOMPARE(picture.width(), width);
        QCOMPARE(picture.height(), height);
        QCOMPARE(picture.inkRows(), inkRows);
    }

    // Most rows take a good file and spoil one header field or cut it short, so that the message
    // can be traced to a single cause. Where b is reused it is first reset from a good file,
    // unless the next change overwrites the same field.
    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QByteArray good = fixture("font_1bit.bmp");    // 40-byte header, 2 colours
        const QByteArray rgb = fixture("font_24bit.bmp");    // 40-byte header, no palette
        const QByteArray os2 = fixture("font_4bit_os2.bmp"); // 12-byte header
        // The two messages divide the cases: this one is for header values that are not accepted,
        // the next for files that hold fewer bytes than their headers call for.
        const QString notValid = "Bitmap image is not valid";
        const QString readError = "Stream read error";

        // The contents are a good bitmap, so the refusal rests on the name alone.
        QTest::newRow("unknown extension, shown in lower case")
            << "font.PNG" << good << "Unknown picture file extension (.png)";
        QTest::newRow("no extension") << "font" << good << "Unknown picture file extension (.)";
        QTest::newRow("a period in the directory is no extension")
            << "dir.bmp/font" << good << "Unknown picture file extension (.)";
        QTest::newRow("bmp inside a longer extension")
            << "font.bmpx" << good << "Unknown picture file extension (.bmpx)";
        QTest::newRow("enhanced metafile")
            << "font.emf" << good << "A metafile cannot be used as a font";
        QTest::newRow("windows metafile")
            << "font.WMF" << good << "A metafile cannot be used as a font";

        QTest::newRow("not starting with BM") << "font.bmp" << QByteArray(100, 'x') << notValid;
        QTest::newRow("PNG bytes named bmp")
            << "font.bmp" << QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") << notValid;
        {
            QByteArray b = good;
            // Offset 14 holds the info header's own size, which tells the header variants apart.
            putLe32(b, 14, 64); // OS/2 2.x header
            QTest::newRow("64-byte header") << "font.bmp" << b << notValid;
            putLe32(b, 14, 56);
            QTest::newRow("56-byte header") << "font.bmp" << b << notValid;
            putLe32(b, 14, 0);
            QTest::newRow("zero header size") << "font.bmp" << b << notValid;
        }
        {
            QByteArray b = good;
            // Offset 28 is the bits per pixel; below, 26 is the planes, 30 the compression, 46 the
            // colours used, and 18 and 22 the width and height.
            putLe16(b, 28, 7);
            QTest::newRow("7 bits a pixel") << "font.bmp" << b << notValid;
            b = good;
            putLe16(b, 26, 2);
            QTest::newRow("two planes") << "font.bmp" << b << notValid;
            b = rgb;
            putLe32(b, 30, 4);
            QTest::newRow("JPEG compression") << "font.bmp" << b << notValid;
            b = rgb;
            putLe32(b, 30, 1);
            QTest::newRow("run-length on 24 bits") << "font.bmp" << b << notValid;
            b = good;
            putLe32(b, 46, 257);
            QTest::newRow("palette over 256 colours") << "font.bmp" << b << notValid;
            // Qt's reader would set 254 colours a 1-bit image cannot hold, each
            // with a warning on the operator's terminal.
            b = fixture("font_8bit_topdown.bmp");
            putLe16(b, 28, 1);
            QTest::newRow("8-bit picture relabelled 1-bit, top-down")
                << "font.bmp" << b << notValid;
            b = fixture("font_8bit.bmp");
            putLe16(b, 28, 1);
            QTest::newRow("8-bit picture relabelled 1-bit") << "font.bmp" << b << notValid;
            b = good;
            // One past the limit: 1 bit a pixel can index two colours, and 4 bits, in the next
            // case, sixteen.
            putLe32(b, 46, 3);
            QTest::newRow("three colours for 1 bit a pixel") << "font.bmp" << b << notValid;
            b = fixture("font_4bit.bmp");
            putLe32(b, 46, 17);
            QTest::newRow("17 colours for 4 bits a pixel") << "font.bmp" << b << notValid;
            b = good;
            putLe32(b, 18, 0);
            QTest::newRow("zero width") << "font.bmp" << b << notValid;
            b = good;
            putLe32(b, 18, 0x80000000u);
            QTest::newRow("negative width") << "font.bmp" << b << notValid;
            b = good;
            putLe32(b, 22, 0);
            QTest::newRow("zero height") << "font.bmp" << b << notValid;
            b = good;
            // As a signed number this is -2147483648, whose magnitude does not fit in 32 bits, so
            // it cannot be turned into a top-down height by negating it.
            putLe32(b, 22, 0x80000000u);
            QTest::newRow("most negative height") << "font.bmp" << b << notValid;
        }

        QTest::newRow("shorter than the file header") << "font.bmp" << good.left(10) << readError;
        // The header size field covers bytes 14 to 17, so this cut leaves half of it.
        QTest::newRow("ends before the header size") << "font.bmp" << good.left(16) << readError;
        QTest::newRow("ends inside the info header") << "font.bmp" << good.left(40) << readError;
        QTest::newRow("ends inside the OS/2 header") << "font.bmp" << os2.left(20) << readError;
        // The palette runs from 54 to 62; only its first entry survives.
        QTest::newRow("ends inside the palette") << "font.bmp" << good.left(58) << readError;
        // Headers of 14 + 12 bytes put the palette at 26. Sixteen entries of three bytes would end
        // at 74, and the cut at 50 keeps eight.
        QTest::newRow("ends inside the OS/2 palette") << "font.bmp" << os2.left(50) << readError;
        QTest::newRow("truncated pixel data")
            << "font.bmp" << good.left(good.size() - 1) << readError;
        QTest::newRow("headers only") << "font.bmp" << good.left(62) << readError;
        {
            QByteArray b = good;
            putLe32(b, 10, quint32(b.size() + 1));
            QTest::newRow("pixel offset past the end") << "font.bmp" << b << readError;
            putLe32(b, 10, 0xFFFFFFFFu);
            QTest::newRow("pixel offset 4 GB") << "font.bmp" << b << readError;
            b = good;
            // Twelve rows of 256 bytes need 3072 bytes, more than remain after byte 200.
            putLe32(b, 10, 200);
            QTest::newRow("pixel offset leaves too few rows") << "font.bmp" << b << readError;
            b = rgb;
            // At 6144 bytes a row this asks for about 12 TB, far beyond 32-bit arithmetic, so the
            // size check has to hold for such products too.
            putLe32(b, 22, 2000000000);
            QTest::newRow("absurd height") << "font.bmp" << b << readError;
            b = rgb;
            putLe32(b, 22, quint32(-2000000000));
            QTest::newRow("absurd top-down height") << "font.bmp" << b << readError;
            b = rgb;
            putLe32(b, 18, 0x7FFFFFFF);
            QTest::newRow("absurd width") << "font.bmp" << b << readError;
        }

        // Run-length data is decoded whole: its declared size is checked first.
        const QByteArray endOfBitmap = QByteArray::fromHex("0001");
        // Over two billion pixels are declared by a file with only two bytes of codes.
        QTest::newRow("run-length picture larger than the decode budget")
            << "font.bmp" << rle8Bitmap(2048, 1000000, endOfBitmap) << "Bitmap image is too large";
        // Two runs of 255 pixels cover 510 of the first 2048, and then the data stops without an
        // end marker.
        QTest::newRow("run-length data ends early")
            << "font.bmp" << rle8Bitmap(2048, 12, QByteArray::fromHex("ff01ff01")) << readError;
        // The escape announces 16 literal pixels, but only two bytes follow.
        QTest::newRow("run-length literal runs past the end")
            << "font.bmp" << rle8Bitmap(2048, 12, QByteArray::fromHex("0010aabb")) << readError;
        // A delta takes two bytes, the step right and the step up; the second is absent.
        QTest::newRow("run-length delta ends early")
            << "font.bmp" << rle8Bitmap(2048, 12, QByteArray::fromHex("000201")) << readError;
        {
            QByteArray b = rle8Bitmap(2048, 12, endOfBitmap);
            // The format allows run-length data only in bottom-up pictures, so a negative height
            // contradicts the compression field.
            putLe32(b, 22, quint32(-12));
            QTest::newRow("top-down run-length") << "font.bmp" << b << notValid;
        }
    }
    void refusals()
    {
        // A refusal is the message alone: nothing from the image reader
        // reaches the operator's terminal.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // Needed for "dir.bmp/font". For a bare name the path is ".", which exists already.
        QVERIFY(QDir(dir.path()).mkpath(QFileInfo(name).path()));
        QCOMPARE(loadError(writeFile(dir, name, bytes)), message);
    }

    void filesThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("directory named like a bitmap") << "directory";
        // Named as a directory, not by an extension it does not have.
        QTest::newRow("directory without an extension") << "plain directory";
        QTest::newRow("directory with another extension") << "directory.d";
        QTest::newRow("unreadable file") << "unreadable";
        QTest::newRow("FIFO named like a bitmap does not block") << "fifo";
    }
    void filesThatCannotBeOpened()
    {
        QFETCH(QString, what);
        QTemporaryDir dir;
        // The missing case has no branch below: this path is simply never created.
        QString path = dir.path() + "/font.bmp";
        if (what == "directory") {
            QVERIFY(QDir().mkdir(path));
        } else if (what == "plain directory") {
            path = dir.path() + "/fonts";
            QVERIFY(QDir().mkdir(path));
        } else if (what == "directory.d") {
            path = dir.path() + "/fonts.d";
            QVERIFY(QDir().mkdir(path));
        } else if (what == "unreadable") {
            // The contents are a valid font, so the permissions set next are the only reason for
            // the load to fail.
            writeFile(dir, "font.bmp", fixture("font_1bit.bmp"));
            QFile::setPermissions(path, QFileDevice::WriteOwner);
            // A privileged user such as root can read the file despite its permissions, and the
            // refusal could then not be provoked.
            if (QFile(path).open(QIODevice::ReadOnly))
                QSKIP("running with privileges that read any file");
        } else if (what == "fifo") {
            // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so
            // a loader that did so would hang the test.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        // All cases share one message with the full path, including those whose names would
        // otherwise draw the unknown extension message.
        QCOMPARE(loadError(path), "Cannot open file " + path);
    }

    // Operators keep fonts in folders named in their own language. The QString
    // form is the one that reaches them on Windows too (where the 8-bit form is
    // the ANSI code page); here both forms must.
    void nonAsciiNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Latin accents") << QStringLiteral(u"fönt één.bmp");
        QTest::newRow("Cyrillic") << QStringLiteral(u"шрифт.bmp");
        QTest::newRow("CJK folder") << QStringLiteral(u"字体/font.bmp");
    }
    void nonAsciiNames()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QFileInfo(name).path()));
        const QString path = writeFile(dir, name, fixture("font_1bit.bmp"));
        // Loads the same file through both overloads, first by QString and then by the 8-bit
        // encoded name.
        for (const FontPicture &picture :
             {loadFontPicture(path), loadFontPicture(QFile::encodeName(path).toStdString())}) {
            QCOMPARE(picture.inkRows(), 12);
            for (int x = 0; x < 2048; ++x)
                QCOMPARE(picture.ink(x, 11), fixtureInk(x, 11));
        }
        // A message names the path in UTF-8, as the font tools print it.
        QVERIFY(QFile::remove(path));
        // The file has just been removed, so the load must throw; reaching QFAIL means that it did
        // not.
        try {
            loadFontPicture(path);
            QFAIL("a missing file loaded");
        } catch (const PictureError &error) {
            QCOMPARE(QString::fromStdString(error.what()), "Cannot open file " + path);
        }
    }

    // A delta skips pixels the stream never paints; they must come out the
    // same on every load, as palette index 0 (white here).
    void runLengthSkippedPixelsAreIndexZero()
    {
        QTemporaryDir dir;
        // Jump up 11 rows to the top row, paint 8 pixels of index 1, end.
        const QByteArray codes = QByteArray::fromHex("0002000b"
                                                     "0801"
                                                     "0001");
        // Decoding starts at the bottom row, y = 11. The delta's last two bytes mean 0 right and
        // 11 up, which lands on y = 0, where the run paints x = 0 to 7.
        const QString path = writeFile(dir, "skip.bmp", rle8Bitmap(2048, 12, codes));
        // Unpainted pixels left uninitialised could look right by chance in one load, so the same
        // file is loaded three times.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const FontPicture picture = loadFontPicture(path.toStdString());
            QCOMPARE(picture.height(), 12);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 2048; ++x)
                    if (picture.ink(x, y) != (y == 0 && x < 8))
                        QFAIL(qPrintable(QString("pixel %1,%2 differs").arg(x).arg(y)));
        }
    }
};

// Supplies a main with a core application only, so the test runs without a display; QImage does
// not need one.
QTEST_GUILESS_MAIN(TstFontPicture)
#include "tst_fontpicture.moc"
