// The font editor driven by mouse and keyboard: drawing on the grid, moving
// through the overview, the character commands, copy and paste across
// fonts, the history, the marks, the preview, saving and closing.
#include "EditorHarness.h"

#include "chip/FontPicture.h"
#include "chip/FontUpload.h"
#include "chip/PictureError.h"
#include "cli/font/FontTool.h"
#include "fontfile/FontPictureWriter.h"
#include "fontfile/PsfFont.h"
#include "fonts/CharacterName.h"
#include "fonts/ChipPreview.h"
#include "fonts/FontDocument.h"
#include "fonts/FontsCommandLine.h"
#include "fonts/KeptRows.h"
#include "fonts/RowsDialog.h"
#include "program/StopSignals.h"

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUndoStack>

#include <csignal>

using namespace lumaport;
using namespace lumaport::fonts;
using namespace lumaport::test;

namespace {

using Rows = QList<int>; // a glyph's twelve rows, as numbers

Rows rowsOf(const Glyph &glyph)
{
    Rows rows;
    for (const auto row : glyph)
        rows << row;
    return rows;
}

Glyph glyphFrom(const Rows &rows)
{
    Glyph glyph{};
    for (qsizetype i = 0; i < rows.size() && i < 12; ++i)
        glyph[std::size_t(i)] = std::uint8_t(rows[i]);
    return glyph;
}

// An 'A'-ish glyph with ink in every column and several rows.
const Rows kShape{0x18, 0x24, 0x42, 0x81, 0xFF, 0x81, 0x81, 0x00, 0x00, 0x00, 0x01, 0x80};

} // namespace

class TstFontEditor : public QObject
{
    Q_OBJECT

private slots:
    void drawingOnTheGrid_data()
    {
        QTest::addColumn<QList<QPoint>>("path"); // chip pixels; the first is the press
        QTest::addColumn<bool>("right");
        QTest::addColumn<Rows>("start");
        QTest::addColumn<Rows>("expected");
        const Rows blank(12, 0);
        const Rows full(12, 0xFF);
        QTest::newRow("left click does not set ink") << QList<QPoint>{{2, 3}} << false << blank
                                                     << Rows{0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("right click does not clear")
            << QList<QPoint>{{7, 11}} << true << full
            << Rows{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
        QTest::newRow("a fast drag leaves gaps")
            << QList<QPoint>{{0, 0}, {7, 0}, {7, 2}} << false << blank
            << Rows{0xFF, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("a right drag does not erase along its way")
            << QList<QPoint>{{0, 5}, {3, 5}, {3, 6}} << true << full
            << Rows{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    }
    void drawingOnTheGrid()
    {
        QFETCH(QList<QPoint>, path);
        QFETCH(bool, right);
        QFETCH(Rows, start);
        QFETCH(Rows, expected);
        EditorHarness editor;
        editor.window->newFont();
        editor.overview().setCurrent('A');
        editor.document().change(QStringLiteral("start"), {{'A', glyphFrom(start)}});
        const int stepsBefore = editor.document().undoStack().count();
        QList<QPoint> points;
        for (const QPoint &pixel : path)
            points << pixelCentre(editor.grid(), pixel.x(), pixel.y());
        drag(editor.grid(), points, right ? Qt::RightButton : Qt::LeftButton);
        QCOMPARE(rowsOf(editor.document().glyph('A')), expected);
        // The whole stroke is one step of the history, and undoing it brings
        // the character back.
        QCOMPARE(editor.document().undoStack().count(), stepsBefore + 1);
        editor.action("actionUndo")->trigger();
        QCOMPARE(rowsOf(editor.document().glyph('A')), start);
        editor.action("actionRedo")->trigger();
        QCOMPARE(rowsOf(editor.document().glyph('A')), expected);
    }

    void characterCommandsOnASelection_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<Rows>("expected"); // of kShape
        QTest::newRow("clear leaves ink") << "actionClear" << Rows(12, 0);
        QTest::newRow("invert misses bits")
            << "actionInvert"
            << Rows{0xE7, 0xDB, 0xBD, 0x7E, 0x00, 0x7E, 0x7E, 0xFF, 0xFF, 0xFF, 0xFE, 0x7F};
        QTest::newRow("shift left keeps the leftmost column")
            << "actionShiftLeft"
            << Rows{0x30, 0x48, 0x84, 0x02, 0xFE, 0x02, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00};
        QTest::newRow("shift right keeps the rightmost column")
            << "actionShiftRight"
            << Rows{0x0C, 0x12, 0x21, 0x40, 0x7F, 0x40, 0x40, 0x00, 0x00, 0x00, 0x00, 0x40};
        QTest::newRow("shift up keeps the top row")
            << "actionShiftUp"
            << Rows{0x24, 0x42, 0x81, 0xFF, 0x81, 0x81, 0x00, 0x00, 0x00, 0x01, 0x80, 0x00};
        QTest::newRow("shift down keeps the bottom row")
            << "actionShiftDown"
            << Rows{0x00, 0x18, 0x24, 0x42, 0x81, 0xFF, 0x81, 0x81, 0x00, 0x00, 0x00, 0x01};
        QTest::newRow("flip horizontally mirrors wrongly")
            << "actionFlipHorizontal"
            << Rows{0x18, 0x24, 0x42, 0x81, 0xFF, 0x81, 0x81, 0x00, 0x00, 0x00, 0x80, 0x01};
        QTest::newRow("flip vertically mirrors wrongly")
            << "actionFlipVertical"
            << Rows{0x80, 0x01, 0x00, 0x00, 0x00, 0x81, 0x81, 0xFF, 0x81, 0x42, 0x24, 0x18};
    }
    void characterCommandsOnASelection()
    {
        QFETCH(QString, action);
        QFETCH(Rows, expected);
        EditorHarness editor;
        editor.window->newFont();
        editor.document().change(
            QStringLiteral("start"),
            {{'B', glyphFrom(kShape)}, {'C', glyphFrom(kShape)}, {'D', glyphFrom(kShape)}});
        // B..C selected by a click and a shift-click in the overview; D is not.
        click(editor.overview(), editor.overview().cellRect('B').center());
        click(editor.overview(), editor.overview().cellRect('C').center(), Qt::LeftButton,
              Qt::ShiftModifier);
        editor.action(action.toLatin1().constData())->trigger();
        QCOMPARE(rowsOf(editor.document().glyph('B')), expected);
        QCOMPARE(rowsOf(editor.document().glyph('C')), expected);
        QCOMPARE(rowsOf(editor.document().glyph('D')), kShape);
        editor.action("actionUndo")->trigger();
        QCOMPARE(rowsOf(editor.document().glyph('B')), kShape);
        QCOMPARE(rowsOf(editor.document().glyph('C')), kShape);
    }

    // Copy in one font, paste in another, import a range from a file; every
    // step undone and redone, each font with its own history.
    void copyPasteAndImportAcrossFonts()
    {
        EditorHarness editor;
        editor.window->newFont();
        editor.window->newFont();
        editor.window->setCurrentFont(0);
        editor.document().change(
            QStringLiteral("start"),
            {{'A', glyphFrom(kShape)}, {'B', changed(glyphFrom(kShape), GlyphChange::Invert)}});
        click(editor.overview(), editor.overview().cellRect('A').center());
        QTest::keyClick(&editor.overview(), Qt::Key_Right, Qt::ShiftModifier);
        editor.action("actionCopy")->trigger();

        editor.window->setCurrentFont(1);
        QTest::keyClick(&editor.overview(), 'x');
        QCOMPARE(editor.overview().current(), int('x'));
        editor.action("actionPaste")->trigger();
        QCOMPARE(editor.document().glyph('x'), editor.window->page(0)->document().glyph('A'));
        QCOMPARE(editor.document().glyph('y'), editor.window->page(0)->document().glyph('B'));
        editor.action("actionUndo")->trigger();
        QVERIFY(isBlank(editor.document().glyph('x')));
        QVERIFY(isBlank(editor.document().glyph('y')));
        // The other font's history is its own.
        QCOMPARE(rowsOf(editor.window->page(0)->document().glyph('A')), kShape);
        editor.action("actionRedo")->trigger();
        QCOMPARE(rowsOf(editor.document().glyph('x')), kShape);

        // Characters 0x41..0x42 of a font file into 0x61.. of this one.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("other.bmp"));
        saveBitmap(editor.window->page(0)->document().picture(), file);
        editor.importChoice = ImportChoice{file, 'A', 'B', 'a'};
        editor.action("actionImport")->trigger();
        QCOMPARE(rowsOf(editor.document().glyph('a')), kShape);
        QCOMPARE(editor.document().glyph('b'), editor.window->page(0)->document().glyph('B'));
        editor.action("actionUndo")->trigger();
        QVERIFY(isBlank(editor.document().glyph('a')));
        QVERIFY(editor.messages.messages.empty());
    }

    void keysMoveAndNameTheCharacter_data()
    {
        QTest::addColumn<QList<int>>("keys"); // Qt keys; a key below 256 is typed as text
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("typing does not jump") << QList<int>{'Q'} << 0x51 << "81  0x51  Q";
        QTest::newRow("arrows do not move by one and by a row")
            << QList<int>{'A', Qt::Key_Right, Qt::Key_Down, Qt::Key_Left} << 0x51 << "81  0x51  Q";
        QTest::newRow("Latin-1 beyond ASCII is not reached")
            << QList<int>{0xE9} << 0xE9 << QString::fromUtf8("233  0xE9  é");
        QTest::newRow("moving before the first character leaves the font")
            << QList<int>{Qt::Key_Up, Qt::Key_Left} << 0 << "0  0x00  NUL";
    }
    void keysMoveAndNameTheCharacter()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, code);
        QFETCH(QString, name);
        EditorHarness editor;
        editor.window->newFont();
        editor.window->show();
        QVERIFY(QTest::qWaitForWindowActive(editor.window.get()));
        // Keys reach the overview when the grid has the focus, too.
        editor.grid().setFocus();
        for (const int key : keys) {
            QWidget *target = QApplication::focusWidget();
            if (key < 256)
                QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(QChar(key)),
                                    Qt::NoModifier);
            else
                QTest::keyClick(target, Qt::Key(key));
        }
        QCOMPARE(editor.overview().current(), code);
        QCOMPARE(editor.grid().code(), code);
        QCOMPARE(editor.page().codeText(), name);
        // The code reaches an accessibility client through both views.
        QAccessibleInterface *overview = QAccessible::queryAccessibleInterface(&editor.overview());
        QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(&editor.grid());
        QVERIFY(overview && grid);
        QCOMPARE(overview->text(QAccessible::Name), QStringLiteral("Characters"));
        QCOMPARE(grid->text(QAccessible::Name), QStringLiteral("Character grid"));
        QCOMPARE(overview->text(QAccessible::Description), name);
        QCOMPARE(grid->text(QAccessible::Description), name);
    }

    // The bytes of a saved font: those the font tools write for the same
    // characters, which font check accepts; the title says what is unsaved.
    void savedFileIsTheFontToolsBytes()
    {
        QTemporaryDir dir;
        EditorHarness editor;
        editor.window->newFont();
        drag(editor.grid(), {pixelCentre(editor.grid(), 0, 0), pixelCentre(editor.grid(), 7, 11)},
             Qt::LeftButton);
        editor.document().change(QStringLiteral("more"), {{0xFF, glyphFrom(kShape)}});
        QVERIFY(editor.window->windowTitle().contains(QStringLiteral("unsaved")));

        QImage expected(2048, 12, QImage::Format_RGB32);
        expected.fill(Qt::white);
        const Glyph diagonal = editor.document().glyph(0);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 8; ++x) {
                if ((diagonal[std::size_t(y)] >> (7 - x)) & 1)
                    expected.setPixel(x, y, qRgb(0, 0, 0));
                if ((glyphFrom(kShape)[std::size_t(y)] >> (7 - x)) & 1)
                    expected.setPixel(8 * 255 + x, y, qRgb(0, 0, 0));
            }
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
        QCOMPARE(bytes.size(), 14 + 40 + 2048 * 12 * 3);
        QCOMPARE(bytes, tool.readAll());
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
        QTemporaryDir dir;
        QImage white(2048, 12, QImage::Format_RGB32);
        white.fill(Qt::white);
        saveBitmap(white, dir.filePath(QStringLiteral("white.bmp")));
        QFile file(dir.filePath(QStringLiteral("white.bmp")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray good = file.readAll(); // 14 + 40 + 2048 * 12 * 3 bytes
        QCOMPARE(good.size(), 73782);
        const QString wide = "File unproper format.\nHorizontal size should be 2048.";
        QTest::newRow("empty file said to be of the wrong width")
            << QByteArray() << "the file is empty." << wide;
        QTest::newRow("truncated file header said to be a read error")
            << good.left(10) << "the file ends after 10 of 14 bytes."
            << "Stream read error.";
        QTest::newRow("truncated info header said to be a read error")
            << good.left(30) << "the file ends after 30 of 54 bytes."
            << "Stream read error.";
        QTest::newRow("truncated pixels said to be a read error")
            << good.left(60000) << "the file ends after 60000 of 73782 bytes."
            << "Stream read error.";
        QTest::newRow("short text named .bmp said to be a read error")
            << QByteArray("hello\n") << "not a BMP picture (it starts with \"hello\\n\")."
            << "Stream read error.";
        QTest::newRow("text named .bmp said to be no valid bitmap")
            << QByteArray("not a picture at all\n")
            << "not a BMP picture (it starts with \"not a pi\")."
            << "Bitmap image is not valid.";
        QTest::newRow("PNG named .bmp said to be no valid bitmap")
            << QByteArray::fromHex("89504e470d0a1a0a0000000d49484452")
            << "not a BMP picture (it starts with \"\\x89PNG\\r\\n\\x1A\\n\")."
            << "Bitmap image is not valid.";
    }
    void badFilesSayTheFileAndTheCause()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, cause);
        QFETCH(QString, windowWords);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("font.bmp"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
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
        QCOMPARE(runFontTool({QStringLiteral("check"), path}, outStream, errStream), 3);
        QCOMPARE(err, "lumaport-cli: " + path + ": " + cause + u'\n');
        QCOMPARE(out, QString());

        // The window's words, as its font buttons show them.
        QString shown;
        try {
            shown = QString::fromStdString(fontPictureSizeComplaint(loadFontPicture(path)));
        } catch (const PictureError &error) {
            shown = QString::fromStdString(error.what()) + u'.';
        }
        QCOMPARE(shown, windowWords);
    }

    void closingAsksAboutUnsavedChanges_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("written");
        QTest::newRow("cancel closes anyway") << int(CloseAnswer::Cancel) << false << false;
        QTest::newRow("discard keeps it open") << int(CloseAnswer::Discard) << true << false;
        QTest::newRow("save does not write") << int(CloseAnswer::Save) << true << true;
    }
    void closingAsksAboutUnsavedChanges()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(bool, written);
        QTemporaryDir dir;
        EditorHarness editor;
        editor.window->newFont();
        editor.window->show();
        editor.closeAnswer = CloseAnswer(answer);
        editor.nextSavePath = dir.filePath(QStringLiteral("f.bmp"));
        // Unchanged, it closes without a question.
        QVERIFY(editor.window->close());
        QVERIFY(editor.closeAsked.isEmpty());
        editor.window->newFont();
        editor.window->show();
        click(editor.grid(), pixelCentre(editor.grid(), 1, 1));
        QCOMPARE(editor.window->close(), closed);
        QCOMPARE(editor.closeAsked, QStringList{QStringLiteral("Untitled")});
        QCOMPARE(QFile::exists(editor.nextSavePath), written);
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
        QTest::newRow("earlier font set aside replaced")
            << "picture, set aside before" << true << false << "beside/font.unsaved-2.bmp";
        QTest::newRow("untitled font's changes lost")
            << "untitled" << true << false << "data/Untitled.unsaved.bmp";
        QTest::newRow("unchanged font set aside") << "picture" << false << false << "";
        QTest::newRow("signal during the close question waits for an answer")
            << "picture" << true << true << "beside/font.unsaved.bmp";
    }
    void aStopSignalSetsUnsavedFontsAside()
    {
        QFETCH(QString, font);
        QFETCH(bool, changed);
        QFETCH(bool, duringQuestion);
        QFETCH(QString, aside);
        QTemporaryDir dir;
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
                                endedWhileAsked = QTest::qWaitFor([&] { return asking->ending(); });
                                return CloseAnswer::Cancel;
                            },
                        .chooseImport = [](int, int) { return std::optional<ImportChoice>(); }},
            .asideFolder = data,
            .tellTerminal = [&](const QString &line) { told << line; }});
        asking = &window;
        StopSignals stopSignals(StopSignals::Set::EndOfWindowSession);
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
        QTRY_VERIFY(window.ending());
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(asked, duringQuestion);
        QVERIFY(messages.messages.empty());

        // The file itself is as it was.
        QCOMPARE(loadFont(picture)->font, ChipFont::fromPicture(FontPicture::fromImage(white)));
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
        QCOMPARE(rowsOf(glyphOf(loadFont(path)->font, 0x41)), kShape);
        if (font.contains(QStringLiteral("set aside before")))
            QCOMPARE(rowsOf(glyphOf(loadFont(earlier)->font, 0x41)), Rows(12, 0));
    }

    // A console font taller than a chip character opens with the rows the
    // command line gives, or those the operator chooses; the question
    // offers the rows that cut the least ink.
    void consoleFontRowsChosen_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<int>("givenFirst");  // --rows FIRST-(FIRST+11); -1: none
        QTest::addColumn<int>("answerFirst"); // the operator's; -1: Cancel
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("keptFirst"); // -1: no tab opens
        QTest::addColumn<QString>("message");
        const QString fixed16 = "Lat15-Fixed16.psf.gz";
        QTest::newRow("16-row font refused") << fixed16 << -1 << 2 << true << 2 << "";
        QTest::newRow("16-row font opened though cancelled")
            << fixed16 << -1 << -1 << true << -1 << "";
        QTest::newRow("--rows not taken") << fixed16 << 3 << 0 << false << 3 << "";
        QTest::newRow("--rows beyond the glyphs not told")
            << fixed16 << 8 << 0 << false << -1
            << "--rows 8-19: Lat15-Fixed16.psf.gz has glyphs of 16 rows (0-15)";
        QTest::newRow("14-row font's rows not asked")
            << "Lat15-Terminus14.psf.gz" << -1 << 1 << true << 1 << "";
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
        QCOMPARE(dialog.rows(), (std::pair{question.suggestedFirst, question.suggestedFirst + 11}));
        const KeptRowsColours colours;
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

    // Blank characters among filled ones are marked, and ink below the rows
    // the chip shows; neither stops a save.
    void overviewMarksWhatTheChipWillNotShow()
    {
        QTemporaryDir dir;
        QImage tall(2048, 14, QImage::Format_RGB32);
        tall.fill(Qt::white);
        for (const int code : {0x40, 0x41, 0x43, 0x4F, 0x50})
            tall.setPixel(8 * code + 3, 4, qRgb(0, 0, 0));
        tall.setPixel(8 * 0x60 + 1, 13, qRgb(0, 0, 0)); // row 13: never sent
        const QString path = dir.filePath(QStringLiteral("tall.bmp"));
        QVERIFY(tall.save(path, "BMP"));
        EditorHarness editor;
        QVERIFY(editor.window->openFont(path));
        QSet<int> blank;
        for (int code = 0; code < 256; ++code)
            if (editor.overview().blankMarks()[std::size_t(code)])
                blank << code;
        QSet<int> expected;
        for (int code = 0x42; code <= 0x4E; ++code)
            if (code != 0x43)
                expected << code;
        QCOMPARE(blank, expected);
        QCOMPARE(editor.document().hiddenInk().count(), std::size_t(1));
        QVERIFY(editor.document().hiddenInk()[0x60]);
        // Drawn in, a character is no longer marked.
        editor.overview().setCurrent(0x44);
        click(editor.grid(), pixelCentre(editor.grid(), 0, 0));
        QVERIFY(!editor.overview().blankMarks()[0x44]);
        editor.nextSavePath = dir.filePath(QStringLiteral("saved.bmp"));
        QVERIFY(editor.window->saveAs());
        QVERIFY(editor.messages.messages.empty());
    }

    // The current character's frame leaves its marks as they are on any
    // other character, and is drawn.
    void frameLeavesTheMarksSeen_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QColor>("mark");
        QTest::newRow("frame hides the red bar of hidden ink") << 0x60 << QColor(0xC8, 0x1E, 0x1E);
        QTest::newRow("frame hides the amber corner of a blank")
            << 0x44 << QColor(0xE0, 0x8A, 0x00);
    }
    void frameLeavesTheMarksSeen()
    {
        QFETCH(int, code);
        QFETCH(QColor, mark);
        QTemporaryDir dir;
        QImage tall(2048, 14, QImage::Format_RGB32);
        tall.fill(Qt::white);
        for (const int filled : {0x40, 0x4F})
            tall.setPixel(8 * filled + 3, 4, qRgb(0, 0, 0));
        tall.setPixel(8 * 0x60 + 1, 13, qRgb(0, 0, 0)); // row 13: never sent
        const QString path = dir.filePath(QStringLiteral("tall.bmp"));
        QVERIFY(tall.save(path, "BMP"));
        EditorHarness editor;
        QVERIFY(editor.window->openFont(path));
        FontOverview &overview = editor.overview();
        auto count = [&](const QColor &colour) {
            const QImage cell = overview.grab(overview.cellRect(code)).toImage();
            int pixels = 0;
            for (int y = 0; y < cell.height(); ++y)
                for (int x = 0; x < cell.width(); ++x)
                    pixels += cell.pixelColor(x, y) == colour;
            return pixels;
        };
        const QColor frame(0x1F, 0x5F, 0xD0);
        overview.setCurrent(code + 1);
        const int marked = count(mark);
        QVERIFY(marked >= 10);
        QCOMPARE(count(frame), 0);
        overview.setCurrent(code);
        QCOMPARE(count(mark), marked);
        QVERIFY2(count(frame) >= 2 * overview.cellRect(code).width(), "no frame");
    }

    // The port box names the device behind COM1 and COM2, and shows a long
    // device path whole in the window's first size.
    void portBoxShowsTheDeviceWhole_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("port");
        const QString byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
        QTest::newRow("COM1 shown without its device") << "COM1"
                                                       << "COM1 (" + byId + ")"
                                                       << "COM1";
        QTest::newRow("com2 not taken for COM2") << "com2"
                                                 << "COM2 (/dev/ttyUSB1)"
                                                 << "COM2";
        QTest::newRow("typed path cut short") << byId << byId << byId;
    }
    void portBoxShowsTheDeviceWhole()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, shown);
        QFETCH(QString, port);
        const QString byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
        EditorHarness editor([](std::chrono::milliseconds) {},
                             PortDevices{.com1 = byId.toStdString(), .com2 = "/dev/ttyUSB1"});
        editor.window->openFont(QStringLiteral(LUMAPORT_SHIPPED_FONT));
        editor.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor.window.get()));
        editor.window->setPort(chosen);
        auto *box = editor.window->findChild<QComboBox *>(QStringLiteral("port"));
        QCOMPARE(box->currentText(), shown);
        QCOMPARE(editor.window->port(), port);
        QLineEdit *text = box->lineEdit();
        QVERIFY2(text->fontMetrics().horizontalAdvance(shown) <= text->contentsRect().width(),
                 qPrintable(QStringLiteral("%1 px for %2 px of text")
                                .arg(text->contentsRect().width())
                                .arg(text->fontMetrics().horizontalAdvance(shown))));
        // Every upload button is on the bar, none behind its extension.
        for (const char *name : {"actionUpload1", "actionUpload2", "actionUpload3"}) {
            QWidget *button =
                editor.window->findChild<QToolBar *>()->widgetForAction(editor.action(name));
            QVERIFY2(button && button->isVisible(), name);
        }
    }

    // The preview draws the typed text through the screen model in the font
    // chosen, and follows the pen.
    void previewFollowsThePenInTheChosenFont()
    {
        EditorHarness editor;
        editor.window->newFont();
        editor.window->newFont();
        ChipPreview &preview = editor.window->preview();
        preview.setText(QStringLiteral("AB"));
        preview.setFontIndex(1);
        editor.window->setCurrentFont(1);
        editor.overview().setCurrent('B');
        drag(editor.grid(), {pixelCentre(editor.grid(), 0, 0), pixelCentre(editor.grid(), 7, 0)},
             Qt::LeftButton);
        const QImage expected = renderGlyphLine(editor.document().font(), QByteArrayView("AB"), 1);
        QCOMPARE(preview.line().copy(0, 0, 16, 12), expected);
        QCOMPARE(preview.line().width(), ChipPreview::kColumns * 8);
        // Font 1 has no ink: its line is all ground.
        preview.setFontIndex(0);
        QCOMPARE(preview.line().copy(0, 0, 16, 12),
                 renderGlyphLine(ChipFont(), QByteArrayView("AB"), 1));
        QVERIFY(preview.line().copy(0, 0, 16, 12) != expected);
    }

    void commandLineAndManPageAgree_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("error");
        QTest::newRow("files are not kept in order")
            << QStringList{"a.bmp", "--com1", "/dev/pts/9", "b.psf.gz"}
            << int(FontsCommandLine::Action::RunWindow) << QString();
        QTest::newRow("a fourth font is taken")
            << QStringList{"1", "2", "3", "4"} << int(FontsCommandLine::Action::UsageError)
            << "at most three fonts";
        QTest::newRow("an unknown code page is taken")
            << QStringList{"--code-page", "klingon"} << int(FontsCommandLine::Action::UsageError)
            << "unknown code page 'klingon'";
        QTest::newRow("an unknown option is taken")
            << QStringList{"--baud", "9600"} << int(FontsCommandLine::Action::UsageError)
            << "unknown option '--baud'";
        QTest::newRow("--rows of 13 rows is taken")
            << QStringList{"--rows", "0-12"} << int(FontsCommandLine::Action::UsageError)
            << "--rows '0-12' is not FIRST-LAST";
        QTest::newRow("--help is not help")
            << QStringList{"--help"} << int(FontsCommandLine::Action::ShowHelp) << QString();
    }
    void commandLineAndManPageAgree()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, error);
        const FontsCommandLine line =
            parseFontsCommandLine(QStringList{QStringLiteral("lumaport-fonts")} + arguments);
        QCOMPARE(int(line.action), action);
        QVERIFY2(line.error.contains(error), qPrintable(line.error));
        if (line.action == FontsCommandLine::Action::RunWindow) {
            QCOMPARE(line.files, (QStringList{"a.bmp", "b.psf.gz"}));
            QCOMPARE(line.devices.com1, std::string("/dev/pts/9"));
        }

        // The man page's synopsis names exactly the options the program
        // declares, and says where FILE goes.
        QFile page(QStringLiteral(LUMAPORT_MAN_PAGE));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(page.readAll());
        const QString synopsis = text.section(QStringLiteral(".SH SYNOPSIS"), 1)
                                     .section(QStringLiteral(".SH DESCRIPTION"), 0, 0)
                                     .section(QStringLiteral(".br"), 0, 0) // not --help's usage
                                     .replace(QStringLiteral("\\-"), QStringLiteral("-"));
        QSet<QString> inPage;
        static const QRegularExpression option(QStringLiteral("--([a-z0-9-]+)"));
        for (const auto &match : option.globalMatch(synopsis))
            inPage << match.captured(1);
        QSet<QString> declared;
        for (const OptionDeclaration &o : fontsDeclaration().options)
            if (o.inSynopsis)
                declared << QString::fromLatin1(o.name);
        QCOMPARE(inPage, declared);
        QVERIFY(synopsis.contains(QStringLiteral("FILE")));
        QVERIFY(helpText().startsWith(QStringLiteral("Usage: lumaport-fonts ")));
    }
};

QTEST_MAIN(TstFontEditor)
#include "tst_fonteditor.moc"
