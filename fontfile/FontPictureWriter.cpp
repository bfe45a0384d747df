#include "FontPictureWriter.h"

#include "CodePage.h"
#include "FontToolError.h"
#include "PsfFont.h"

#include "chip/FontPicture.h"

#include <QHash>
#include <QSaveFile>

namespace lumaport {

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = FontPicture::kInkRows;
// Glyphs up to this tall lose a row or two to fit a cell: the blank rows of
// an 8 x 13 or 8 x 14 console font, or a descender's tip. Taller ones would
// lose too much for a choice made unasked.
constexpr int kMaxCroppedHeight = 14;
// 96 dots an inch.
constexpr int kDotsPerMeter = 3780;

void save(const QImage &image, const QString &path, const char *format)
{
    QSaveFile file(path);
    auto fail = [&](const QString &reason) {
        throw FontOutputError(
            QStringLiteral("Cannot write file %1: %2.").arg(path, reason).toStdString());
    };
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    if (!image.save(&file, format))
        fail(file.error() != QFileDevice::NoError ? file.errorString()
                                                  : QStringLiteral("the image cannot be encoded"));
    if (!file.commit())
        fail(file.errorString());
}

} // namespace

namespace {

// The glyph of each character code 0..255 of page, -1 for none.
QList<int> glyphsOfCodes(const PsfFont &font, const CodePage &page)
{
    QList<int> glyphs;
    for (int c = 0; c < 256; ++c)
        glyphs << font.glyphForCode(c, page);
    return glyphs;
}

// How many codes show each glyph drawn.
QHash<int, int> glyphUses(const QList<int> &glyphs)
{
    QHash<int, int> uses;
    for (const int glyph : glyphs)
        if (glyph >= 0)
            ++uses[glyph];
    return uses;
}

// The first of the 12 rows that leave out the least ink, the upper of equals.
int leastCut(const PsfFont &font, const QHash<int, int> &uses)
{
    // Each glyph drawn is read whole once, however many codes show it: the
    // work then follows the file's size, not 256 times a glyph's height.
    // Ink pixels in glyph row y, over every code drawn.
    QList<qint64> rowInk(font.height(), 0);
    for (auto it = uses.cbegin(); it != uses.cend(); ++it)
        for (int y = 0; y < font.height(); ++y)
            for (int x = 0; x < font.width(); ++x)
                rowInk[y] += font.pixel(it.key(), x, y) ? it.value() : 0;
    int best = 0;
    qint64 bestKept = -1;
    for (int first = 0; first + kCellHeight <= font.height(); ++first) {
        qint64 kept = 0;
        for (int y = first; y < first + kCellHeight; ++y)
            kept += rowInk[y];
        if (kept > bestKept) {
            bestKept = kept;
            best = first;
        }
    }
    return best;
}

} // namespace

int psfRowsLeastCut(const PsfFont &font, const CodePage *codePage)
{
    const CodePage &page = codePage ? *codePage : CodePage::latin1();
    return leastCut(font, glyphUses(glyphsOfCodes(font, page)));
}

std::optional<std::pair<int, int>> parsePsfRows(const QString &given)
{
    const QStringList parts = given.split(u'-');
    if (parts.size() != 2)
        return std::nullopt;
    bool firstNumber = false;
    bool lastNumber = false;
    const int first = parts[0].toInt(&firstNumber);
    const int last = parts[1].toInt(&lastNumber);
    if (!firstNumber || !lastNumber || first < 0 || last < first || last - first + 1 > kCellHeight)
        return std::nullopt;
    return std::pair{first, last};
}

PsfConversion fontPictureFromPsf(const PsfFont &font, const QString &name,
                                 const PsfChoices &choices)
{
    auto fail = [&](const QString &message) { throw FontInputError(message.toStdString()); };
    if (font.width() > kCellWidth)
        fail(QStringLiteral("%1 has glyphs of %2 x %3 pixels; a chip character is at most %4 x "
                            "%5.")
                 .arg(name)
                 .arg(font.width())
                 .arg(font.height())
                 .arg(kCellWidth)
                 .arg(kCellHeight));

    const CodePage &page = choices.codePage ? *choices.codePage : CodePage::latin1();
    const QList<int> glyphs = glyphsOfCodes(font, page);
    const QHash<int, int> uses = glyphUses(glyphs);

    int first = 0;
    int last = font.height() - 1;
    if (choices.firstRow >= 0) {
        first = choices.firstRow;
        last = choices.lastRow;
        if (last >= font.height())
            fail(QStringLiteral("--rows %1-%2: %3 has glyphs of %4 rows (0-%5).")
                     .arg(first)
                     .arg(last)
                     .arg(name)
                     .arg(font.height())
                     .arg(font.height() - 1));
    } else if (font.height() > kMaxCroppedHeight) {
        const int best = leastCut(font, uses);
        fail(QStringLiteral("%1 has glyphs of %2 x %3 pixels; a chip character is at most %4 x "
                            "%5: choose the rows to keep with --rows (rows %6-%7 cut the least "
                            "ink).")
                 .arg(name)
                 .arg(font.width())
                 .arg(font.height())
                 .arg(kCellWidth)
                 .arg(kCellHeight)
                 .arg(best)
                 .arg(best + kCellHeight - 1));
    } else if (font.height() > kCellHeight) {
        first = leastCut(font, uses);
        last = first + kCellHeight - 1;
    }
    const int rows = last - first + 1;

    const bool centred = choices.placement == GlyphPlacement::Centred;
    const int left = centred ? (kCellWidth - font.width()) / 2 : 0;
    const int top = centred ? (kCellHeight - rows) / 2 : 0;

    PsfConversion result;
    result.firstRow = first;
    result.lastRow = last;
    result.picture = QImage(FontPicture::kWidth, kCellHeight, QImage::Format_RGB32);
    result.picture.fill(Qt::white);
    QHash<int, bool> cutGlyphs; // glyphs with ink in rows not drawn
    for (auto it = uses.cbegin(); it != uses.cend(); ++it) {
        bool cut = false;
        for (int y = 0; y < font.height() && !cut; ++y) {
            if (y >= first && y <= last)
                continue;
            for (int x = 0; x < font.width(); ++x)
                cut = cut || font.pixel(it.key(), x, y);
        }
        cutGlyphs.insert(it.key(), cut);
    }
    for (int c = 0; c < 256; ++c) {
        const int glyph = glyphs[c];
        if (glyph < 0) {
            result.missing << c;
            continue;
        }
        for (int y = first; y <= last; ++y)
            for (int x = 0; x < font.width(); ++x)
                if (font.pixel(glyph, x, y))
                    result.picture.setPixel(kCellWidth * c + left + x, top + y - first,
                                            qRgb(0, 0, 0));
        if (cutGlyphs.value(glyph))
            result.inkCut << c;
    }
    return result;
}

void saveBitmap(const QImage &image, const QString &path)
{
    // Qt writes 32-bit images as 24-bit bitmaps, the flavour every program reads.
    QImage bitmap = image.convertToFormat(QImage::Format_RGB32);
    // The resolution is otherwise whatever the process's default is (it
    // differs between programs), and the same font would make different
    // files: 96 dots an inch, what paint programs write.
    bitmap.setDotsPerMeterX(kDotsPerMeter);
    bitmap.setDotsPerMeterY(kDotsPerMeter);
    save(bitmap, path, "BMP");
}

void savePng(const QImage &image, const QString &path)
{
    save(image, path, "PNG");
}

} // namespace lumaport
