// The font editor driven by mouse and keyboard: drawing on the grid, moving
// through the overview, the character commands, copy and paste across
// fonts, the history, the marks, the preview, closing and the command line.
// Its files (saving, bad files, stop signals, console fonts' rows) are
// tst_fonteditorfiles.
#include "EditorHarness.h"
#include "FontRows.h"

#include "chip/FontPicture.h"
#include "chip/FontUpload.h"
#include "fontfile/FontPictureWriter.h"
#include "fonts/CharacterName.h"
#include "fonts/ChipPreview.h"
#include "fonts/FontDocument.h"
#include "fonts/FontsCommandLine.h"

#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUndoStack>

using namespace lumaport;
using namespace lumaport::fonts;
using namespace lumaport::test;

// Drives a complete editor window through its mouse, keys and actions and compares the glyphs,
// marks and texts that result. Nearly every slot builds its own EditorHarness, so no font, history
// or recorded message passes from one row to the next. A test opens a font, puts known glyphs into
// the document with change(), acts through the widgets and then reads the document or the view,
// often followed by undo and redo. The names of many data rows state the failure the row would
// reveal, while the columns hold the correct result.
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
        // Rows are bytes with the leftmost pixel in the highest bit, so column 2 is 0x80 >> 2 =
        // 0x20, here in row 3.
        QTest::newRow("left click does not set ink") << QList<QPoint>{{2, 3}} << false << blank
                                                     << Rows{0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("right click does not clear")
            << QList<QPoint>{{7, 11}} << true << full
            << Rows{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
        // Three mouse positions for ten pixels: the editor has to fill in the ones between. Row 0
        // becomes 0xFF, and the way down column 7 sets 0x01 in rows 1 and 2.
        QTest::newRow("a fast drag leaves gaps")
            << QList<QPoint>{{0, 0}, {7, 0}, {7, 2}} << false << blank
            << Rows{0xFF, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // Columns 0 to 3 of row 5 are cleared, leaving 0x0F. The last step reaches only column 3
        // of row 6, so 0xFF loses 0x10 and becomes 0xEF.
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
        // Counted after the starting glyph was set, so that a step made by this preparation is not
        // taken for the stroke's.
        const int stepsBefore = editor.document().undoStack().count();
        QList<QPoint> points;
        for (const QPoint &pixel : path)
            points << pixelCentre(editor.grid(), pixel.x(), pixel.y());
        // The pixels were turned into widget positions first, since the grid receives the mouse in
        // its own coordinates.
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
        // Every bit is turned over within the byte: 0x18 becomes 0xE7 and a blank row 0xFF.
        QTest::newRow("invert misses bits")
            << "actionInvert"
            << Rows{0xE7, 0xDB, 0xBD, 0x7E, 0x00, 0x7E, 0x7E, 0xFF, 0xFF, 0xFF, 0xFE, 0x7F};
        // The column pushed out is lost and does not come back on the other side: 0x81 becomes
        // 0x02, 0x80 becomes 0x00.
        QTest::newRow("shift left keeps the leftmost column")
            << "actionShiftLeft"
            << Rows{0x30, 0x48, 0x84, 0x02, 0xFE, 0x02, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00};
        QTest::newRow("shift right keeps the rightmost column")
            << "actionShiftRight"
            << Rows{0x0C, 0x12, 0x21, 0x40, 0x7F, 0x40, 0x40, 0x00, 0x00, 0x00, 0x00, 0x40};
        // Each row moves up one place, the top row 0x18 is dropped and a blank row comes in at the
        // bottom.
        QTest::newRow("shift up keeps the top row")
            << "actionShiftUp"
            << Rows{0x24, 0x42, 0x81, 0xFF, 0x81, 0x81, 0x00, 0x00, 0x00, 0x01, 0x80, 0x00};
        QTest::newRow("shift down keeps the bottom row")
            << "actionShiftDown"
            << Rows{0x00, 0x18, 0x24, 0x42, 0x81, 0xFF, 0x81, 0x81, 0x00, 0x00, 0x00, 0x01};
        // Most rows of kShape read the same in both directions. Its last two, 0x01 and 0x80, are
        // the ones that show whether the glyph was mirrored.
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
        // D has the same shape but lies outside the selection, so a command that reaches one
        // character too far is seen here.
        QCOMPARE(rowsOf(editor.document().glyph('D')), kShape);
        // A single undo has to restore both characters, as the command on the selection is one
        // step of the history.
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
        // B is the inverse of A, so the two can be told apart if they are pasted in the wrong
        // order.
        editor.document().change(
            QStringLiteral("start"),
            {{'A', glyphFrom(kShape)}, {'B', changed(glyphFrom(kShape), GlyphChange::Invert)}});
        click(editor.overview(), editor.overview().cellRect('A').center());
        // Shift and an arrow key extend the selection from A to B, the keyboard's counterpart to
        // the shift-click.
        QTest::keyClick(&editor.overview(), Qt::Key_Right, Qt::ShiftModifier);
        editor.action("actionCopy")->trigger();

        // From here on editor.document() is the second font; the first is reached through page(0).
        editor.window->setCurrentFont(1);
        // Typing a character in the overview makes it the current one, and this is where the paste
        // will start.
        QTest::keyClick(&editor.overview(), 'x');
        QCOMPARE(editor.overview().current(), int('x'));
        // The copied characters keep their order from the current one on: A goes to x and B to y.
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
        // The answer the import dialog will give: the file, the first and last character to take,
        // and the character where they go.
        editor.importChoice = ImportChoice{file, 'A', 'B', 'a'};
        editor.action("actionImport")->trigger();
        QCOMPARE(rowsOf(editor.document().glyph('a')), kShape);
        QCOMPARE(editor.document().glyph('b'), editor.window->page(0)->document().glyph('B'));
        editor.action("actionUndo")->trigger();
        QVERIFY(isBlank(editor.document().glyph('a')));
        // The whole path, the file included, must run without a message to the user.
        QVERIFY(editor.messages.messages.empty());
    }

    void keysMoveAndNameTheCharacter_data()
    {
        QTest::addColumn<QList<int>>("keys"); // Qt keys; a key below 256 is typed as text
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("typing does not jump") << QList<int>{'Q'} << 0x51 << "81  0x51  Q";
        // From A, 0x41, right gives 0x42, down adds a row of 16 for 0x52, and left gives 0x51.
        QTest::newRow("arrows do not move by one and by a row")
            << QList<int>{'A', Qt::Key_Right, Qt::Key_Down, Qt::Key_Left} << 0x51 << "81  0x51  Q";
        QTest::newRow("Latin-1 beyond ASCII is not reached")
            << QList<int>{0xE9} << 0xE9 << QString::fromUtf8("233  0xE9  é");
        // There is nothing above or before code 0, so both keys must leave it current and not wrap
        // round to the end.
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
        // Without an active window QApplication::focusWidget() would be null and the keys would
        // have no target.
        QVERIFY(QTest::qWaitForWindowActive(editor.window.get()));
        // Keys reach the overview when the grid has the focus, too.
        editor.grid().setFocus();
        for (const int key : keys) {
            // Asked anew for each key, as the key before may have moved the focus.
            QWidget *target = QApplication::focusWidget();
            // Arrow keys have Qt codes far above 255, so the two kinds cannot be confused. Text is
            // sent with Key_unknown, which shows that the editor goes by the text and not by the
            // key, as é requires.
            if (key < 256)
                QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(QChar(key)),
                                    Qt::NoModifier);
            else
                QTest::keyClick(target, Qt::Key(key));
        }
        QCOMPARE(editor.overview().current(), code);
        QCOMPARE(editor.grid().code(), code);
        // The label gives the code in decimal, in hex and by name; a control code has its
        // abbreviation in place of a character.
        QCOMPARE(editor.page().codeText(), name);
        // The code reaches an accessibility client through both views.
        QAccessibleInterface *overview = QAccessible::queryAccessibleInterface(&editor.overview());
        QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(&editor.grid());
        QVERIFY(overview && grid);
        QCOMPARE(overview->text(QAccessible::Name), QStringLiteral("Characters"));
        QCOMPARE(grid->text(QAccessible::Name), QStringLiteral("Character grid"));
        // The code is in the description, so the accessible name stays the same while the current
        // character changes.
        QCOMPARE(overview->text(QAccessible::Description), name);
        QCOMPARE(grid->text(QAccessible::Description), name);
    }

    void closingAsksAboutUnsavedChanges_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("written");
        // The last two columns say whether the window closes and whether a file is written. Only
        // saving does both; cancelling does neither.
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
        // The harness still owns the window after it was closed, so it can be filled and shown
        // again for the second half.
        editor.window->newFont();
        editor.window->show();
        // One pixel of ink makes the font count as changed.
        click(editor.grid(), pixelCentre(editor.grid(), 1, 1));
        QCOMPARE(editor.window->close(), closed);
        // Exactly one question, for the font that was drawn in.
        QCOMPARE(editor.closeAsked, QStringList{QStringLiteral("Untitled")});
        QCOMPARE(QFile::exists(editor.nextSavePath), written);
    }

    // Blank characters among filled ones are marked, and ink below the rows
    // the chip shows; neither stops a save.
    void overviewMarksWhatTheChipWillNotShow()
    {
        QTemporaryDir dir;
        // Fourteen rows, two more than a chip character has, so that ink can be placed where the
        // chip does not show it.
        QImage tall(2048, 14, QImage::Format_RGB32);
        tall.fill(Qt::white);
        // One pixel in each of these cells. They leave gaps at 0x42 and from 0x44 to 0x4E, while
        // the blank characters after 0x50 have no filled ones around them.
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
        // Twelve characters are marked. The blank ones outside the filled range are not, or an
        // almost empty font would be covered with marks.
        QCOMPARE(blank, expected);
        // Only 0x60 has ink below row 11, so exactly one bit is set, and the next line checks
        // which.
        QCOMPARE(editor.document().hiddenInk().count(), std::size_t(1));
        QVERIFY(editor.document().hiddenInk()[0x60]);
        // Drawn in, a character is no longer marked.
        editor.overview().setCurrent(0x44);
        click(editor.grid(), pixelCentre(editor.grid(), 0, 0));
        QVERIFY(!editor.overview().blankMarks()[0x44]);
        // The marks are advice: saving succeeds with blank characters and hidden ink present, and
        // no message is recorded.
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
        // Ink on both sides of 0x44 is what makes it a marked blank.
        for (const int filled : {0x40, 0x4F})
            tall.setPixel(8 * filled + 3, 4, qRgb(0, 0, 0));
        tall.setPixel(8 * 0x60 + 1, 13, qRgb(0, 0, 0)); // row 13: never sent
        const QString path = dir.filePath(QStringLiteral("tall.bmp"));
        QVERIFY(tall.save(path, "BMP"));
        EditorHarness editor;
        QVERIFY(editor.window->openFont(path));
        FontOverview &overview = editor.overview();
        // Draws the overview and counts the pixels of exactly this colour in the cell under test.
        // A near shade does not count, so the colours in this test have to equal the ones the
        // overview paints with.
        auto count = [&](const QColor &colour) {
            const QImage cell = overview.grab(overview.cellRect(code)).toImage();
            int pixels = 0;
            for (int y = 0; y < cell.height(); ++y)
                for (int x = 0; x < cell.width(); ++x)
                    pixels += cell.pixelColor(x, y) == colour;
            return pixels;
        };
        const QColor frame(0x1F, 0x5F, 0xD0);
        // The neighbour is made current first, so that the cell is seen with its mark and without
        // the frame.
        overview.setCurrent(code + 1);
        const int marked = count(mark);
        // A mark that was not drawn would give 0 both times and pass the comparison below, so a
        // visible number of pixels is required first.
        QVERIFY(marked >= 10);
        // Shows that the frame's colour is not in the cell yet, so what is counted later comes
        // from the frame.
        QCOMPARE(count(frame), 0);
        overview.setCurrent(code);
        QCOMPARE(count(mark), marked);
        // The threshold of two cell widths is about the length of the frame's top and bottom
        // edges.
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
        // What the box shows and what port() returns differ here: the device in brackets is for
        // the reader, and the port stays COM1.
        QTest::newRow("COM1 shown without its device") << "COM1"
                                                       << "COM1 (" + byId + ")"
                                                       << "COM1";
        QTest::newRow("com2 not taken for COM2") << "com2"
                                                 << "COM2 (/dev/ttyUSB1)"
                                                 << "COM2";
        // A path that is typed in is its own port and gets no addition.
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
        // The widths compared below are the ones from the window's layout, so it has to be on the
        // screen first.
        QVERIFY(QTest::qWaitForWindowExposed(editor.window.get()));
        editor.window->setPort(chosen);
        auto *box = editor.window->findChild<QComboBox *>(QStringLiteral("port"));
        QCOMPARE(box->currentText(), shown);
        QCOMPARE(editor.window->port(), port);
        QLineEdit *text = box->lineEdit();
        // Compares the drawn width of the text with the room inside the edit field; a text that is
        // wider would be scrolled partly out of view.
        QVERIFY2(text->fontMetrics().horizontalAdvance(shown) <= text->contentsRect().width(),
                 qPrintable(QStringLiteral("%1 px for %2 px of text")
                                .arg(text->contentsRect().width())
                                .arg(text->fontMetrics().horizontalAdvance(shown))));
        // Every upload button is on the bar, none behind its extension.
        for (const char *name : {"actionUpload1", "actionUpload2", "actionUpload3"}) {
            // Null when the action is not on the bar at all. A button that found no room is hidden
            // behind the extension, hence the check for visibility as well.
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
        // The preview's font is set apart from the one being edited, so both are pointed at the
        // second font.
        preview.setFontIndex(1);
        editor.window->setCurrentFont(1);
        editor.overview().setCurrent('B');
        // Drawn after the preview was set up, so the comparison below holds only if the preview
        // follows the change. The stroke fills row 0 of B.
        drag(editor.grid(), {pixelCentre(editor.grid(), 0, 0), pixelCentre(editor.grid(), 7, 0)},
             Qt::LeftButton);
        const QImage expected = renderGlyphLine(editor.document().font(), QByteArrayView("AB"), 1);
        // Two characters of 8 x 12 pixels, A and B; the rest of the line is not compared.
        QCOMPARE(preview.line().copy(0, 0, 16, 12), expected);
        QCOMPARE(preview.line().width(), ChipPreview::kColumns * 8);
        // Font 1 has no ink: its line is all ground.
        preview.setFontIndex(0);
        QCOMPARE(preview.line().copy(0, 0, 16, 12),
                 renderGlyphLine(ChipFont(), QByteArrayView("AB"), 1));
        // Makes sure the two fonts look different, as otherwise the comparisons above could not
        // tell which font was drawn.
        QVERIFY(preview.line().copy(0, 0, 16, 12) != expected);
    }

    void commandLineAndManPageAgree_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("error");
        // An option and its value stand between the two files: the value must not be taken for a
        // file, and the files keep their order.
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
        // Rows 0 to 12 are thirteen, one more than a chip character has.
        QTest::newRow("--rows of 13 rows is taken")
            << QStringList{"--rows", "0-12"} << int(FontsCommandLine::Action::UsageError)
            << "--rows '0-12' is not FIRST-LAST";
        // The expected text ends at the colon; what follows it is the reason the source was
        // refused and is left open here.
        QTest::newRow("a --video source that does not parse is taken")
            << QStringList{"--video", "videotestsrc ! ! fakesink"}
            << int(FontsCommandLine::Action::UsageError) << "--video 'videotestsrc ! ! fakesink': ";
        QTest::newRow("--help is not help")
            << QStringList{"--help"} << int(FontsCommandLine::Action::ShowHelp) << QString();
    }
    void commandLineAndManPageAgree()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, error);
        // The program's name goes first, as it does in the argument list of a running program.
        const FontsCommandLine line =
            parseFontsCommandLine(QStringList{QStringLiteral("lumaport-fonts")} + arguments);
        QCOMPARE(int(line.action), action);
        // The column holds a part of the message, and the whole message is printed when that part
        // is not in it.
        QVERIFY2(line.error.contains(error), qPrintable(line.error));
        // These values belong to the first data row. Another row that opens the window would have
        // to bring the same files and device, or columns of its own.
        if (line.action == FontsCommandLine::Action::RunWindow) {
            QCOMPARE(line.files, (QStringList{"a.bmp", "b.psf.gz"}));
            QCOMPARE(line.devices.com1, std::string("/dev/pts/9"));
        }

        // The man page's synopsis names exactly the options the program
        // declares, and says where FILE goes.
        QFile page(QStringLiteral(LUMAPORT_MAN_PAGE));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(page.readAll());
        // Cuts the page down to the synopsis: what follows its heading, up to the next heading, up
        // to the first line break. The escaped hyphens of the man page source are then made plain,
        // or the pattern below would find no option.
        const QString synopsis = text.section(QStringLiteral(".SH SYNOPSIS"), 1)
                                     .section(QStringLiteral(".SH DESCRIPTION"), 0, 0)
                                     .section(QStringLiteral(".br"), 0, 0) // not --help's usage
                                     .replace(QStringLiteral("\\-"), QStringLiteral("-"));
        QSet<QString> inPage;
        // Captures the name without its two hyphens, the form in which the declarations are
        // compared with it.
        static const QRegularExpression option(QStringLiteral("--([a-z0-9-]+)"));
        for (const auto &match : option.globalMatch(synopsis))
            inPage << match.captured(1);
        QSet<QString> declared;
        for (const OptionDeclaration &o : fontsDeclaration().options)
            if (o.inSynopsis)
                declared << QString::fromLatin1(o.name);
        // Sets are compared, so order and repetition do not matter, but an option found on one
        // side only fails the test in either direction.
        QCOMPARE(inPage, declared);
        QVERIFY(synopsis.contains(QStringLiteral("FILE")));
        QVERIFY(helpText().startsWith(QStringLiteral("Usage: lumaport-fonts ")));
    }
};

// Creates a QApplication, which the widgets of the editor need, in place of the bare
// QCoreApplication that would do for tests without windows.
QTEST_MAIN(TstFontEditor)
#include "tst_fonteditor.moc"
