/*
 * Draws a console font's glyphs into a font picture and writes pictures to disk.
 * fontPictureFromPsf() refuses glyphs too large for a cell before it draws anything, then copies
 * them pixel by pixel in black on white. Both save functions go through save(), which reports each
 * failure as a FontOutputError.
 */
#include "FontPictureWriter.h"

#include "FontToolError.h"
#include "PsfFont.h"

#include "chip/FontPicture.h"

#include <QSaveFile>

namespace lumaport {

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = FontPicture::kInkRows;

void save(const QImage &image, const QString &path, const char *format)
{
    // Writes go to a temporary file that replaces path only at commit(); a throw before that
    // leaves an existing file as it was.
    QSaveFile file(path);
    // Throws each time, so the lines after a call run only when that step succeeded.
    auto fail = [&](const QString &reason) {
        throw FontOutputError(
            QStringLiteral("Cannot write file %1: %2.").arg(path, reason).toStdString());
    };
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    // An encoder can fail without any device error, hence the second reason.
    if (!image.save(&file, format))
        fail(file.error() != QFileDevice::NoError ? file.errorString()
                                                  : QStringLiteral("the image cannot be encoded"));
    if (!file.commit())
        fail(file.errorString());
}

} // namespace

PsfConversion fontPictureFromPsf(const PsfFont &font, const QString &name, GlyphPlacement placement)
{
    if (font.width() > kCellWidth || font.height() > kCellHeight)
        throw FontInputError(
            QStringLiteral("%1 has glyphs of %2 x %3 pixels; a chip character is at most %4 x %5.")
                .arg(name)
                .arg(font.width())
                .arg(font.height())
                .arg(kCellWidth)
                .arg(kCellHeight)
                .toStdString());

    // The size check above keeps both offsets from going negative. An odd remainder is rounded
    // down: a glyph 5 wide gets 1 column on the left and 2 on the right.
    const int left = placement == GlyphPlacement::Centred ? (kCellWidth - font.width()) / 2 : 0;
    const int top = placement == GlyphPlacement::Centred ? (kCellHeight - font.height()) / 2 : 0;

    PsfConversion result;
    result.picture = QImage(FontPicture::kWidth, kCellHeight, QImage::Format_RGB32);
    result.picture.fill(Qt::white);
    for (int c = 0; c < 256; ++c) {
        const int glyph = font.glyphForLatin1(c);
        // The cell keeps its white ground, and the code is listed for the caller.
        if (glyph < 0) {
            result.missing << c;
            continue;
        }
        for (int y = 0; y < font.height(); ++y)
            for (int x = 0; x < font.width(); ++x)
                if (font.pixel(glyph, x, y))
                    result.picture.setPixel(kCellWidth * c + left + x, top + y, qRgb(0, 0, 0));
    }
    return result;
}

void saveBitmap(const QImage &image, const QString &path)
{
    // Qt writes 32-bit images as 24-bit bitmaps, the flavour every program reads.
    save(image.convertToFormat(QImage::Format_RGB32), path, "BMP");
}

void savePng(const QImage &image, const QString &path)
{
    save(image, path, "PNG");
}

} // namespace lumaport
