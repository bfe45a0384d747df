/*
 * Shows what a choice of glyph rows costs, as a picture and as a sentence. The picture tests each
 * row against first..last itself, while the summary runs the real conversion and reports the codes
 * it lists as losing ink. Both take the same font, code page and inclusive row range, so callers
 * should pass them the same values.
 */
#include "KeptRows.h"

#include "fontfile/CodePage.h"
#include "fontfile/FontPictureWriter.h"
#include "fontfile/PsfFont.h"

#include <QObject>
#include <QPainter>
#include <QStringList>

namespace lumaport::fonts {

namespace {

constexpr int kColumns = KeptRowsPicture::kColumns;
constexpr int kScale = KeptRowsPicture::kScale;
constexpr int kGap = KeptRowsPicture::kGap;

// Each cell carries the gap after it; the single gap before the first is added by the callers.
int cellWidth(const PsfFont &font)
{
    return font.width() * kScale + kGap;
}

int cellHeight(const PsfFont &font)
{
    return font.height() * kScale + kGap;
}

} // namespace

QPoint keptRowsGlyphAt(const PsfFont &font, int code)
{
    return {kGap + (code % kColumns) * cellWidth(font),
            kGap + (code / kColumns) * cellHeight(font)};
}

QImage keptRowsPicture(const PsfFont &font, const CodePage *codePage, int first, int last,
                       const KeptRowsColours &colours)
{
    const CodePage &page = codePage ? *codePage : CodePage::latin1();
    QImage image(kGap + kColumns * cellWidth(font), kGap + (256 / kColumns) * cellHeight(font),
                 QImage::Format_RGB32);
    // The glyph pixels cover everything but the gaps, which keep this colour as the lines.
    image.fill(colours.line);
    QPainter painter(&image);
    for (int code = 0; code < 256; ++code) {
        const QPoint at = keptRowsGlyphAt(font, code);
        const int glyph = font.glyphForCode(code, page);
        for (int y = 0; y < font.height(); ++y) {
            // The range is not checked here: rows the font lacks simply match nothing.
            const bool kept = y >= first && y <= last;
            for (int x = 0; x < font.width(); ++x) {
                // A negative glyph means the code has none, and must not reach pixel().
                const bool ink = glyph >= 0 && font.pixel(glyph, x, y);
                const QColor &colour = kept ? (ink ? colours.keptInk : colours.keptGround)
                                            : (ink ? colours.cutInk : colours.cutGround);
                painter.fillRect(at.x() + x * kScale, at.y() + y * kScale, kScale, kScale, colour);
            }
        }
    }
    return image;
}

QString keptRowsSummary(const PsfFont &font, const QString &name, const CodePage *codePage,
                        int first, int last)
{
    const PsfConversion conversion = fontPictureFromPsf(
        font, name, PsfChoices{.codePage = codePage, .firstRow = first, .lastRow = last});
    const QString kept = QObject::tr("Rows %1-%2 kept").arg(first).arg(last);
    if (conversion.inkCut.isEmpty())
        return QObject::tr("%1; no character loses ink.").arg(kept);
    QStringList codes;
    // Joins consecutive codes into runs, two being enough: 5F, 70, 71 gives "5F" and "70-71". j
    // never falls below i, so each pass moves on.
    for (qsizetype i = 0; i < conversion.inkCut.size();) {
        qsizetype j = i;
        while (j + 1 < conversion.inkCut.size() &&
               conversion.inkCut[j + 1] == conversion.inkCut[j] + 1)
            ++j;
        auto hex = [](int code) {
            return QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
        };
        codes << (i == j ? hex(conversion.inkCut[i])
                         : hex(conversion.inkCut[i]) + u'-' + hex(conversion.inkCut[j]));
        i = j + 1;
    }
    const qsizetype count = conversion.inkCut.size();
    return (count == 1 ? QObject::tr("%1; 1 character loses ink: %3.")
                       : QObject::tr("%1; %2 characters lose ink: %3."))
        .arg(kept, QString::number(count), codes.join(QStringLiteral(", ")));
}

} // namespace lumaport::fonts
