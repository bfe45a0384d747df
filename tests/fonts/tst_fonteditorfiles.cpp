// The font editor's files: what it saves, what it says of a file that is no
// font, what a stop signal sets aside, and the rows it keeps of a console
// font taller than a chip character.
#include "EditorHarness.h"
#include "FontRows.h"

#include "chip/FontPicture.h"
#include "chip/FontUpload.h"
#include "chip/PictureError.h"
#include "cli/font/FontTool.h"
#include "fontfile/FontPictureWriter.h"
#include "fontfile/PsfFont.h"
#include "fonts/CharacterName.h"
#include "fonts/FontDocument.h"
#include "fonts/KeptRows.h"
#include "fonts/RowsDialog.h"
#include "program/StopSignals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>

using namespace lumaport;
using namespace lumaport::fonts;
using namespace lumaport::test;

// Drives the font editor window, the font command line tool and the rows dialog against real files
// in temporary folders, and compares what ends up on disk, in messages and on screen with
// independently built expectations. Slots whose names end in _data fill a table, and Qt Test runs
// the slot of the same name once per row, so columns must match in name and type between the two.
// Every case builds its own window, with lambdas or the harness standing in for the dialogs, so
// nothing carries over from one case to the next. Bitmaps are 2048 x 12, which is 256 characters
// side by side, 8 pixels wide and 12 high.
class TstFontEditorFiles : public QObject
{
    Q_OBJECT

private slots:
    // The bytes of a saved font: those the font tools write for the same
    // characters, which font check accepts; the title says what is unsaved.
    void savedFileIsTheFontToolsBytes()
    {
        QTemporaryDir dir;
        EditorHarness editor;
        editor.window->newFont();
        // The stroke runs from the top left pixel to the bottom right one of the character on the
        // grid, which is character 0, as the glyph read back below shows.
        drag(editor.grid(), {pixelCentre(editor.grid(), 0, 0), pixelCentre(editor.grid(), 7, 11)},
             Qt::LeftButton);
        // Together with the stroke this puts ink in the first and the last character, so a shift
        // or a cut at either end of the picture would show in the bytes.
        editor.document().change(QStringLiteral("more"), {{0xFF, glyphFrom(kShape)}});
        QVERIFY(editor.window->windowTitle().contains(QStringLiteral("unsaved")));

        QImage expected(2048, 12, QImage::Format_RGB32);
        expected.fill(Qt::white);
        // Taken from the document, not drawn afresh, so the expected picture follows the editor
        // here. The comparison with literal rows further down is what pins the stroke itself.
        const Glyph diagonal = editor.document().glyph(0);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 8; ++x) {
                // Bit 7 is the leftmost pixel: at x = 0 the shift is 7 and tests 0x80, at x = 7 it
                // is 0 and tests 0x01.
                if ((diagonal[std::size_t(y)] >> (7 - x)) & 1)
                    expected.setPixel(x, y, qRgb(0, 0, 0));
                // Character 255 starts at pixel 8 * 255 = 2040 and so fills the last columns, 2040
                // to 2047.
                if ((glyphFrom(kShape)[std::size_t(y)] >> (7 - x)) & 1)
                    expected.setPixel(8 * 255 + x, y, qRgb(0, 0, 0));
            }
        // One pixel in each of the 12 rows, spread over 8 columns, so some columns hold two rows:
        // 0x40 in rows 1 and 2, for example. Without this check an empty glyph would still match
        // the expected picture made from it.
        QCOMPARE(rowsOf(diagonal),
                 (Rows{0x80, 0x40, 0x40, 0x20, 0x10, 0x10, 0x08, 0x08, 0x04, 0x02, 0x02, 0x01}));
        const QString toolPath = dir.filePath(QStringLiteral("tool.bmp"));
        saveBitmap(expected, toolPath);

        editor.nextSavePath = dir.filePath(QStringLiteral("saved.bmp"));
        editor.action("actionSave")->trigger();
        QFile saved(editor.nextSavePath);
        QFile tool(toolPath);
        QVERIFY(saved.open(QIODevice::ReadOnly) && tool.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        // File header, info header, then 3 bytes a pixel. A row takes 2048 * 3 = 6144 bytes, a
        // multiple of 4, so BMP row padding adds nothing to the sum.
        QCOMPARE(bytes.size(), 14 + 40 + 2048 * 12 * 3);
        QCOMPARE(bytes, tool.readAll());
        // Saving has to clear the mark that the two changes set, and the title takes the name of
        // the file just written.
        QVERIFY(!editor.window->windowTitle().contains(QStringLiteral("unsaved")));
        QCOMPARE(editor.window->windowTitle(), QStringLiteral("saved.bmp - Lumaport-fonts"));
        // It opens again with the same ink.
        QVERIFY(editor.window->openFont(editor.nextSavePath));
        QCOMPARE(editor.document().font(), editor.window->page(0)->document().font());
    }

    // A file that is no font picture is named with what is wrong with it, in
    // the editor and in "font check" alike; the window keeps its own words.
    void badFilesSayTheFileAndTheCause_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("windowWords");
        // Needed only while a sound picture is written and read back. The rows below keep their
        // bytes in memory, so the folder may go when this function returns.
        QTemporaryDir dir;
        QImage white(2048, 12, QImage::Format_RGB32);
        white.fill(Qt::white);
        saveBitmap(white, dir.filePath(QStringLiteral("white.bmp")));
        QFile file(dir.filePath(QStringLiteral("white.bmp")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray good = file.readAll(); // 14 + 40 + 2048 * 12 * 3 bytes
        QCOMPARE(good.size(), 73782);
        const QString wide = "File unproper format.\nHorizontal size should be 2048.";
        // Row names tell the failure a row guards against, not the result it expects.
        QTest::newRow("empty file said to be of the wrong width")
            << QByteArray() << "the file is empty." << wide;
        // The two truncated header rows stop on either side of the 14-byte file header: 10 bytes
        // end inside it, while 30 bytes are past it but short of the 54 bytes that both headers
        // take.
        QTest::newRow("truncated file header said to be a read error")
            << good.left(10) << "the file ends after 10 of 14 bytes."
            << "Stream read error.";
        QTest::newRow("truncated info header said to be a read error")
            << good.left(30) << "the file ends after 30 of 54 bytes."
            << "Stream read error.";
        // Both headers are whole here, so the expected length is that of the full picture, 73782
        // bytes, and not of the headers.
        QTest::newRow("truncated pixels said to be a read error")
            << good.left(60000) << "the file ends after 60000 of 73782 bytes."
            << "Stream read error.";
        // Six bytes are fewer than a file header, yet the cause must be the wrong start and not
        // the length. The window's words differ from those of the next row, whose 21 bytes are
        // enough for a header.
        QTest::newRow("short text named .bmp said to be a read error")
            << QByteArray("hello\n") << "not a BMP picture (it starts with \"hello\\n\")."
            << "Stream read error.";
        // The cause quotes only the first 8 bytes, which is why the text breaks off at "not a pi".
        QTest::newRow("text named .bmp said to be no valid bitmap")
            << QByteArray("not a picture at all\n")
            << "not a BMP picture (it starts with \"not a pi\")."
            << "Bitmap image is not valid.";
        // The first 8 bytes are the PNG signature. Those that do not print must appear as escapes
        // in the message, not raw.
        QTest::newRow("PNG named .bmp said to be no valid bitmap")
            << QByteArray::fromHex("89504e470d0a1a0a0000000d49484452")
            << "not a BMP picture (it starts with \"\\x89PNG\\r\\n\\x1A\\n\")."
            << "Bitmap image is not valid.";
    }
    // Puts the same bytes through three readers: the editor, which must open no tab and give
    // exactly one message; the font tool, which must give the same cause on its error stream; and
    // the picture loader, for the window's shorter words.
    void badFilesSayTheFileAndTheCause()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, cause);
        QFETCH(QString, windowWords);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("font.bmp"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        // Closing flushes what QFile still buffers; the readers below open the path on their own
        // and could otherwise find the file short.
        file.close();

        EditorHarness editor;
        QVERIFY(!editor.window->openFont(path));
        QCOMPARE(editor.window->fontCount(), 0);
        QCOMPARE(editor.messages.texts(),
                 std::vector<std::string>{(path + ": " + cause).toStdString()});

        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        // A bad file ends the check with status 3, and the cause goes to the error stream alone:
        // the output stream stays empty.
        QCOMPARE(runFontTool({QStringLiteral("check"), path}, outStream, errStream), 3);
        QCOMPARE(err, "lumaport-cli: " + path + ": " + cause + u'\n');
        QCOMPARE(out, QString());

        // The window's words, as its font buttons show them.
        QString shown;
        // The words can come in two ways: the picture loads and its size is complained of, or
        // loading throws and the error text gets a full stop added. Either way the result must
        // equal the row's words.
        try {
            shown = QString::fromStdString(fontPictureSizeComplaint(loadFontPicture(path)));
        } catch (const PictureError &error) {
            shown = QString::fromStdString(error.what()) + u'.';
        }
        QCOMPARE(shown, windowWords);
    }

    // A stop signal ends the run without a question, the unsaved changes set
    // aside and said where, whatever was open.
    void aStopSignalSetsUnsavedFontsAside_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("duringQuestion");
        QTest::addColumn<QString>("aside"); // under "beside/" or "data/"; "" for none
        QTest::newRow("picture's changes lost")
            << "picture" << true << false << "beside/font.unsaved.bmp";
        // The name font.unsaved.bmp is already taken in this row, so the new file must get the
        // number 2 and leave the older one alone.
        QTest::newRow("earlier font set aside replaced")
            << "picture, set aside before" << true << false << "beside/font.unsaved-2.bmp";
        // An untitled font has no file to lie beside, so it goes to the folder passed as
        // asideFolder.
        QTest::newRow("untitled font's changes lost")
            << "untitled" << true << false << "data/Untitled.unsaved.bmp";
        QTest::newRow("unchanged font set aside") << "picture" << false << false << "";
        QTest::newRow("signal during the close question waits for an answer")
            << "picture" << true << true << "beside/font.unsaved.bmp";
    }
    // Opens or makes a font, changes it if the row says so, raises SIGTERM either from the idle
    // window or from inside the close question, then looks at the files, the terminal line and the
    // questions asked.
    void aStopSignalSetsUnsavedFontsAside()
    {
        QFETCH(QString, font);
        QFETCH(bool, changed);
        QFETCH(bool, duringQuestion);
        QFETCH(QString, aside);
        QTemporaryDir dir;
        // Only "beside" is made here. "data" is left out on purpose, since the case with nothing
        // to set aside checks that it does not exist afterwards.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("beside")));
        const QString data = dir.filePath(QStringLiteral("data"));
        const QString picture = dir.filePath(QStringLiteral("beside/font.bmp"));
        QImage white(2048, 12, QImage::Format_RGB32);
        white.fill(Qt::white);
        saveBitmap(white, picture);
        const QString earlier = dir.filePath(QStringLiteral("beside/font.unsaved.bmp"));
        if (font.contains(QStringLiteral("set aside before")))
            saveBitmap(white, earlier);

        QStringList told;
        MessageRecorder messages;
        bool asked = false;
        bool endedWhileAsked = false;
        // The close question needs the window that is still being built with it, so it goes
        // through this pointer, which is set right after construction and before anything can
        // close the window.
        FontEditorWindow *asking = nullptr;
        FontEditorWindow window(EditorSetup{
            .session = SessionSetup{.messages = &messages,
                                    .program = "lumaport-fonts",
                                    .title = "Lumaport-fonts"},
            .dialogs = {.openFile = [](const QString &, const QString &) { return QString(); },
                        .saveFile = [](const QString &) { return QString(); },
                        .askClose =
                            [&](const QString &) {
                                asked = true;
                                // The signal comes while the operator thinks.
                                StopSignals::raiseForTest(SIGTERM);
                                // Waiting runs the event loop, so the signal can be handled while
                                // the question is still open. If the window does not start to end
                                // in time this gives false, and the check after close() fails.
                                endedWhileAsked = QTest::qWaitFor([&] { return asking->ending(); });
                                return CloseAnswer::Cancel;
                            },
                        .chooseImport = [](int, int) { return std::optional<ImportChoice>(); }},
            .asideFolder = data,
            .tellTerminal = [&](const QString &line) { told << line; }});
        asking = &window;
        StopSignals stopSignals(StopSignals::Set::EndOfWindowSession);
        // Must be connected before a signal is raised, or the request would not reach the window.
        connect(&stopSignals, &StopSignals::stopRequested, &window, &FontEditorWindow::endBySignal);
        if (font == QStringLiteral("untitled"))
            window.newFont();
        else
            QVERIFY(window.openFont(picture));
        window.show();
        if (changed)
            window.currentPage()->document().change(QStringLiteral("draw"),
                                                    {{0x41, glyphFrom(kShape)}});
        if (duringQuestion) {
            window.close(); // asked, and the answer comes too late
            QVERIFY(asked && endedWhileAsked);
        } else {
            StopSignals::raiseForTest(SIGTERM);
        }
        // The ending need not be done when raiseForTest returns, so both checks keep running
        // events until they hold or time out.
        QTRY_VERIFY(window.ending());
        QTRY_VERIFY(!window.isVisible());
        // A question is asked only when the test itself closes the window; the signal must not
        // raise one, nor any message.
        QCOMPARE(asked, duringQuestion);
        QVERIFY(messages.messages.empty());

        // The file itself is as it was.
        QCOMPARE(loadFont(picture)->font, ChipFont::fromPicture(FontPicture::fromImage(white)));
        // With nothing unsaved, ending must leave no trace: no line in the terminal, no file
        // beside the font, and no data folder.
        if (aside.isEmpty()) {
            QCOMPARE(told, QStringList());
            QVERIFY(!QFileInfo::exists(earlier));
            QVERIFY(!QFileInfo::exists(data));
            return;
        }
        const QString path = dir.filePath(aside);
        const QString name = font == QStringLiteral("untitled") ? "Untitled" : "font.bmp";
        QCOMPARE(told,
                 QStringList{"lumaport-fonts: the unsaved changes to " + name + " are in " + path});
        // The file set aside is a whole font that loads again, with the changed character 0x41 in
        // it.
        QCOMPARE(rowsOf(glyphOf(loadFont(path)->font, 0x41)), kShape);
        // The older file was written all white, so its twelve rows must still read as zero; ink
        // there would mean it had been overwritten.
        if (font.contains(QStringLiteral("set aside before")))
            QCOMPARE(rowsOf(glyphOf(loadFont(earlier)->font, 0x41)), Rows(12, 0));
    }

    // A console font taller than a chip character opens with the rows the
    // command line gives, or those the operator chooses; the question
    // offers the rows that cut the least ink.
    void consoleFontRowsChosen_data()
    {
        QTest::addColumn<QString>("font");
        // Every range in this table spans 12 rows, both ends included, which is why only the first
        // row is given: 2 stands for rows 2-13.
        QTest::addColumn<int>("givenFirst");  // --rows FIRST-(FIRST+11); -1: none
        QTest::addColumn<int>("answerFirst"); // the operator's; -1: Cancel
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("keptFirst"); // -1: no tab opens
        QTest::addColumn<QString>("message");
        const QString fixed16 = "Lat15-Fixed16.psf.gz";
        QTest::newRow("16-row font refused") << fixed16 << -1 << 2 << true << 2 << "";
        QTest::newRow("16-row font opened though cancelled")
            << fixed16 << -1 << -1 << true << -1 << "";
        // The operator's answer differs from the rows given, so a window that asked anyway would
        // keep row 0 first and not 3.
        QTest::newRow("--rows not taken") << fixed16 << 3 << 0 << false << 3 << "";
        // Rows 8-19 run past the last row, 15. That must be refused with a message, with neither a
        // question nor a tab.
        QTest::newRow("--rows beyond the glyphs not told")
            << fixed16 << 8 << 0 << false << -1
            << "--rows 8-19: Lat15-Fixed16.psf.gz has glyphs of 16 rows (0-15)";
        QTest::newRow("14-row font's rows not asked")
            << "Lat15-Terminus14.psf.gz" << -1 << 1 << true << 1 << "";
        // Twelve rows fit a chip character exactly, so there is nothing to choose and row 0 comes
        // first.
        QTest::newRow("12-row font asked for nothing")
            << "Lat15-Terminus12x6.psf.gz" << -1 << 0 << false << 0 << "";
    }
    void consoleFontRowsChosen()
    {
        QFETCH(QString, font);
        QFETCH(int, givenFirst);
        QFETCH(int, answerFirst);
        QFETCH(bool, asked);
        QFETCH(int, keptFirst);
        QFETCH(QString, message);
        const QString path = QStringLiteral(LUMAPORT_CONSOLE_FONTS "/") + font;
        const PsfFont psf = PsfFont::load(path);
        QList<RowsQuestion> questions; // the font as it was asked about
        // The question holds only a pointer to the font, so the height is read while the question
        // is being asked and not through the stored copy later.
        QList<int> heights;
        EditorHarness editor;
        // The seam is the window's own: set it as the harness does the others.
        editor.window = std::make_unique<FontEditorWindow>(EditorSetup{
            .session = SessionSetup{.messages = &editor.messages,
                                    .program = "lumaport-fonts",
                                    .title = "Lumaport-fonts"},
            .dialogs = {.openFile = [](const QString &, const QString &) { return QString(); },
                        .saveFile = [](const QString &) { return QString(); },
                        .askClose = [](const QString &) { return CloseAnswer::Discard; },
                        .chooseImport = [](int, int) { return std::optional<ImportChoice>(); },
                        .chooseRows =
                            [&](const RowsQuestion &question) {
                                questions << question;
                                heights << question.font->height();
                                // An empty optional stands for Cancel; otherwise the answer is the
                                // first and last row, both kept.
                                return answerFirst < 0 ? std::optional<std::pair<int, int>>()
                                                       : std::pair{answerFirst, answerFirst + 11};
                            }}});
        const std::optional<std::pair<int, int>> given =
            givenFirst < 0 ? std::optional<std::pair<int, int>>()
                           : std::pair{givenFirst, givenFirst + 11};
        QCOMPARE(editor.window->openFont(path, given), keptFirst >= 0);
        QCOMPARE(questions.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(questions[0].name, font);
            QCOMPARE(heights[0], psf.height());
            // The suggestion is checked apart from the answer, since the operator may choose other
            // rows than those offered.
            QCOMPARE(questions[0].suggestedFirst, psfRowsLeastCut(psf, nullptr));
        }
        QCOMPARE(editor.messages.texts(),
                 message.isEmpty() ? std::vector<std::string>()
                                   : std::vector<std::string>{message.toStdString() + "."});
        QCOMPARE(editor.window->fontCount(), keptFirst >= 0 ? 1 : 0);
        if (keptFirst < 0)
            return;
        // Row y of each character is row keptFirst + y of its glyph.
        const Glyph shown = editor.document().glyph('g');
        const int glyph = psf.glyphForLatin1('g');
        for (int y = 0; y < 12 && keptFirst + y < psf.height(); ++y) {
            int row = 0;
            // Packs the glyph's row as the chip character has it, leftmost pixel in bit 7. A font
            // less than 8 pixels wide leaves the low bits zero: with a width of 6 the last pixel
            // is 0x80 >> 5 = 0x04.
            for (int x = 0; x < psf.width(); ++x)
                row |= psf.pixel(glyph, x, keptFirst + y) ? 0x80 >> x : 0;
            QCOMPARE(int(shown[std::size_t(y)]), row);
        }
    }

    // The question shows every character whole, the rows to be cut in red,
    // and says which characters lose ink.
    void rowsDialogShowsTheRowsCut()
    {
        const PsfFont psf =
            PsfFont::load(QStringLiteral(LUMAPORT_CONSOLE_FONTS "/Lat15-Fixed16.psf.gz"));
        const RowsQuestion question{.name = QStringLiteral("Lat15-Fixed16.psf.gz"),
                                    .font = &psf,
                                    .codePage = nullptr,
                                    .suggestedFirst = psfRowsLeastCut(psf, nullptr)};
        RowsDialog dialog(question);
        // Before anything is chosen the dialog must stand on the suggested rows.
        QCOMPARE(dialog.rows(), (std::pair{question.suggestedFirst, question.suggestedFirst + 11}));
        const KeptRowsColours colours;
        // The two ends of a 16-row font: from 0 the rows 12-15 are cut, from 4 the rows 0-3.
        for (const int first : {0, 4}) {
            dialog.setFirstRow(first);
            QCOMPARE(dialog.rows(), (std::pair{first, first + 11}));
            const QImage shown = dialog.shownPicture();
            // The ground of 'A' at each glyph row: red where it is cut.
            const QPoint at = keptRowsGlyphAt(psf, 'A');
            for (int y = 0; y < psf.height(); ++y) {
                const bool kept = y >= first && y <= first + 11;
                bool ground = false;
                for (int x = 0; x < psf.width(); ++x) {
                    const QColor pixel =
                        shown.pixelColor(at + QPoint(x, y) * KeptRowsPicture::kScale);
                    // Each glyph pixel is kScale screen pixels wide and high, and its top left one
                    // is sampled. Inked pixels have another colour than the ground, so one ground
                    // pixel in a row is enough to tell whether it is shown as kept or cut.
                    ground = ground || pixel == (kept ? colours.keptGround : colours.cutGround);
                }
                QVERIFY2(ground, qPrintable(QStringLiteral("row %1 of 'A', rows %2-%3 kept")
                                                .arg(y)
                                                .arg(first)
                                                .arg(first + 11)));
            }
            QVERIFY2(dialog.summary().startsWith(
                         QStringLiteral("Rows %1-%2 kept; ").arg(first).arg(first + 11)),
                     qPrintable(dialog.summary()));
        }
        // Rows 4-15 cut the tops of the accented capitals.
        QVERIFY2(dialog.summary().contains(QStringLiteral("C0-")), qPrintable(dialog.summary()));
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstFontEditorFiles)
#include "tst_fonteditorfiles.moc"
