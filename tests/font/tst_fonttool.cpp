// The font commands as lumaport-cli runs them: check, preview, template and
// from-psf, their output files read back the way an upload reads them, their
// messages and exit statuses.
#include "cli/font/FontCheck.h"
#include "cli/font/FontPreview.h"
#include "cli/font/FontTemplate.h"
#include "cli/font/FontTool.h"
#include "cli/font/PsfFont.h"

#include "chip/FontPicture.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace lumaport;

namespace {

// Runs the font commands inside the test process and compares their status, text and pictures with
// known answers. run() passes arguments to runFontTool and hands back what it returned and wrote.
// initTestCase first writes the broken pictures into a temporary directory that later tests share;
// Qt Test then calls a test once per row of its _data function. The tests keep four statuses
// apart: 0 for success, 1 for an output that cannot be written, 2 for a usage error and 3 for a
// refused input. Expected ink comes from fixtureInk() or from the console font, not from the
// picture under test.
const QString kFixtures = QStringLiteral(LUMAPORT_FONT_FIXTURES);
const QString kConsoleFont = QStringLiteral(LUMAPORT_CONSOLE_FONTS "/Lat15-Terminus12x6.psf.gz");

// The ink every fixture carries: character c of row y holds (c XOR 37y) & 0xFF.
bool fixtureInk(int c, int x, int y)
{
    // Bit 7 is the leftmost column. For c = 0x41 and y = 1 the byte is 0x41 XOR 0x25 = 0x64, so
    // columns 1, 2 and 5 have ink. Row 0 holds the code itself, which leaves that row blank for
    // character 00.
    return (((c ^ (37 * y)) & 0xFF) >> (7 - x)) & 1;
}

struct Result
{
    // Starts at a value that no test expects, so only a status returned by runFontTool can match.
    int status = -1;
    QString out;
    QString err;
};

// The streams write straight into the strings of result, so result is declared before them and
// outlives them.
Result run(const QStringList &args)
{
    Result result;
    QTextStream out(&result.out);
    QTextStream err(&result.err);
    result.status = runFontTool(args, out, err);
    return result;
}

} // namespace

class TstFontTool : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Builds the name only and creates nothing, so a test may also use it for a file that must be
    // missing.
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // Qt Test runs this before the other slots, and a failure here keeps them from running at all.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // One column too few at the right height; the low picture below is one row too few at the
        // right width. With a single fault in each, the message expected for it can only come from
        // that fault.
        QImage narrow(2047, 12, QImage::Format_RGB32);
        narrow.fill(Qt::white);
        QVERIFY(narrow.save(path("narrow.bmp"), "BMP"));
        QImage low(2048, 11, QImage::Format_RGB32);
        low.fill(Qt::white);
        QVERIFY(low.save(path("low.bmp"), "BMP"));
        // Same 11-row picture under another extension. The PNG row expects the message about the
        // extension and not the one about the height, which pins the order of the two checks.
        QVERIFY(low.save(path("font.png"), "PNG"));
        // The extension is an accepted one and only the content is wrong, so the refusal has to
        // come from reading the file.
        QFile text(path("text.bmp"));
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not a picture\n") > 0);
        text.close();
        // The from-psf tests compare with this exact font, down to its glyph counts, so its
        // absence is a failure with instructions and not a silent skip.
        if (!QFileInfo::exists(kConsoleFont))
            QFAIL(qPrintable(kConsoleFont + " is missing: install console-setup-linux "
                                            "(scripts/test.sh does)"));
    }

    // The rows differ in how the bitmap is stored: palette, compression, bit fields and header
    // kind. Size and ink count are the same for all four, so the test fixes them and a row gives
    // only the format text.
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
        // All 256 characters have ink because the fixture's row bytes differ from row to row: a
        // character can be blank in one row but not in the next. Character 00 is blank in row 0
        // and holds 0x25 in row 1.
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
        QTest::newRow("not a bitmap") << path("text.bmp") << "Bitmap image is not valid.";
        QTest::newRow("PNG") << path("font.png") << "Unknown picture file extension (.png).";
        // With the system's reason, which the window does not show.
        QTest::newRow("missing") << path("missing.bmp")
                                 << "Cannot open file " + path("missing.bmp") +
                                        ": No such file or directory";
        // Created here so that it exists before the test reads the row. The name ends in .bmp so
        // that the extension is not what gets it refused.
        QDir().mkpath(path("folder.bmp"));
        QTest::newRow("a directory")
            << path("folder.bmp") << "Cannot open file " + path("folder.bmp") + ": Is a directory";
    }
    void checkRefusesWithTheWindowsMessage()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        // Both commands must refuse a picture in the same words. Preview also needs -o, since
        // without it the result would be a usage error with status 2 and the picture's fault would
        // go untested.
        for (const char *command : {"check", "preview"}) {
            QStringList args{command, file};
            if (QLatin1String(command) == QLatin1String("preview"))
                args << "-o" << path("refused.png");
            const Result result = run(args);
            QCOMPARE(result.out, QString());
            // The program, the file, then the window's message on one line.
            QCOMPARE(result.err, "lumaport-cli: " + file + ": " + message + u'\n');
            QCOMPARE(result.status, 3);
        }
        // A refused picture must leave no output behind. The directory is shared by all rows, so a
        // file left by an earlier row would fail here too.
        QVERIFY(!QFileInfo::exists(path("refused.png")));
    }

    // Every mistake names the command, the offending word on the first line
    // and where to read more, and exits 2, as all of lumaport-cli does.
    void usageErrors_data()
    {
        // The word is what the first line of the message must contain. The files named in the rows
        // are not made by this test, yet status 2 is expected and not 3, so arguments are judged
        // before a font is read.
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
        // 0 and 17 lie just outside the accepted range; the preview tests below run with both
        // ends, 1 and 16.
        QTest::newRow("scale 0") << QStringList{"preview", "a.bmp", "-o", "a.png", "--scale", "0"}
                                 << "--scale '0'";
        QTest::newRow("scale 17") << QStringList{"preview", "a.bmp", "-o", "a.png", "--scale", "17"}
                                  << "--scale '17'";
        QTest::newRow("scale not a number")
            << QStringList{"preview", "a.bmp", "-o", "a.png", "--scale", "big"} << "--scale 'big'";
        // Writing the preview there would replace the font it was made from.
        QTest::newRow("preview over its own font")
            << QStringList{"preview", "a.bmp", "-o", "a.bmp"} << "'a.bmp'";
        QTest::newRow("empty --text")
            << QStringList{"preview", "a.bmp", "-o", "a.png", "--text", ""} << "--text";
        // The digit and the space fit Latin-1, so the message must single out the one character
        // that does not.
        QTest::newRow("--text beyond Latin-1")
            << QStringList{"preview", "a.bmp", "-o", "a.png", "--text", QStringLiteral("3 \u20ac")}
            << QStringLiteral("'\u20ac'");
        // One character over the limit, which is 256.
        QTest::newRow("--text longer than 256")
            << QStringList{"preview", "a.bmp", "-o", "a.png", "--text", QString(257, u'A')}
            << "--text";
        QTest::newRow("template without -o") << QStringList{"template"} << "-o OUT.bmp";
        // The name needs an extension that an upload accepts, or the finished font could not be
        // sent.
        QTest::newRow("template that no upload would read")
            << QStringList{"template", "-o", "blank.png"} << "'blank.png'";
        QTest::newRow("from-psf without a font")
            << QStringList{"from-psf", "-o", "a.bmp"} << "FONT";
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, word);
        const Result result = run(args);
        QCOMPARE(result.out, QString());
        // The text after the last line end counts as a fourth, empty piece. The size is compared
        // before lines is indexed, because a failed QCOMPARE leaves the function and so keeps the
        // indexes below in range.
        const QStringList lines = result.err.split(u'\n');
        QCOMPARE(lines.size(), 4); // three lines, each ended
        QVERIFY2(lines[0].startsWith("lumaport-cli font") && lines[0].contains(word),
                 qPrintable(result.err));
        QVERIFY(lines[1].startsWith("Usage: lumaport-cli font"));
        // Only the start and the end are fixed, which leaves room for a command's name between
        // them.
        QVERIFY2(lines[2].startsWith("Try 'lumaport-cli font") &&
                     lines[2].endsWith(" --help' for more information."),
                 qPrintable(lines[2]));
        QCOMPARE(result.status, 2);
    }

    void helpForEachCommand_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("usage");
        // Has no line end, unlike the other rows, so text may follow COMMAND on that line. In the
        // others the line end makes the whole usage line part of the comparison.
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
            << "Usage: lumaport-cli font from-psf FONT -o OUT.bmp [--center]\n";
    }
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
        // This directory is never created. The inputs in the rows are good ones, so writing the
        // output is the step that fails.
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
        // Character c starts at column 8 * c, so 8 + 7 is the last column of cell 01 and 16 the
        // first of cell 02. QImage::pixel returns opaque alpha in the top byte, which is why
        // 0xFF000000 is added to the template colours.
        QCOMPARE(image.pixel(0, 0), 0xFF000000u | kTemplateGroupStart);   // cell 00
        QCOMPARE(image.pixel(8 + 7, 11), 0xFF000000u | kTemplateOddCell); // cell 01
        QCOMPARE(image.pixel(16, 5), 0xFF000000u | kTemplateGround);      // cell 02
        QCOMPARE(image.pixel(8 * 0xF0, 0), 0xFF000000u | kTemplateGroupStart);

        const FontPicture picture = loadFontPicture(file.toStdString());
        QCOMPARE(picture.width(), 2048);
        QCOMPARE(picture.height(), 12);
        // The guide colours must not count as ink, or an untouched cell would be sent to the chip
        // as a filled one.
        QCOMPARE(inkCharacterCount(picture), 0);
        QCOMPARE(run({"check", file}).out,
                 file + ": 2048 x 12, BMP, 24 bits a pixel, 0 of 256 characters have ink\n");
    }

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
        // Characters 00-1F are 32 codes and 7F-9F are 33, so 256 - 65 = 191 have a glyph. Two of
        // those glyphs are blank, which leaves 189 with ink.
        QCOMPARE(result.out, file + ": Lat15-Terminus12x6.psf.gz, glyphs 6 x 12 " +
                                 (centred ? "centred" : "top left") +
                                 ", 191 of 256 characters have a glyph (none for 00-1F, "
                                 "7F-9F), 189 have ink\n");
        QCOMPARE(result.status, 0);

        // What an upload would send is the console font's glyphs, nothing else.
        const PsfFont font = PsfFont::load(kConsoleFont);
        const FontPicture picture = loadFontPicture(file.toStdString());
        // A glyph 6 wide in a cell 8 wide has 2 columns to spare, so centring moves it right by 1.
        const int left = centred ? 1 : 0;
        // Goes over all 8 columns of the cell, so font.pixel is also asked about columns outside
        // the 6-wide glyph: -1 and 6 when centred, 6 and 7 when not. Those, and the characters
        // without a glyph, must come out blank in the picture as well.
        for (int c = 0; c < 256; ++c)
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 8; ++x)
                    if (picture.ink(8 * c + x, y) !=
                        font.pixel(font.glyphForLatin1(c), x - left, y))
                        QFAIL(qPrintable(QString("character %1 at %2,%3").arg(c).arg(x).arg(y)));
        QVERIFY(run({"check", file}).out.endsWith(", 189 of 256 characters have ink\n"));
    }

    void previewShowsTheBitsTheChipGets_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<QSize>("size");
        // Scale 0 means that no --scale is passed, so this row tests the default.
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
        image = image.convertToFormat(QImage::Format_RGB32);
        // Gives the places of dots, cells and labels used below. Its size is compared with the
        // row's literal size, so the layout is not only checked against itself.
        const FontPreviewLayout layout(scale > 0 ? scale : FontPreviewLayout::kDefaultScale);
        QCOMPARE(layout.imageSize(), size);
        // Chosen for the blank and full rows of the fixture: 00 is blank in row 0, FF is full
        // there, and 25 is blank in row 1, where 37 is 0x25.
        for (int c : {0x00, 0x25, 0x41, 0xFF})
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 8; ++x) {
                    const QRect dot = layout.dot(c, x, y);
                    const QRgb expected = fixtureInk(c, x, y) ? kPreviewInk : kPreviewPaper;
                    // Testing two opposite corners shows that the dot fills its square; a dot
                    // drawn too small or shifted would miss one of them.
                    if (image.pixel(dot.topLeft()) != expected ||
                        image.pixel(dot.bottomRight()) != expected)
                        QFAIL(qPrintable(QString("character %1 at %2,%3").arg(c).arg(x).arg(y)));
                }
        // Cells are apart: a grid line between 00 and 01, and between 00 and 10.
        const QRect first = layout.cell(0);
        // QRect::right() is the last column inside the cell, so one more is the first column past
        // it. bottom() works the same way.
        QCOMPARE(image.pixel(first.right() + 1, first.center().y()), kPreviewGrid);
        QCOMPARE(image.pixel(first.center().x(), first.bottom() + 1), kPreviewGrid);
        // Every code label has its digits drawn.
        for (int i = 0; i < 16; ++i)
            for (const QRect &box : {layout.columnLabel(i), layout.rowLabel(i)}) {
                // Counts pixels in the label colour, so it proves that something is drawn in the
                // box, not that the digits are the right ones.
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
        // Scale 0 again means no --scale, but with --text the default is 3 and not the chart's 4.
        // Nine characters then give a picture 216 x 36.
        QTest::newRow("HELLO 123 at the screen's 3x") << "HELLO 123" << 0;
        QTest::newRow("Latin-1 at chip pixels") << QStringLiteral("\u00e9\u00ff\u0001 ") << 1;
        QTest::newRow("16x") << "Wq" << 16;
    }
    void previewTextIsTheFontsInk()
    {
        QFETCH(QString, text);
        QFETCH(int, scale);
        const QString file = path("text.png");
        QStringList args{"preview", kFixtures + "/font_24bit.bmp", "--text", text, "-o", file};
        if (scale > 0)
            args << "--scale" << QString::number(scale);
        const Result result = run(args);
        QCOMPARE(result.err, QString());
        QCOMPARE(result.out, QString());
        QCOMPARE(result.status, 0);

        const int n = scale > 0 ? scale : 3;
        const QImage image = QImage(file, "PNG").convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.size(), QSize(8 * n * int(text.size()), 12 * n));
        const QByteArray codes = text.toLatin1();
        for (int py = 0; py < image.height(); ++py)
            for (int px = 0; px < image.width(); ++px) {
                // Undoes the scaling one pixel at a time. At scale 3, px = 30 falls in character
                // 30 / 24 = 1, and in its column 30 / 3 % 8 = 2. The cast turns codes above 7F,
                // such as E9, into 0 to 255 where char is signed.
                const int c = std::uint8_t(codes[px / (8 * n)]);
                const QRgb expected =
                    fixtureInk(c, px / n % 8, py / n) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
                if (image.pixel(px, py) != expected)
                    QFAIL(qPrintable(QString("pixel %1,%2").arg(px).arg(py)));
            }
    }
};

// Starts no GUI application, so the font commands have to draw their pictures and labels without
// one.
QTEST_GUILESS_MAIN(TstFontTool)
#include "tst_fonttool.moc"
