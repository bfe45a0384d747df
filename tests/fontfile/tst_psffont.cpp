// Reading console fonts (PSF 1 and 2, gzip or not) and drawing them into font
// pictures: real fonts from the system, small made-up ones, hostile headers.
#include "PsfBytes.h"
#include "fontfile/CodePage.h"
#include "fontfile/FontPictureWriter.h"
#include "fontfile/FontToolError.h"
#include "fontfile/PsfFont.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

using namespace lumaport;
using namespace lumaport::test;

namespace {

// Checks that console font bytes become the right glyphs and that those glyphs land in the right
// cells of a 256-character picture. Qt Test calls a _data slot first and then runs the slot of the
// same name once for each row, so column names and QFETCH names have to match. Font bytes go
// either through write() into a file and PsfFont::load, or straight into PsfFont::parse. Pictures
// are compared pixel by pixel with what the font reports, refusals by the exact text of
// FontInputError. The code page tables, which turn a code into the character looked up, are tested
// between the two.
const QString kConsoleFonts = QStringLiteral(LUMAPORT_CONSOLE_FONTS);

// "" when the picture shows font's glyph for Latin-1 character c at
// (left, top) of its cell, ink black and everything else white; else where not.
QString cellDifference(const QImage &picture, const PsfFont &font, int c, int left, int top)
{
    // This may be -1, as for code 0x01 in the system fonts, and it is passed on to font.pixel as
    // it is. The comparison then expects a white cell, so pixel has to report no ink for a glyph
    // that does not exist.
    const int glyph = font.glyphForLatin1(c);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 8; ++x) {
            // Picture coordinates are turned back into glyph coordinates, which can fall outside
            // the glyph: with left 1, x 0 asks for column -1. The margin compares as white because
            // no ink is expected there.
            const bool ink = font.pixel(glyph, x - left, y - top);
            if (picture.pixel(8 * c + x, y) != (ink ? qRgb(0, 0, 0) : qRgb(255, 255, 255)))
                return QStringLiteral("character %1 at %2,%3").arg(c).arg(x).arg(y);
        }
    // A null string compares equal to the QString() the callers pass to QCOMPARE, while any
    // difference shows up as the text of the failure.
    return {};
}

// Builds the table that follows PSF 1 glyphs: each value low byte first, each glyph's list closed
// by 0xFFFF. The list {0xE9, 0x20AC} becomes E9 00 AC 20 FF FF. Values are not interpreted, so
// 0xFFFE can be passed in to open a sequence.
QByteArray psf1Table(const QList<QList<quint16>> &perGlyph, int glyphs)
{
    QByteArray bytes;
    // The table needs an entry for every glyph, not just the listed ones. QList::value gives an
    // empty list past the end of perGlyph, so the remaining glyphs get a bare terminator.
    for (int g = 0; g < glyphs; ++g) {
        for (quint16 value : perGlyph.value(g))
            bytes.append(char(value & 0xFF)).append(char(value >> 8));
        bytes.append("\xff\xff", 2);
    }
    return bytes;
}

} // namespace

// One object runs all the slots, so m_dir is shared by them and is deleted with the object at the
// end. Files written under the same name by later rows replace the earlier ones.
class TstPsfFont : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Puts bytes in the temporary directory and returns the path for PsfFont::load. A failure ends
    // the whole program through qFatal, because a helper that returns a value cannot use QVERIFY
    // to leave the calling test.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        // The QFile goes out of scope on return, which flushes and closes it, so the caller reads
        // a complete file.
        return path;
    }

private slots:
    void consoleFontFromTheSystem_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // The two fonts exercise the centring separately: 6 x 12 leaves a margin of (8 - 6) / 2 =
        // 1 column and no rows, 8 x 8 leaves no columns and (12 - 8) / 2 = 2 rows.
        QTest::newRow("PSF 2, gzip, Unicode table") << "Lat15-Terminus12x6.psf.gz" << 2 << 6 << 12;
        QTest::newRow("PSF 1, gzip, Unicode table") << "Lat15-VGA8.psf.gz" << 1 << 8 << 8;
    }
    void consoleFontFromTheSystem()
    {
        QFETCH(QString, file);
        QFETCH(int, version);
        QFETCH(int, width);
        QFETCH(int, height);
        const QString path = kConsoleFonts + u'/' + file;
        // A missing font fails the test instead of skipping it, so a machine without the package
        // cannot pass unnoticed.
        if (!QFileInfo::exists(path))
            QFAIL(qPrintable(path +
                             " is missing: install console-setup-linux (scripts/test.sh does)"));

        const PsfFont font = PsfFont::load(path);
        QCOMPARE(font.version(), version);
        QCOMPARE(font.width(), width);
        QCOMPARE(font.height(), height);
        QVERIFY(font.hasUnicodeTable());
        // Latin-1 letters are found through the table; control codes have no glyph.
        for (int c : {int('A'), int('g'), 0xE9, 0xFF})
            QVERIFY2(font.glyphForLatin1(c) >= 0, qPrintable(QString::number(c)));
        QCOMPARE(font.glyphForLatin1(0x01), -1);
        // A lookup that gave the same glyph for every character would pass the checks above; this
        // one tells it apart.
        QVERIFY(font.glyphForLatin1('A') != font.glyphForLatin1('B'));

        const PsfConversion top =
            fontPictureFromPsf(font, file, {.placement = GlyphPlacement::TopLeft});
        const PsfConversion centred =
            fontPictureFromPsf(font, file, {.placement = GlyphPlacement::Centred});
        // 256 cells of 8 pixels make 2048 columns, whatever the size of the font's own glyphs.
        QCOMPARE(top.picture.size(), QSize(2048, 12));
        QVERIFY(top.missing.contains(0x01));
        QVERIFY(!top.missing.contains('A'));
        // 0x01 is included to show that a character listed as missing leaves a white cell and does
        // not disturb its neighbours.
        for (int c : {int('A'), int('g'), 0xE9, 0x01}) {
            QCOMPARE(cellDifference(top.picture, font, c, 0, 0), QString());
            QCOMPARE(cellDifference(centred.picture, font, c, (8 - width) / 2, (12 - height) / 2),
                     QString());
        }
    }

    void latin1ThroughTheUnicodeTable_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Glyph 0: A. Glyph 1: é and € (three bytes of UTF-8, not Latin-1).
        // Glyph 2: only the sequence e + combining acute, which is not an e.
        // Glyph 3: e. Glyph 4: A again, too late: the first glyph wins.
        QByteArray utf8;
        // In the PSF 2 table the byte 0xFF closes a glyph's entry. It cannot occur in UTF-8, so it
        // is never mistaken for part of a character.
        utf8 += "A\xff";
        utf8 += "\xc3\xa9\xe2\x82\xac\xff";
        // 0xFE opens a sequence. The literal is split after it because a hex escape takes in as
        // many hex digits as follow, and the letter e is one.
        utf8 += "\xfe"
                "e\xcc\x81\xff";
        utf8 += "e\xff";
        utf8 += "A\xff";
        // Flag 1 announces the table after the glyphs. A glyph 8 pixels wide takes one byte a row,
        // so 12 rows are 12 bytes.
        QTest::newRow("PSF 2, UTF-8 table")
            << psf2Header(1, 5, 12, 12, 8) + countingGlyphs(5, 12) + utf8;
        // Mode 0x06 combines 0x02, a table is present, with 0x04, it may hold sequences. PSF 1 has
        // no glyph count field: without mode bit 1 there are 256 glyphs, so glyphs and table are
        // both written for 256.
        const QByteArray psf1 =
            psf1Header(0x06, 12) + countingGlyphs(256, 12) +
            psf1Table({{0x41}, {0xE9, 0x20AC}, {0xFFFE, 0x65, 0x301}, {0x65}, {0x41}}, 256);
        QTest::newRow("PSF 1, 16-bit table with sequences") << psf1;
        // The same font compressed. It is written as table.psf like the others, so load has to
        // recognise gzip by its content and not by the file name.
        QTest::newRow("gzip-compressed") << gzipped(psf1);
    }
    void latin1ThroughTheUnicodeTable()
    {
        QFETCH(QByteArray, bytes);
        const PsfFont font = PsfFont::load(write(QStringLiteral("table.psf"), bytes));
        QCOMPARE(font.glyphForLatin1('A'), 0);
        QCOMPARE(font.glyphForLatin1(0xE9), 1);
        // Glyph 2 also holds an e, but inside a sequence; an answer of 2 here would mean that
        // sequences are read as single characters.
        QCOMPARE(font.glyphForLatin1('e'), 3);
        // In the PSF 1 rows a glyph numbered 0x42 exists. The answer is still -1, because a font
        // with a table is not searched by glyph number.
        QCOMPARE(font.glyphForLatin1('B'), -1);
    }

    // Our tables against Qt's own converters (ICU's, from the same Unicode
    // mapping files), wherever this Qt has the code page.
    void codePagesAgreeWithQt_data()
    {
        QTest::addColumn<QString>("name");
        // Each page the program offers becomes a row, so a page added to CodePage::all() is tested
        // without a change here.
        for (const CodePage *page : CodePage::all())
            QTest::newRow(qPrintable(page->name())) << page->name();
    }
    void codePagesAgreeWithQt()
    {
        QFETCH(QString, name);
        const CodePage *page = CodePage::named(name);
        QVERIFY(page);
        // Stateless keeps the decoder from carrying anything over from one call to the next, so a
        // single decoder can serve 256 separate one-byte conversions.
        QStringDecoder qt(qPrintable(name), QStringDecoder::Flag::Stateless);
        // Which converters exist depends on how Qt was built, so a missing one skips the row and
        // says nothing about our table.
        if (!qt.isValid())
            QSKIP("this Qt has no converter for it");
        for (int code = 0; code < 256; ++code) {
            // The C0 controls and DEL are no characters a font draws, and
            // IBM's own table for 437 swaps some of them.
            if (code < 0x20 || code == 0x7F)
                continue;
            // Unicode's CP437.TXT has E6 the micro sign, IBM's table Greek mu.
            if (name == QLatin1String("CP437") && code == 0xE6) {
                QCOMPARE(page->unicode(code), 0x00B5);
                continue;
            }
            const char byte = char(code);
            const QList<uint> ucs4 = QString(qt(QByteArrayView(&byte, 1))).toUcs4();
            // An undefined byte decodes to U+FFFD, which is mapped to -1, the value
            // CodePage::unicode has to give for it. The text was turned into UCS-4 first, so that
            // one character counts as one value.
            const int expected = ucs4.size() == 1 && ucs4[0] != 0xFFFD ? int(ucs4[0]) : -1;
            if (page->unicode(code) != expected)
                QFAIL(qPrintable(QStringLiteral("code %1: U+%2, Qt says U+%3")
                                     .arg(code, 2, 16)
                                     .arg(page->unicode(code), 4, 16)
                                     .arg(expected, 4, 16)));
        }
    }

    // Pairs a name as a user may type it with the name of the page it must find. An empty second
    // column means that no page may be found.
    void codePageNames_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("name");
        QTest::newRow("as listed") << "ISO-8859-2"
                                   << "ISO-8859-2";
        QTest::newRow("lower case") << "iso-8859-15"
                                    << "ISO-8859-15";
        QTest::newRow("without the hyphen after ISO") << "ISO8859-5"
                                                      << "ISO-8859-5";
        QTest::newRow("the number alone") << "8859-13"
                                          << "ISO-8859-13";
        QTest::newRow("KOI8-R in lower case") << "koi8-r"
                                              << "KOI8-R";
        QTest::newRow("IBM437 is CP437") << "IBM437"
                                         << "CP437";
        QTest::newRow("8859-6 is not offered") << "8859-6"
                                               << "";
        // 8859-1 is a page, but the whole name has to match: the x after it must lead to a
        // refusal, not be ignored.
        QTest::newRow("a prefix of 8859-15 is not it") << "8859-1x"
                                                       << "";
        QTest::newRow("Latin alphabet 2") << "latin2"
                                          << "ISO-8859-2";
        // The number of a Latin alphabet is not always the part number of ISO 8859. For latin2 the
        // two agree, for Latin-9 the part is 15.
        QTest::newRow("Latin alphabet 9 is 8859-15") << "Latin-9"
                                                     << "ISO-8859-15";
        QTest::newRow("Latin alphabet 11 does not exist") << "latin11"
                                                          << "";
    }
    void codePageNames()
    {
        QFETCH(QString, given);
        QFETCH(QString, name);
        const CodePage *page = CodePage::named(given);
        // A null page becomes an empty string, which is what the rows for refused names expect.
        QCOMPARE(page ? page->name() : QString(), name);
    }

    // A code page reaches characters beyond Latin-1: the table's UTF-8 of
    // three bytes, and PSF 1's 16-bit code points.
    void codePageThroughTheUnicodeTable_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Glyph 0: A. Glyph 1: the euro sign, three bytes of UTF-8. Glyph 2:
        // Cyrillic Zhe, two bytes. Glyph 3: the currency sign.
        QByteArray utf8;
        // The entries are, in order, U+0041, U+20AC, U+0416 and U+00A4, each closed by 0xFF.
        utf8 += "A\xff";
        utf8 += "\xe2\x82\xac\xff";
        utf8 += "\xd0\x96\xff";
        utf8 += "\xc2\xa4\xff";
        QTest::newRow("PSF 2, UTF-8 table")
            << psf2Header(1, 4, 12, 12, 8) + countingGlyphs(4, 12) + utf8;
        // Mode 0x02 alone: a table without sequences. The four lists cover glyphs 0 to 3, and the
        // other 252 glyphs get empty entries.
        QTest::newRow("PSF 1, 16-bit table")
            << psf1Header(0x02, 12) + countingGlyphs(256, 12) +
                   psf1Table({{0x41}, {0x20AC}, {0x0416}, {0x00A4}}, 256);
    }
    void codePageThroughTheUnicodeTable()
    {
        QFETCH(QByteArray, bytes);
        const PsfFont font = PsfFont::parse(bytes, "table.psf");
        // A4 is the currency sign in Latin-1, the euro in Latin-9, Ж at B6 in 8859-5.
        QCOMPARE(font.glyphForCode(0xA4, *CodePage::named("ISO-8859-1")), 3);
        // The same code 0xA4 as in the line above now finds glyph 1, because the page turns it
        // into U+20AC before the font's table is searched.
        QCOMPARE(font.glyphForCode(0xA4, *CodePage::named("ISO-8859-15")), 1);
        QCOMPARE(font.glyphForCode(0xB6, *CodePage::named("ISO-8859-5")), 2);
        // Zhe has another code in KOI8-R than in ISO-8859-5, 0xF6 instead of 0xB6, and both must
        // reach glyph 2.
        QCOMPARE(font.glyphForCode(0xF6, *CodePage::named("KOI8-R")), 2);
        QCOMPARE(font.glyphForCode('A', *CodePage::named("KOI8-R")), 0);
        // An undefined code has no glyph, even where U+00A5 would have one.
        QCOMPARE(font.glyphForCode(0xA5, *CodePage::named("ISO-8859-3")), -1);
        QCOMPARE(font.glyphForUnicode(0x20AC), 1);
    }

    // Without a table the code itself is the glyph number. With 128 glyphs the last one is 0x7F,
    // and 0x80 has none although it is a valid Latin-1 code.
    void withoutTableCharacterIsGlyph()
    {
        const PsfFont font =
            PsfFont::parse(psf2Header(0, 128, 12, 12, 8) + countingGlyphs(128, 12), "ascii.psf");
        QCOMPARE(font.glyphForLatin1(0x41), 0x41);
        QCOMPARE(font.glyphForLatin1(0x7F), 0x7F);
        QCOMPARE(font.glyphForLatin1(0x80), -1);
    }

    void glyphSizes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("centred");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("8 x 12 fills the cell") << 8 << 12 << true << "";
        QTest::newRow("6 x 12 top left") << 6 << 12 << false << "";
        QTest::newRow("6 x 8 centred") << 6 << 8 << true << "";
        // The spare space is odd both ways: (8 - 5) / 2 = 1 column on the left with 2 on the
        // right, and (12 - 7) / 2 = 2 rows above with 3 below.
        QTest::newRow("5 x 7 centred rounds down") << 5 << 7 << true << "";
        // Over all 256 glyphs each row holds every byte value once, so each row has the same 1024
        // pixels of ink. Rows 0-11, 1-12, 2-13 and 3-14 would therefore cut equally much, and the
        // message has to name the first.
        QTest::newRow("15 rows, more than a cut made unasked")
            << 8 << 15 << false
            << "f.psf has glyphs of 8 x 15 pixels; a chip character is at most 8 x 12: choose "
               "the rows to keep with --rows (rows 0-11 cut the least ink).";
        // Too wide is refused without a hint at --rows, since choosing rows cannot make a glyph
        // narrower.
        QTest::newRow("one column too wide")
            << 9 << 12 << false
            << "f.psf has glyphs of 9 x 12 pixels; a chip character is at most 8 x 12.";
    }
    void glyphSizes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, centred);
        QFETCH(QString, refusal);
        // Rows are padded to whole bytes: 5 pixels take 1 byte, 9 take 2. The 9 x 12 glyph is thus
        // 24 bytes, which is also the number of bytes countingGlyphs is asked for in each glyph.
        const int rowBytes = (width + 7) / 8;
        const PsfFont font = PsfFont::parse(
            psf2Header(0, 256, quint32(rowBytes * height), quint32(height), quint32(width)) +
                countingGlyphs(256, rowBytes * height),
            "f.psf");
        const PsfChoices placement{.placement =
                                       centred ? GlyphPlacement::Centred : GlyphPlacement::TopLeft};
        if (!refusal.isEmpty()) {
            // The macro makes sure that something is thrown but does not hand out the exception,
            // so the conversion is run a second time to read its text. Without this line a font
            // that is accepted would pass the try block unnoticed.
            QVERIFY_THROWS_EXCEPTION(FontInputError, fontPictureFromPsf(font, "f.psf", placement));
            try {
                fontPictureFromPsf(font, "f.psf", placement);
            } catch (const FontInputError &error) {
                QCOMPARE(QString::fromStdString(error.what()), refusal);
            }
            return;
        }
        const PsfConversion conversion = fontPictureFromPsf(font, "f.psf", placement);
        // All 256 codes have a glyph here, as the font has 256 glyphs and no table.
        QVERIFY(conversion.missing.isEmpty());
        const int left = centred ? (8 - width) / 2 : 0;
        const int top = centred ? (12 - height) / 2 : 0;
        for (int c = 0; c < 256; ++c)
            QCOMPARE(cellDifference(conversion.picture, font, c, left, top), QString());
    }

    // Glyphs taller than a cell keep 12 rows (or fewer, as chosen). Made-up
    // 8 x 14 glyphs: every character has ink in rows 2 to 11, character 0xC0
    // an accent of one pixel in row 0, 0x67 a descender of two in row 13.
    void tallGlyphsKeepTheRowsChosen_data()
    {
        QTest::addColumn<int>("firstRow"); // -1: the conversion chooses
        QTest::addColumn<int>("lastRow");
        QTest::addColumn<bool>("centred");
        QTest::addColumn<int>("keptFirst");
        QTest::addColumn<int>("keptLast");
        QTest::addColumn<QList<int>>("inkCut");
        QTest::addColumn<QString>("refusal");
        QList<int> everyCode; // every glyph has ink in rows 2 to 11
        for (int c = 0; c < 256; ++c)
            everyCode << c;
        // All three windows of 12 rows hold rows 2 to 11. Rows 0-11 add the accent's 1 pixel, rows
        // 1-12 nothing, rows 2-13 the descender's 2, so the last wins and 0xC0 is reported as cut.
        QTest::newRow("unasked, the 12 rows holding the most ink")
            << -1 << -1 << false << 2 << 13 << QList<int>{0xC0} << "";
        QTest::newRow("unasked and centred: 12 rows fill the cell")
            << -1 << -1 << true << 2 << 13 << QList<int>{0xC0} << "";
        QTest::newRow("rows 1-12 cut accent and descender")
            << 1 << 12 << false << 1 << 12 << QList<int>{0x67, 0xC0} << "";
        QTest::newRow("rows 0-11 keep the accent")
            << 0 << 11 << false << 0 << 11 << QList<int>{0x67} << "";
        // Rows 2, 3, 10 and 11 have ink in every glyph and are dropped, so all 256 codes are
        // reported. Six rows leave (12 - 6) / 2 = 3 blank rows above.
        QTest::newRow("six rows centred sit three rows down")
            << 4 << 9 << true << 4 << 9 << everyCode << "";
        // Ten rows would fit the cell; the refusal is for row 14, one past the last row 13. The
        // kept rows given here are not looked at.
        QTest::newRow("rows past the glyph") << 5 << 14 << false << 0 << 0 << QList<int>{}
                                             << "--rows 5-14: f.psf has glyphs of 14 rows (0-13).";
    }
    void tallGlyphsKeepTheRowsChosen()
    {
        QFETCH(int, firstRow);
        QFETCH(int, lastRow);
        QFETCH(bool, centred);
        QFETCH(int, keptFirst);
        QFETCH(int, keptLast);
        QFETCH(QList<int>, inkCut);
        QFETCH(QString, refusal);
        QByteArray glyphs;
        for (int g = 0; g < 256; ++g)
            for (int y = 0; y < 14; ++y) {
                // Bit 0 is set so that no row from 2 to 11 is blank. The sum can pass 255, but the
                // cast below keeps the low byte: g 254 and y 2 give 257, stored as 0x01.
                int row = y >= 2 && y <= 11 ? (g + y) | 0x01 : 0;
                if (g == 0xC0 && y == 0)
                    row = 0x10;
                // Two pixels against the accent's one, so that the choice of rows 2-13 is not a
                // tie.
                if (g == 0x67 && y == 13)
                    row = 0x18;
                glyphs.append(char(row));
            }
        const PsfFont font = PsfFont::parse(psf2Header(0, 256, 14, 14, 8) + glyphs, "f.psf");
        const PsfChoices choices{.placement =
                                     centred ? GlyphPlacement::Centred : GlyphPlacement::TopLeft,
                                 .firstRow = firstRow,
                                 .lastRow = lastRow};
        if (!refusal.isEmpty()) {
            try {
                fontPictureFromPsf(font, "f.psf", choices);
                // Reached when the rows are accepted. QFAIL records the failure and leaves the
                // test.
                QFAIL("converted");
            } catch (const FontInputError &error) {
                QCOMPARE(QString::fromStdString(error.what()), refusal);
            }
            return;
        }
        const PsfConversion conversion = fontPictureFromPsf(font, "f.psf", choices);
        // The conversion reports the rows it used, also when it was given -1 and chose them
        // itself.
        QCOMPARE(conversion.firstRow, keptFirst);
        QCOMPARE(conversion.lastRow, keptLast);
        QCOMPARE(conversion.inkCut, inkCut);
        const int top = centred ? (12 - (keptLast - keptFirst + 1)) / 2 : 0;
        for (int c = 0; c < 256; ++c)
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 8; ++x) {
                    // Picture row y back to a row of the glyph. For rows 4-9 centred, top is 3 and
                    // y 3 shows glyph row 4.
                    const int glyphRow = y - top + keptFirst;
                    // The limits are needed because the font still has its ink in the rows that
                    // were cut. With rows 4-9 centred, y 2 stands for glyph row 3, which has ink
                    // but must stay white in the picture.
                    const bool ink =
                        glyphRow >= keptFirst && glyphRow <= keptLast && font.pixel(c, x, glyphRow);
                    if (conversion.picture.pixel(8 * c + x, y) !=
                        (ink ? qRgb(0, 0, 0) : qRgb(255, 255, 255)))
                        QFAIL(qPrintable(
                            QStringLiteral("character %1 at %2,%3").arg(c).arg(x).arg(y)));
                }
    }

    void hostileFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QByteArray glyphs = countingGlyphs(256, 12);
        // The valid font the PSF 2 rows depart from: a header of 32 bytes and 256 glyphs of 12,
        // together 3104 bytes.
        const QByteArray good = psf2Header(0, 256, 12, 12, 8) + glyphs;
        const QString notPsf = "bad.psf is not a console font (PSF version 1 or 2).";

        QTest::newRow("empty file") << QByteArray() << notPsf;
        QTest::newRow("a text file") << QByteArray("hello\n") << notPsf;
        QTest::newRow("a bitmap") << QByteArray("BM") + QByteArray(60, '\0') << notPsf;

        QTest::newRow("PSF 1 header cut short")
            << QByteArray("\x36\x04\x00", 3) << "bad.psf is cut short: its header ends early.";
        QTest::newRow("PSF 1 glyphs 0 pixels high")
            << psf1Header(0, 0) + glyphs
            << "bad.psf declares impossible sizes: glyphs 0 pixels high.";
        // The size needed is 4 bytes of header and 256 x 12 of glyphs, 3076; the file has 4 + 100.
        QTest::newRow("PSF 1 glyphs cut short")
            << psf1Header(0, 12) + glyphs.left(100)
            << "bad.psf is cut short: 256 glyphs of 12 bytes need 3076 bytes, the file has 104.";
        QTest::newRow("PSF 1 says 512 glyphs, holds 256")
            << psf1Header(1, 12) + glyphs
            << "bad.psf is cut short: 512 glyphs of 12 bytes need 6148 bytes, the file has 3076.";
        // Three terminators of two bytes close glyphs 0 to 2. The single byte left over is half a
        // value, so glyph 3 has no complete entry.
        QTest::newRow("PSF 1 Unicode table ends early")
            << psf1Header(2, 12) + glyphs + QByteArray("\xff\xff\xff\xff\xff\xff\x41", 7)
            << "bad.psf is cut short: its Unicode table ends after 3 of 256 glyphs.";

        QTest::newRow("PSF 2 header cut short")
            << good.left(20) << "bad.psf is cut short: its header ends early.";
        QTest::newRow("PSF 2 unknown header version")
            << psf2Header(0, 256, 12, 12, 8, 32, 1) + glyphs
            << "bad.psf is a PSF version 2 font of unknown header version 1.";
        QTest::newRow("PSF 2 header size below its own")
            << psf2Header(0, 256, 12, 12, 8, 16) + glyphs
            << "bad.psf declares impossible sizes: a header of 16 bytes, below 32.";
        QTest::newRow("PSF 2 header size past the end")
            << psf2Header(0, 256, 12, 12, 8, 0x7FFFFFFF) + glyphs
            << "bad.psf is cut short: its header of 2147483647 bytes is longer than the file.";
        QTest::newRow("PSF 2 no glyphs")
            << psf2Header(0, 0, 12, 12, 8) << "bad.psf declares impossible sizes: no glyphs.";
        QTest::newRow("PSF 2 zero width")
            << psf2Header(0, 256, 0, 12, 0) + glyphs
            << "bad.psf declares impossible sizes: glyphs of 0 x 12 pixels.";
        QTest::newRow("PSF 2 bytes a glyph disagree with its size")
            << psf2Header(0, 256, 16, 12, 8) + glyphs
            << "bad.psf declares impossible sizes: 16 bytes a glyph for glyphs of 8 x 12 pixels, "
               "which take 12.";
        // (2^32 - 1 + 7) / 8 is 0 in 32-bit arithmetic.
        QTest::newRow("PSF 2 width that wraps the row size to 0")
            << psf2Header(0, 256, 0, 1, 0xFFFFFFFF) + glyphs
            << "bad.psf declares impossible sizes: 0 bytes a glyph for glyphs of 4294967295 x 1 "
               "pixels, which take 536870912.";
        // In 32-bit arithmetic 32 + 4294967295 x 12 wraps to 20, less than the file holds, and the
        // font would be taken. The message therefore says that the glyphs do not fit and names no
        // total.
        QTest::newRow("PSF 2 four billion glyphs")
            << psf2Header(0, 0xFFFFFFFF, 12, 12, 8) + glyphs
            << "bad.psf is cut short: 4294967295 glyphs of 12 bytes do not fit in 3104 bytes.";
        // The same with one huge glyph: 32 + 4294967295 wraps to 31 in 32 bits.
        QTest::newRow("PSF 2 glyphs four billion rows high")
            << psf2Header(0, 1, 0xFFFFFFFF, 0xFFFFFFFF, 8) + glyphs
            << "bad.psf is cut short: 1 glyphs of 4294967295 bytes do not fit in 3104 bytes.";
        // One glyph short: 32 + 255 x 12 = 3092 bytes.
        QTest::newRow("PSF 2 glyphs cut short")
            << good.left(32 + 255 * 12)
            << "bad.psf is cut short: 256 glyphs of 12 bytes need 3104 bytes, the file has 3092.";
        // The entry for A is closed, the one for B is not, so one glyph counts as complete.
        QTest::newRow("PSF 2 Unicode table ends early")
            << psf2Header(1, 256, 12, 12, 8) + glyphs +
                   QByteArray("A\xff"
                              "B",
                              3)
            << "bad.psf is cut short: its Unicode table ends after 1 of 256 glyphs.";

        const QByteArray packed = gzipped(good);
        QTest::newRow("gzip cut short") << packed.left(packed.size() / 2)
                                        << "bad.psf is cut short: its compressed data ends early.";
        // The first 10 bytes are the gzip header and stay intact. The 0xFF after them sets both
        // block type bits, a type deflate does not define, and zlib's own words end up in the
        // message.
        QTest::newRow("gzip damaged")
            << packed.left(10) + QByteArray(200, '\xff')
            << "bad.psf is damaged: it cannot be unpacked (invalid block type).";
        // The zeros compress to a small file, so the limit has to be applied to the unpacked size
        // as well. The next row exceeds it with the file itself.
        QTest::newRow("gzip unpacking past 8 MiB")
            << gzipped(good + QByteArray(PsfFont::kMaxFileSize, '\0'))
            << "bad.psf is too large: it unpacks to more than 8388608 bytes.";
        QTest::newRow("file over 8 MiB") << good + QByteArray(PsfFont::kMaxFileSize, '\0')
                                         << "bad.psf is too large: it is more than 8388608 bytes.";
    }
    void hostileFilesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString path = write(QStringLiteral("bad.psf"), bytes);
        // Stays empty when the file is accepted, so the comparison at the end fails in that case
        // too.
        QString thrown;
        try {
            PsfFont::load(path);
        } catch (const FontInputError &error) {
            thrown = QString::fromStdString(error.what());
        }
        QCOMPARE(thrown, message);
    }

    void missingFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("none.psf"));
        QVERIFY_THROWS_EXCEPTION(FontInputError, PsfFont::load(path));
        // A directory exists but cannot be read as a file, and has to give the same kind of error.
        QVERIFY_THROWS_EXCEPTION(FontInputError, PsfFont::load(m_dir.path()));
    }
};

// Runs with a QCoreApplication only: QImage needs no window system, so these tests need no
// display.
QTEST_GUILESS_MAIN(TstPsfFont)
#include "tst_psffont.moc"
