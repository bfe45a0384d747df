// The font commands as lumaport-cli runs them: check, preview, template and
// from-psf, their output files read back the way an upload reads them, their
// messages and exit statuses.
#include "cli/font/FontPreview.h"
#include "cli/font/FontTemplate.h"
#include "cli/font/FontTool.h"
#include "fontfile/FontCheck.h"
#include "fontfile/PsfFont.h"

#include "chip/FontPicture.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

using namespace lumaport;

namespace {

// The build passes in both directories as string literals, which QStringLiteral needs; the console
// font's name is joined on by plain literal concatenation, so the macro must stay a literal.
const QString kFixtures = QStringLiteral(LUMAPORT_FONT_FIXTURES);
const QString kConsoleFont = QStringLiteral(LUMAPORT_CONSOLE_FONTS "/Lat15-Terminus12x6.psf.gz");

// The ink every fixture carries: character c of row y holds (c XOR 37y) & 0xFF.
bool fixtureInk(int c, int x, int y)
{
    // Bit 7 is the leftmost dot. For 'A' (0x41) in row 1 the byte is 0x41 XOR 0x25 = 0x64, binary
    // 01100100, so the dots at x = 1, 2 and 5 are ink. The preview tests compute expected pixels
    // from this instead of reading the fixture back.
    return (((c ^ (37 * y)) & 0xFF) >> (7 - x)) & 1;
}

// What one run leaves behind. The two texts are kept apart because nearly every test checks that
// the stream it does not expect stays empty.
struct Result
{
    // The statuses expected below are 0 for success (a warning included), 1 for an output that
    // cannot be written, 2 for a mistake in the arguments and 3 for an input that is refused. The
    // initial -1 is none of them.
    int status = -1;
    QString out;
    QString err;
};

// Calls the tool in this process, not as a child program, with string streams in place of the
// terminal. Anything Qt itself prints as a warning therefore bypasses err. The streams are
// declared after the result they write into, so they are destroyed before it.
Result run(const QStringList &args)
{
    Result result;
    QTextStream out(&result.out);
    QTextStream err(&result.err);
    result.status = runFontTool(args, out, err);
    return result;
}

} // namespace

// Qt Test runs initTestCase first, then each other private slot, once per row of the slot of the
// same name ending in _data. The temporary directory lives as long as the object, so the pictures
// made at the start serve all tests, and an output name used in several rows is overwritten by
// each. As Q_OBJECT stands in a .cpp file, the moc output has to be included at the end.
class TstFontTool : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Only builds the name: nothing is created, so it also serves for files that must not exist.
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        // A failure anywhere in initTestCase makes Qt Test skip the other tests, so none of them
        // runs without its input files.
        QVERIFY(m_dir.isValid());
        // A font is 256 cells of 8 pixels, 2048 across, and at least 12 rows high. This picture
        // and the next each miss one of the two limits by a single pixel, so each can only draw
        // the message for that side.
        QImage narrow(2047, 12, QImage::Format_RGB32);
        narrow.fill(Qt::white);
        QVERIFY(narrow.save(path("narrow.bmp"), "BMP"));
        QImage low(2048, 11, QImage::Format_RGB32);
        low.fill(Qt::white);
        QVERIFY(low.save(path("low.bmp"), "BMP"));
        // This one is also 11 rows high, yet the refusal expected for it is about the extension:
        // that must be decided ahead of the size.
        QVERIFY(low.save(path("font.png"), "PNG"));
        QImage blank(2048, 12, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QVERIFY(blank.save(path("blank-white.bmp"), "BMP"));
        blank.fill(qRgb(255, 0, 0)); // red is never ink
        QVERIFY(blank.save(path("blank-red.bmp"), "BMP"));
        blank.fill(Qt::white);
        // The pixel is x = 523, the fourth dot of cell 41, in the last row a character has. Blue
        // has a red component of zero, so it is ink; a count that stopped a row early would give
        // 0.
        blank.setPixel(8 * 0x41 + 3, 11, qRgb(0, 0, 255)); // one dot of ink in 'A'
        QVERIFY(blank.save(path("one-dot.bmp"), "BMP"));
        {
            // The inner block closes the new file at its end, so its bytes are on disk before a
            // test opens it.
            QFile eightBit(kFixtures + "/font_8bit_topdown.bmp");
            QVERIFY(eightBit.open(QIODevice::ReadOnly));
            QByteArray bytes = eightBit.readAll();
            // Offset 28 is 14 bytes of file header plus 14 into the info header. The field is two
            // bytes, low byte first, so changing this one byte turns 8 into 1.
            bytes[28] = 1; // bits a pixel: 8 relabelled 1, the 256 colours kept
            QFile relabelled(path("relabelled.bmp"));
            QVERIFY(relabelled.open(QIODevice::WriteOnly) && relabelled.write(bytes) > 0);
        }
        // A directory whose name has no extension, for the refusal tests.
        QVERIFY(QDir().mkpath(path("fonts")));
        QFile text(path("text.bmp"));
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not a picture\n") > 0);
        text.close();
        // Failing here names the package to install once, instead of letting every from-psf test
        // fail with its own message about an unreadable font.
        if (!QFileInfo::exists(kConsoleFont))
            QFAIL(qPrintable(kConsoleFont + " is missing: install console-setup-linux "
                                            "(scripts/test.sh does)"));
    }

    // Each row is a different way of storing a BMP, and the format text is what check must say
    // about it.
    void checkPassesTheWindowsFixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("format");
        QTest::newRow("1-bit palette") << "font_1bit.bmp"
                                       << "BMP, 1-bit palette";
        QTest::newRow("run-length") << "font_8bit_rle8.bmp"
                                    << "BMP, 8-bit palette, RLE8";
        QTest::newRow("bit fields, V5 header") << "font_16bit_565_v5.bmp"
                                               << "BMP, 16 bits a pixel, bit fields, V5 header";
        QTest::newRow("OS/2 header") << "font_4bit_os2.bmp"
                                     << "BMP, 4-bit palette, OS/2 header";
    }
    void checkPassesTheWindowsFixtures()
    {
        QFETCH(QString, file);
        QFETCH(QString, format);
        const QString fixture = kFixtures + u'/' + file;
        const Result result = run({"check", fixture});
        QCOMPARE(result.err, QString());
        // All 256 characters count as inked because row 0 of the pattern holds the character code
        // itself, which is zero only for 00, and row 1 of 00 holds 37.
        QCOMPARE(result.out,
                 fixture + ": 2048 x 12, " + format + ", 256 of 256 characters have ink\n");
        QCOMPARE(result.status, 0);
    }

    void checkRefusesWithTheWindowsMessage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("2047 wide")
            << path("narrow.bmp") << "File unproper format. Horizontal size should be 2048.";
        QTest::newRow("11 high") << path("low.bmp")
                                 << "File unproper format. Vertical size should be 12 or more.";
        QTest::newRow("run-length picture 7079936 wide")
            << kFixtures + "/fuzz-findings/rle8_7079936_wide.bmp"
            << "File unproper format. Horizontal size should be 2048.";
        // What is wrong with it, where the window's words would not say.
        QTest::newRow("not a bitmap")
            << path("text.bmp") << "not a BMP picture (it starts with \"not a pi\").";
        QTest::newRow("PNG") << path("font.png") << "Unknown picture file extension (.png).";
        // With the system's reason, which the window does not show.
        QTest::newRow("missing") << path("missing.bmp")
                                 << "Cannot open file " + path("missing.bmp") +
                                        ": No such file or directory";
        // The name ends in .bmp, so the extension cannot be what is refused. The row after it has
        // no extension at all and must still get the system's reason, not a complaint about the
        // extension.
        QDir().mkpath(path("folder.bmp"));
        QTest::newRow("a directory")
            << path("folder.bmp") << "Cannot open file " + path("folder.bmp") + ": Is a directory";
        QTest::newRow("a directory without an extension")
            << path("fonts") << "Cannot open file " + path("fonts") + ": Is a directory";
        QTest::newRow("8-bit picture relabelled 1-bit, top-down")
            << path("relabelled.bmp") << "Bitmap image is not valid.";
    }
    // Both commands run over each file, since they must refuse it in the same words and with the
    // same status.
    void checkRefusesWithTheWindowsMessage()
    {
        // The message alone: nothing of the image reader's on the terminal.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QFETCH(QString, file);
        QFETCH(QString, message);
        for (const char *command : {"check", "preview"}) {
            QStringList args{command, file};
            // Without -o, preview would stop at a usage error with status 2 and never get to the
            // picture.
            if (QLatin1String(command) == QLatin1String("preview"))
                args << "-o" << path("refused.png");
            const Result result = run(args);
            QCOMPARE(result.out, QString());
            // The program, the file, then the window's message on one line.
            QCOMPARE(result.err, "lumaport-cli: " + file + ": " + message + u'\n');
            QCOMPARE(result.status, 3);
        }
        // Preview has to reject the font before it creates its output. No other test writes this
        // name, so the file can only come from a refused run.
        QVERIFY(!QFileInfo::exists(path("refused.png")));
    }

    // A picture that would upload but sends no ink at all passes, with a
    // warning: it would blank the chip's font.
    void checkWarnsOfAFontWithoutInk_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("ink");
        QTest::newRow("all white") << path("blank-white.bmp") << 0;
        QTest::newRow("all red, which has red") << path("blank-red.bmp") << 0;
        QTest::newRow("one dot is no blank font") << path("one-dot.bmp") << 1;
    }
    // The report still goes to out in full and the status stays 0; the warning on err is the only
    // difference. A script that looks at the status alone sees such a font as a pass.
    void checkWarnsOfAFontWithoutInk()
    {
        QFETCH(QString, file);
        QFETCH(int, ink);
        const Result result = run({"check", file});
        // Qt stores a 32-bit RGB image as a BMP of 24 bits a pixel, hence the format named here
        // for pictures made in initTestCase.
        QCOMPARE(result.out, file + ": 2048 x 12, BMP, 24 bits a pixel, " + QString::number(ink) +
                                 " of 256 characters have ink\n");
        QCOMPARE(result.err, ink ? QString()
                                 : "lumaport-cli: warning: " + file +
                                       ": no character has ink (a pixel is ink when its red "
                                       "component is zero); an upload would blank the font\n");
        QCOMPARE(result.status, 0);
    }

    // Every mistake names the command, the offending word on the first line
    // and where to read more, and exits 2, as all of lumaport-cli does.
    void usageErrors_data()
    {
        // The file names in these rows are not ones this test makes. Mistakes in the arguments
        // have to be found before any file is opened, or a missing file would turn the expected
        // status 2 into 3.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("word");
        QTest::newRow("no command") << QStringList{} << "COMMAND";
        QTest::newRow("unknown command") << QStringList{"draw"} << "'draw'";
        QTest::newRow("upload is not one of these")
            << QStringList{"upload", "1", "a.bmp"} << "'upload'";
        QTest::newRow("check without a file") << QStringList{"check"} << "FILE";
        QTest::newRow("check with two files")
            << QStringList{"check", "a.bmp", "b.bmp"} << "'b.bmp'";
        QTest::newRow("unknown option") << QStringList{"check", "a.bmp", "--fast"} << "'--fast'";
        QTest::newRow("missing value") << QStringList{"preview", "a.bmp", "-o"} << "'-o'";
        QTest::newRow("preview without -o") << QStringList{"preview", "a.bmp"} << "-o OUT.png";
        // Scales 0 and 17 lie just outside the range; the preview tests further down use 1 and 16,
        // the ends that must work.
        QTest::newRow("scale 0") << QStringList{"preview", "a.bmp", "-o", "a.png", "--scale", "0"}
                                 << "--scale '0'";
        QTest::newRow("scale 17") << QStringList{"preview", "a.bmp", "-o", "a.png", "--scale", "17"}
                                  << "--scale '17'";
        QTest::newRow("scale not a number")
            << QStringList{"preview", "a.bmp", "-o", "a.png", "--scale", "big"} << "--scale 'big'";
        QTest::newRow("preview over its own font")
            << QStringList{"preview", "a.bmp", "-o", "a.bmp"} << "'a.bmp'";
        QTest::newRow("empty --text")
            << QStringList{"preview", "a.bmp", "-o", "a.png", "--text", ""} << "--text";
        // Text is sent as one byte a character, so nothing above U+00FF can be shown. The message
        // must quote only the euro sign, not the whole text.
        QTest::newRow("--text beyond Latin-1")
            << QStringList{"preview", "a.bmp", "-o", "a.png", "--text", QStringLiteral("3 \u20ac")}
            << QStringLiteral("'\u20ac'");
        QTest::newRow("--text longer than 256")
            << QStringList{"preview", "a.bmp", "-o", "a.png", "--text", QString(257, u'A')}
            << "--text";
        QTest::newRow("template without -o") << QStringList{"template"} << "-o OUT.bmp";
        // The extension has to be one that an upload accepts, otherwise the template could be
        // painted but not sent.
        QTest::newRow("template that no upload would read")
            << QStringList{"template", "-o", "blank.png"} << "'blank.png'";
        QTest::newRow("from-psf without a font")
            << QStringList{"from-psf", "-o", "a.bmp"} << "FONT";
        QTest::newRow("a code page not offered")
            << QStringList{"from-psf", "f.psf", "-o", "a.bmp", "--code-page", "8859-99"}
            << "--code-page '8859-99'";
        QTest::newRow("rows without a range")
            << QStringList{"from-psf", "f.psf", "-o", "a.bmp", "--rows", "3"} << "--rows '3'";
        QTest::newRow("rows the wrong way round")
            << QStringList{"from-psf", "f.psf", "-o", "a.bmp", "--rows", "5-2"} << "--rows '5-2'";
        // Both ends of a range count, so 0-12 is 13 rows, one more than a cell holds, while 0-11
        // fits.
        QTest::newRow("13 rows do not fit a cell")
            << QStringList{"from-psf", "f.psf", "-o", "a.bmp", "--rows", "0-12"} << "--rows '0-12'";
        // The value starts with a dash but must still be taken as the value of --rows and quoted
        // whole, not reported as an unknown option.
        QTest::newRow("a negative row")
            << QStringList{"from-psf", "f.psf", "-o", "a.bmp", "--rows", "-1-10"}
            << "--rows '-1-10'";
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, word);
        const Result result = run(args);
        QCOMPARE(result.out, QString());
        const QStringList lines = result.err.split(u'\n');
        // QCOMPARE leaves the function when it fails, so this also guards the indexing of lines[0]
        // to lines[2] below.
        QCOMPARE(lines.size(), 4); // three lines, each ended
        // The prefix stops at "font", so it matches whether or not the name of a command follows.
        QVERIFY2(lines[0].startsWith("lumaport-cli font") && lines[0].contains(word),
                 qPrintable(result.err));
        QVERIFY(lines[1].startsWith("Usage: lumaport-cli font"));
        QVERIFY2(lines[2].startsWith("Try 'lumaport-cli font") &&
                     lines[2].endsWith(" --help' for more information."),
                 qPrintable(lines[2]));
        QCOMPARE(result.status, 2);
    }

    // Asking for help must win over missing arguments: check has no FILE here and preview no -o,
    // and neither is an error.
    void helpForEachCommand_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("usage");
        QTest::newRow("font") << QStringList{"--help"} << "Usage: lumaport-cli font COMMAND";
        QTest::newRow("check") << QStringList{"check", "--help"}
                               << "Usage: lumaport-cli font check FILE\n";
        QTest::newRow("preview")
            << QStringList{"preview", "-h"}
            << "Usage: lumaport-cli font preview FILE -o OUT.png [--scale N] [--text TEXT]\n";
        QTest::newRow("template") << QStringList{"template", "--help"}
                                  << "Usage: lumaport-cli font template -o OUT.bmp\n";
        QTest::newRow("from-psf")
            << QStringList{"from-psf", "--help"}
            << "Usage: lumaport-cli font from-psf FONT -o OUT.bmp [--code-page NAME]\n"
               "                                  [--rows FIRST-LAST] [--center]\n";
    }
    // Help that was asked for goes to out with status 0, while the usage line of a mistake goes to
    // err. Only the beginning is compared, so the descriptions after it can be reworded freely.
    void helpForEachCommand()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, usage);
        const Result result = run(args);
        QCOMPARE(result.err, QString());
        QVERIFY2(result.out.startsWith(usage), qPrintable(result.out));
        QCOMPARE(result.status, 0);
    }

    void unwritableOutput_data()
    {
        QTest::addColumn<QStringList>("args");
        // The parent directories do not exist, so creating the file fails for any user; a
        // write-protected directory would not stop root. The inputs themselves are good, which
        // leaves the output as the only thing to fail.
        const QString nowhere = path("no/such/dir/");
        QTest::newRow("template") << QStringList{"template", "-o", nowhere + "t.bmp"};
        QTest::newRow("from-psf") << QStringList{"from-psf", kConsoleFont, "-o", nowhere + "f.bmp"};
        QTest::newRow("preview") << QStringList{"preview", kFixtures + "/font_1bit.bmp", "-o",
                                                nowhere + "p.png"};
    }
    void unwritableOutput()
    {
        QFETCH(QStringList, args);
        const Result result = run(args);
        QCOMPARE(result.out, QString());
        QVERIFY2(result.err.startsWith("lumaport-cli: Cannot write file " + path("no/such/dir/")),
                 qPrintable(result.err));
        QCOMPARE(result.status, 1);
    }

    void templateHasGuidesButNoInk()
    {
        const QString file = path("blank.bmp");
        QCOMPARE(run({"template", "-o", file}).status, 0);

        const QImage image(file);
        QCOMPARE(image.size(), QSize(2048, 12));
        // QImage::pixel returns the colour with an opaque alpha byte, so the same byte is set in
        // the template constants before comparing. The points are the first dot of cell 00, the
        // last dot of cell 01 (x = 15, y = 11), the inside of cell 02, and the start of cell F0 at
        // x = 1920.
        QCOMPARE(image.pixel(0, 0), 0xFF000000u | kTemplateGroupStart);   // cell 00
        QCOMPARE(image.pixel(8 + 7, 11), 0xFF000000u | kTemplateOddCell); // cell 01
        QCOMPARE(image.pixel(16, 5), 0xFF000000u | kTemplateGround);      // cell 02
        QCOMPARE(image.pixel(8 * 0xF0, 0), 0xFF000000u | kTemplateGroupStart);

        const FontPicture picture = loadFontPicture(file.toStdString());
        QCOMPARE(picture.width(), 2048);
        QCOMPARE(picture.height(), 12);
        // The guides are visible colours, yet none may have a red component of zero, or an
        // untouched template would upload its own guide marks as characters.
        QCOMPARE(inkCharacterCount(picture), 0);
        QCOMPARE(run({"check", file}).out,
                 file + ": 2048 x 12, BMP, 24 bits a pixel, 0 of 256 characters have ink\n");
    }

    // The font's glyphs are 6 pixels wide in a cell of 8, so the two placements give different
    // pictures.
    void fromPsfReadsBackAsTheConsoleFont_data()
    {
        QTest::addColumn<bool>("centred");
        QTest::newRow("top left") << false;
        QTest::newRow("centred") << true;
    }
    void fromPsfReadsBackAsTheConsoleFont()
    {
        QFETCH(bool, centred);
        const QString file = path("terminus.bmp");
        QStringList args{"from-psf", kConsoleFont, "-o", file};
        if (centred)
            args << "--center";
        const Result result = run(args);
        QCOMPARE(result.err, QString());
        // The 32 codes 00-1F and the 33 codes 7F-9F have no glyph, which leaves 256 - 65 = 191.
        // Two of those are blank, hence 189 with ink.
        QCOMPARE(result.out, file + ": Lat15-Terminus12x6.psf.gz, ISO-8859-1, glyphs 6 x 12 " +
                                 (centred ? "centred" : "top left") +
                                 ", 191 of 256 characters have a glyph (none for 00-1F, "
                                 "7F-9F), 189 have ink\n");
        QCOMPARE(result.status, 0);

        // What an upload would send is the console font's glyphs, nothing else.
        const PsfFont font = PsfFont::load(kConsoleFont);
        const FontPicture picture = loadFontPicture(file.toStdString());
        // Centring splits the two spare columns: (8 - 6) / 2 = 1. In the loop x - left then runs
        // from -1 to 6, or from 0 to 7 at the top left, so columns outside the glyph are asked for
        // as well. The comparison relies on pixel() reporting no ink there, which is how the
        // margins are checked.
        const int left = centred ? 1 : 0;
        for (int c = 0; c < 256; ++c)
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 8; ++x)
                    if (picture.ink(8 * c + x, y) !=
                        font.pixel(font.glyphForLatin1(c), x - left, y))
                        QFAIL(qPrintable(QString("character %1 at %2,%3").arg(c).arg(x).arg(y)));
        // The count that from-psf announced must agree with what check finds by reading the
        // finished file.
        QVERIFY(run({"check", file}).out.endsWith(", 189 of 256 characters have ink\n"));
    }

    // Real console fonts in the code page they were made for, and fonts of 13
    // to 16 rows cut to a cell. Each picture reads back as the font's glyphs
    // for the characters Qt's own converter names, in the rows kept.
    void fromPsfInACodePageAndRows_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("codePage");
        // The glyph row that lands in row 0 of the cell. The pixel comparison uses it even where
        // the summary is left empty.
        QTest::addColumn<int>("firstRow");
        QTest::addColumn<QString>("summary");
        // The 65 control codes that no glyph is expected for. Rows with this text lack nothing
        // else in their code page, so they all count 256 - 65 = 191.
        const QString allUpper = "(none for 00-1F, 7F-9F), ";
        // Besides the 65 control codes, 35 Latin-1 characters are missing from this font: 256 -
        // 100 = 156. The next row converts the same font in its own code page and gets all 191.
        QTest::newRow("Latin-1 drops Lat2's Central European letters")
            << "Lat2-Terminus12x6.psf.gz" << QStringList{} << "ISO-8859-1" << 0
            << "ISO-8859-1, glyphs 6 x 12 top left, 156 of 256 characters have a glyph (none "
               "for 00-1F, 7F-9F, A2, A5, AA, AF, B2-B3, B9-BA, BC-BE, C3, C5-C6, CC, CF, D2, "
               "D5, D8-D9, DB, DE, E3, E5-E6, EC, EF-F0, F2, F5, F8-F9, FB, FE-FF), 154 have ink";
        QTest::newRow("ISO-8859-2 keeps them")
            << "Lat2-Terminus12x6.psf.gz" << QStringList{"--code-page", "8859-2"} << "ISO-8859-2"
            << 0
            << "ISO-8859-2, glyphs 6 x 12 top left, 191 of 256 characters have a glyph " +
                   allUpper + "189 have ink";
        QTest::newRow("Latin-9 has the euro at A4")
            << "Lat15-Terminus12x6.psf.gz" << QStringList{"--code-page", "latin9"} << "ISO-8859-15"
            << 0
            << "ISO-8859-15, glyphs 6 x 12 top left, 191 of 256 characters have a glyph " +
                   allUpper + "189 have ink";
        QTest::newRow("KOI8-R, Cyrillic and box drawing from 80")
            << "CyrSlav-Terminus12x6.psf.gz" << QStringList{"--code-page", "koi8-r"} << "KOI8-R"
            << 0
            << "KOI8-R, glyphs 6 x 12 top left, 213 of 256 characters have a glyph (none for "
               "00-1F, 7F, 8B-8C, 8E-8F, 92-93, 95-96, 9B, 9D), 211 have ink";
        // From 13 rows to 12 there are two choices, 0-11 and 1-12. The second cuts only a blank
        // row, so the summary must not mention any ink being cut.
        QTest::newRow("8 x 13 loses only its blank top row")
            << "Lat15-Fixed13.psf.gz" << QStringList{} << "ISO-8859-1" << 1
            << "ISO-8859-1, glyphs 8 x 13 cut to rows 1-12, top left, 191 of 256 characters "
               "have a glyph " +
                   allUpper + "189 have ink";
        // A glyph of 14 rows can be cut to 0-11, 1-12 or 2-13. The middle one is picked without
        // being asked for, and the characters that lose ink are listed so that the user can judge
        // the choice.
        QTest::newRow("8 x 14 keeps the 12 rows with the most ink")
            << "Lat15-VGA14.psf.gz" << QStringList{} << "ISO-8859-1" << 1
            << "ISO-8859-1, glyphs 8 x 14 cut to rows 1-12 (ink cut from 24 characters: A6, AF, "
               "B4-B5, C0-C2, C5, C7-CA, CC-CE, D2-D4, D9-DB, DD, E7, FE), top left, 191 of 256 "
               "characters have a glyph " +
                   allUpper + "188 have ink";
        // An empty summary skips the comparison of the message; the status and every pixel are
        // still checked, with the glyph starting at row 0 in place of the automatic row 1.
        QTest::newRow("8 x 14 with the rows chosen")
            << "Lat15-VGA14.psf.gz" << QStringList{"--rows", "0-11"} << "ISO-8859-1" << 0 << "";
        QTest::newRow("8 x 16 with the rows chosen")
            << "Lat15-VGA16.psf.gz" << QStringList{"--rows", "2-13"} << "ISO-8859-1" << 2
            << "ISO-8859-1, glyphs 8 x 16 cut to rows 2-13 (ink cut from 60 characters: 22, 24, "
               "27, 5E, 60, 67, 6A, 70-71, 79, A2-A3, A7, AA, B0, B2-B3, B5, B8-BA, BC-BE, "
               "C0-C5, C7-CF, D1-D6, D9-DD, E2, E5, E7, EA, EE, F4, FB, FD-FF), top left, 191 "
               "of 256 characters have a glyph " +
                   allUpper + "189 have ink";
    }
    void fromPsfInACodePageAndRows()
    {
        QFETCH(QString, font);
        QFETCH(QStringList, options);
        QFETCH(QString, codePage);
        QFETCH(int, firstRow);
        QFETCH(QString, summary);
        const QString fontPath = QStringLiteral(LUMAPORT_CONSOLE_FONTS "/") + font;
        const QString file = path("paged.bmp");
        const Result result = run(QStringList{"from-psf", fontPath, "-o", file} + options);
        QCOMPARE(result.err, QString());
        if (!summary.isEmpty())
            QCOMPARE(result.out, file + ": " + font + ", " + summary + u'\n');
        QCOMPARE(result.status, 0);

        // Stateless makes each call stand alone, so a byte that decodes badly cannot affect the
        // one after it.
        QStringDecoder qt(qPrintable(codePage), QStringDecoder::Flag::Stateless);
        // Which converters exist beyond a few such as Latin-1 depends on how Qt was built, so a
        // missing one is reported as such and not as a wrong picture.
        QVERIFY2(qt.isValid(), "this Qt has no converter for the code page");
        const PsfFont psf = PsfFont::load(fontPath);
        const FontPicture picture = loadFontPicture(file);
        for (int c = 0; c < 256; ++c) {
            const char byte = char(c);
            // The code page table is taken from Qt and not from the tool, so a mistake in the
            // tool's own table cannot hide. Decoding goes one byte at a time, and toUcs4 gives
            // code points where QString holds UTF-16 units.
            const QList<uint> ucs4 = QString(qt(QByteArrayView(&byte, 1))).toUcs4();
            // Without exactly one code point the glyph is -1. The loop below then expects pixel()
            // to give no ink for it, so a character without a glyph must be an empty cell.
            const int glyph = ucs4.size() == 1 ? psf.glyphForUnicode(int(ucs4[0])) : -1;
            // With rows 2-13 kept, firstRow is 2 and y from 0 to 11 reads glyph rows 2 to 13.
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 8; ++x)
                    if (picture.ink(8 * c + x, y) != psf.pixel(glyph, x, y + firstRow))
                        QFAIL(qPrintable(QString("character %1 at %2,%3").arg(c).arg(x).arg(y)));
        }
    }

    void fromPsfRefusals_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        // Fonts of 13 and 14 rows are cut unasked, but at 16 rows the user has to decide. The
        // message proposes the rows that lose the least ink, and nothing is written.
        QTest::newRow("8 x 16 unasked: the rows to choose")
            << "Lat15-VGA16.psf.gz" << QStringList{}
            << "Lat15-VGA16.psf.gz has glyphs of 8 x 16 pixels; a chip character is at most 8 x "
               "12: choose the rows to keep with --rows (rows 0-11 cut the least ink).";
        // Rows 4-14 are 11 rows and fit a cell, so the range passes as an argument. Only the
        // opened font shows that row 14 is past its last row, 13, which is why this is status 3
        // and not 2.
        QTest::newRow("rows past the glyph")
            << "Lat15-VGA14.psf.gz" << QStringList{"--rows", "4-14"}
            << "--rows 4-14: Lat15-VGA14.psf.gz has glyphs of 14 rows (0-13).";
        // The range of 12 rows is fine here; the width of 10 is what cannot fit. The file name
        // gives height before width, the message width before height.
        QTest::newRow("wider than 8, whatever the rows")
            << "Lat15-Terminus18x10.psf.gz" << QStringList{"--rows", "3-14"}
            << "Lat15-Terminus18x10.psf.gz has glyphs of 10 x 18 pixels; a chip character is "
               "at most 8 x 12.";
    }
    void fromPsfRefusals()
    {
        QFETCH(QString, font);
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        // A name used only here, so its absence at the end shows that a refused font leaves no
        // picture behind.
        const QString file = path("refused.bmp");
        const Result result = run(
            QStringList{"from-psf", QStringLiteral(LUMAPORT_CONSOLE_FONTS "/") + font, "-o", file} +
            options);
        QCOMPARE(result.out, QString());
        QCOMPARE(result.err, "lumaport-cli: " + message + u'\n');
        QCOMPARE(result.status, 3);
        QVERIFY(!QFileInfo::exists(file));
    }

    // Scale 0 stands for leaving --scale out, since a real 0 is a usage error. The sizes are
    // written out as numbers so that the layout class is not checked only against itself.
    void previewShowsTheBitsTheChipGets_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<QSize>("size");
        QTest::newRow("default 4x") << 0 << QSize(697, 945);
        QTest::newRow("1x, the smallest") << 1 << QSize(197, 257);
        QTest::newRow("7x") << 7 << QSize(1217, 1649);
    }
    void previewShowsTheBitsTheChipGets()
    {
        QFETCH(int, scale);
        QFETCH(QSize, size);
        // Ink in many colours, ground in others: only red zero is ink.
        const QString file = path("preview.png");
        QStringList args{"preview", kFixtures + "/font_24bit.bmp", "-o", file};
        if (scale > 0)
            args << "--scale" << QString::number(scale);
        const Result result = run(args);
        QCOMPARE(result.err, QString());
        QCOMPARE(result.status, 0);

        QImage image(file, "PNG");
        QCOMPARE(image.size(), size);
        // A fixed pixel format, whatever the PNG was stored as, so that pixel() gives opaque
        // colours to compare with the constants.
        image = image.convertToFormat(QImage::Format_RGB32);
        // The same layout class the tool offers tells the test where each dot should be; the size
        // check that follows ties it to the numbers in the table.
        const FontPreviewLayout layout(scale > 0 ? scale : FontPreviewLayout::kDefaultScale);
        QCOMPARE(layout.imageSize(), size);
        // Codes 00 and FF are the first and the last cell. 25 adds a cell with a blank row, as
        // 0x25 XOR 37 is 0 in row 1.
        for (int c : {0x00, 0x25, 0x41, 0xFF})
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 8; ++x) {
                    // A dot is a square of scale x scale pixels. Checking two opposite corners
                    // catches a square that is shifted or a pixel too small; QRect's right and
                    // bottom edges are inclusive, so bottomRight() is still inside.
                    const QRect dot = layout.dot(c, x, y);
                    const QRgb expected = fixtureInk(c, x, y) ? kPreviewInk : kPreviewPaper;
                    if (image.pixel(dot.topLeft()) != expected ||
                        image.pixel(dot.bottomRight()) != expected)
                        QFAIL(qPrintable(QString("character %1 at %2,%3").arg(c).arg(x).arg(y)));
                }
        // Cells are apart: a grid line between 00 and 01, and between 00 and 10.
        const QRect first = layout.cell(0);
        // Because right() and bottom() are the last pixels inside the cell, adding 1 gives the
        // first pixel outside it, where the grid line must be.
        QCOMPARE(image.pixel(first.right() + 1, first.center().y()), kPreviewGrid);
        QCOMPARE(image.pixel(first.center().x(), first.bottom() + 1), kPreviewGrid);
        // Every code label has its digits drawn.
        for (int i = 0; i < 16; ++i)
            for (const QRect &box : {layout.columnLabel(i), layout.rowLabel(i)}) {
                // Counts pixels of exactly the label colour. One is enough, so this shows that
                // something is drawn in each box, not that it is the right digit.
                int digitPixels = 0;
                for (int y = box.top(); y <= box.bottom(); ++y)
                    for (int x = box.left(); x <= box.right(); ++x)
                        digitPixels += image.pixel(x, y) == kPreviewLabel;
                QVERIFY2(digitPixels > 0, qPrintable(QString::number(i)));
            }
    }

    // The text the chip would show, drawn by the screen's own glyph renderer:
    // white ink on black, every chip pixel a scale x scale square.
    void previewTextIsTheFontsInk_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("scale");
        // As above, 0 means no --scale. With --text the default is 3, not the 4 of the character
        // table.
        QTest::newRow("HELLO 123 at the screen's 3x") << "HELLO 123" << 0;
        // These are the codes E9, FF, 01 and 20. In the fixture a control code and a space have
        // ink like any other character, so neither may be skipped or replaced.
        QTest::newRow("Latin-1 at chip pixels") << QStringLiteral("\u00e9\u00ff\u0001 ") << 1;
        QTest::newRow("16x") << "Wq" << 16;
    }
    void previewTextIsTheFontsInk()
    {
        QFETCH(QString, text);
        QFETCH(int, scale);
        const QString file = path("text.png");
        // The output must be drawn from the fixture's own dots, so every pixel of the picture can
        // be worked out from the text and the pattern.
        QStringList args{"preview", kFixtures + "/font_24bit.bmp", "--text", text, "-o", file};
        if (scale > 0)
            args << "--scale" << QString::number(scale);
        const Result result = run(args);
        QCOMPARE(result.err, QString());
        QCOMPARE(result.out, QString());
        QCOMPARE(result.status, 0);

        const int n = scale > 0 ? scale : 3;
        const QImage image = QImage(file, "PNG").convertToFormat(QImage::Format_RGB32);
        // All characters stand in one line without gaps: "HELLO 123" at 3x is 9 x 24 = 216 wide
        // and 36 high.
        QCOMPARE(image.size(), QSize(8 * n * int(text.size()), 12 * n));
        const QByteArray codes = text.toLatin1();
        for (int py = 0; py < image.height(); ++py)
            for (int px = 0; px < image.width(); ++px) {
                // The cast matters where char is signed: E9 would otherwise become a negative
                // number. At n = 3, px = 100 belongs to character 100 / 24 = 4, the 'O', and to
                // its column 100 / 3 % 8 = 1.
                const int c = std::uint8_t(codes[px / (8 * n)]);
                const QRgb expected =
                    fixtureInk(c, px / n % 8, py / n) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
                if (image.pixel(px, py) != expected)
                    QFAIL(qPrintable(QString("pixel %1,%2").arg(px).arg(py)));
            }
    }
};

// The test gets a QCoreApplication and so needs no display. The commands have to work under the
// same condition: QImage does, but drawing labels with system fonts would need a QGuiApplication.
QTEST_GUILESS_MAIN(TstFontTool)
#include "tst_fonttool.moc"
