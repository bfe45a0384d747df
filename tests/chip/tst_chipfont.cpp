// The font as the chip holds it, and the glyph renderer that the virtual
// chip's screen and "font preview --text" share: the pixels it draws are the
// picture's ink, worked out here from the picture alone.
#include "chip/ChipFont.h"
#include "chip/FontPicture.h"

#include <QImage>
#include <QRandomGenerator>
#include <QTest>

using namespace lumaport;

namespace {

// A font picture with ink in several colours and ground in others: only a
// zero red component is ink.
QImage fontSource(quint32 seed)
{
    static const QRgb colours[] = {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(0, 200, 90),
                                   qRgb(1, 0, 0), qRgb(180, 180, 255)};
    QRandomGenerator random(seed);
    QImage image(2048, 12, QImage::Format_RGB32);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 2048; ++x)
            image.setPixel(x, y, colours[random.bounded(5)]);
    return image;
}

bool sourceInk(const QImage &source, int code, int x, int y)
{
    return qRed(source.pixel(8 * code + x, y)) == 0;
}

// "x,y" of the first pixel of a line of text drawn at scale that is not what
// the source picture's ink says, or "".
QString firstWrongPixel(const QImage &drawn, const QImage &source, QByteArrayView text, int scale,
                        GlyphColours colours)
{
    if (drawn.size() != QSize(8 * scale * int(text.size()), 12 * scale))
        return QStringLiteral("size %1x%2").arg(drawn.width()).arg(drawn.height());
    for (int py = 0; py < drawn.height(); ++py)
        for (int px = 0; px < drawn.width(); ++px) {
            const int code = std::uint8_t(text[px / (8 * scale)]);
            const bool ink = sourceInk(source, code, px / scale % 8, py / scale);
            if (drawn.pixel(px, py) != (ink ? colours.ink : colours.ground))
                return QStringLiteral("%1,%2").arg(px).arg(py);
        }
    return {};
}

} // namespace

class TstChipFont : public QObject
{
    Q_OBJECT
private slots:
    void blankUntilBlocksArrive()
    {
        ChipFont font;
        for (int code = 0; code < 256; ++code)
            for (int y = 0; y < 12; ++y)
                QCOMPARE(font.row(std::uint8_t(code), y), std::uint8_t(0));

        // Bit 4 of byte 0 of block (row 2, quarter 1): pixel 515,2 of the
        // picture, which is pixel 3 of row 2 of character 64.
        FontBlock block{};
        block[0] = 0x10;
        font.setBlock(2, 1, block);
        QVERIFY(font.ink(64, 3, 2));
        int inked = 0;
        for (int code = 0; code < 256; ++code)
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 8; ++x)
                    inked += font.ink(std::uint8_t(code), x, y);
        QCOMPARE(inked, 1);

        // A block that names no row or quarter changes nothing.
        const ChipFont before = font;
        block.fill(0xFF);
        font.setBlock(12, 0, block);
        font.setBlock(0, 4, block);
        font.setBlock(-1, 0, block);
        QVERIFY(font == before);
    }

    void lineOfTextIsTheFontsInk_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("inverted");
        QTest::newRow("HELLO 123 at chip pixels") << QByteArray("HELLO 123") << 1 << false;
        QTest::newRow("HELLO 123, 3x as on the screen") << QByteArray("HELLO 123") << 3 << false;
        QTest::newRow("first and last codes of every quarter, 5x")
            << QByteArray::fromHex("00003f40 7f80bfc0ff") << 5 << false;
        QTest::newRow("inverted, 2x") << QByteArray("Ab9") << 2 << true;
    }
    void lineOfTextIsTheFontsInk()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, scale);
        QFETCH(bool, inverted);
        const QImage source = fontSource(21);
        const ChipFont font = ChipFont::fromPicture(FontPicture::fromImage(source));
        const GlyphColours colours = inverted ? inverse(kChipColours) : kChipColours;
        const QImage drawn = renderGlyphLine(font, text, scale, colours);
        QCOMPARE(drawn.format(), QImage::Format_RGB32);
        QCOMPARE(firstWrongPixel(drawn, source, text, scale, colours), QString());
    }

    void glyphIsCutAtTheImagesEdges()
    {
        const QImage source = fontSource(7);
        const ChipFont font = ChipFont::fromPicture(FontPicture::fromImage(source));
        const QRgb untouched = 0xFF123456u;
        QImage image(20, 30, QImage::Format_RGB32);
        for (const QPoint at : {QPoint(-13, -20), QPoint(14, 21), QPoint(-100, 0)}) {
            image.fill(untouched);
            drawGlyph(image, at, font, 'M', 3);
            for (int py = 0; py < image.height(); ++py)
                for (int px = 0; px < image.width(); ++px) {
                    const int x = px - at.x();
                    const int y = py - at.y();
                    QRgb expected = untouched;
                    if (x >= 0 && x < 24 && y >= 0 && y < 36)
                        expected = sourceInk(source, 'M', x / 3, y / 3) ? kChipColours.ink
                                                                        : kChipColours.ground;
                    if (image.pixel(px, py) != expected)
                        QFAIL(qPrintable(QStringLiteral("at %1,%2 drawn from %3,%4")
                                             .arg(px)
                                             .arg(py)
                                             .arg(at.x())
                                             .arg(at.y())));
                }
        }
    }

    void nothingToDraw()
    {
        QVERIFY(renderGlyphLine(ChipFont(), QByteArrayView(), 3).isNull());
        QVERIFY(renderGlyphLine(ChipFont(), "A", 0).isNull());
        // Wider than an image may be: refused, not attempted.
        const QByteArray huge(4 * 1024 * 1024, 'A');
        QVERIFY(renderGlyphLine(ChipFont(), huge, 16).isNull());
    }
};

QTEST_GUILESS_MAIN(TstChipFont)
#include "tst_chipfont.moc"
