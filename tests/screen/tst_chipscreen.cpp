// The virtual chip's screen model, fed byte sequences through the real
// decoder: what its cells, cursor and modes hold afterwards.
#include "chip/FontPicture.h"
#include "screen/ChipScreen.h"
#include "support/ScreenStream.h"

#include <QTest>

using namespace lumaport;
using namespace lumaport::sim;
using namespace lumaport::test;

namespace {

// The cells as runs "x,y F TEXT": the run's first cell, its font 1..3 with
// "i" when inverted, and its characters. Every cell outside the runs is empty.
struct Run
{
    // Column and row count from 0. A run stays in its row, so text that wraps is listed as two
    // runs.
    int x = 0;
    int y = 0;
    // Font and inversion hold for the whole run. The code is filled in for each character when the
    // expected grid is built.
    ScreenCell cell;
    QByteArray text;
};

// "2,0 1i cd" gives x 2, y 0, font index 0, inverted, text "cd". Coordinates that are not numbers
// become 0, because toInt() returns 0 on failure.
Run parseRun(const QString &run)
{
    const QStringList parts = run.split(u' ');
    const QStringList at = parts.value(0).split(u',');
    const QString attributes = parts.value(1);
    Run r;
    r.x = at.value(0).toInt();
    r.y = at.value(1).toInt();
    r.cell.written = true;
    r.cell.font = attributes.left(1).toInt() - 1;
    r.cell.inverted = attributes.endsWith(u'i');
    // Taking everything from the third field on keeps spaces inside the text, which the split
    // parts would lose. Latin-1 gives one byte per character, so the codes 0 to 255 survive
    // unchanged.
    r.text = run.section(u' ', 2).toLatin1();
    return r;
}

// Wording for failure messages only; the comparison itself is made on the cells. The font is
// printed as 1 to 3, as in the runs, while the cell stores 0 to 2.
QString describeCell(const ScreenCell &cell)
{
    if (!cell.written)
        return QStringLiteral("empty");
    return QStringLiteral("'%1' Font%2%3")
        .arg(QChar(cell.code))
        .arg(cell.font + 1)
        .arg(cell.inverted ? QStringLiteral(" inverted") : QString());
}

// The first cell that differs from the runs, or "".
QString firstWrongCell(const ChipScreen &screen, const QStringList &runs)
{
    // The taller of the two standards sets the grid, so rows that the current standard hides are
    // compared as well. That is how "4,15 1 P" can be found while only 13 NTSC rows show.
    const int gridRows = std::max(screen.geometry().palRows, screen.geometry().ntscRows);
    // Default cells stand for empty ones, so a character written where no run expects it is
    // reported.
    std::vector<ScreenCell> expected(std::size_t(screen.columns() * gridRows));
    for (const QString &text : runs) {
        const Run run = parseRun(text);
        for (qsizetype i = 0; i < run.text.size(); ++i) {
            // Without this check a run that is too long would land in the next row of the flat
            // vector, or past its end. The returned message makes the comparison with "" fail,
            // which exposes the mistake in the test row.
            if (run.x + i >= screen.columns() || run.y >= gridRows)
                return QStringLiteral("the run \"%1\" leaves the grid").arg(text);
            ScreenCell cell = run.cell;
            cell.code = std::uint8_t(run.text[i]);
            // Cells lie row by row: 4,15 in a grid of 30 columns is index 15 * 30 + 4 = 454.
            expected[std::size_t(run.y * screen.columns() + run.x + int(i))] = cell;
        }
    }
    for (int y = 0; y < gridRows; ++y)
        for (int x = 0; x < screen.columns(); ++x) {
            const ScreenCell &want = expected[std::size_t(y * screen.columns() + x)];
            if (!(screen.cell(x, y) == want))
                return QStringLiteral("cell %1,%2 is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(describeCell(screen.cell(x, y)), describeCell(want));
        }
    return {};
}

// Puts all checked settings into one string, so a single comparison covers them and a failure
// shows them together. The wording must match kPowerUp and the state column letter for letter.
QString describeState(const ChipScreen &screen)
{
    const ChipScreen::Settings &s = screen.settings();
    return QStringLiteral("cursor %1,%2 %3, Font%4 %5, screen %6, %7 %8 rows, position %9")
        .arg(s.cursor.x())
        .arg(s.cursor.y())
        .arg(s.cursorShown ? QStringLiteral("shown") : QStringLiteral("hidden"))
        .arg(s.font + 1)
        .arg(s.inverted ? QStringLiteral("inverted") : QStringLiteral("normal"))
        .arg(s.screenOn ? QStringLiteral("on") : QStringLiteral("off"))
        .arg(s.standard == VideoStandard::Pal ? QStringLiteral("PAL") : QStringLiteral("NTSC"))
        .arg(screen.rows())
        .arg(s.verticalPosition);
}

// Also the expected state of rows whose commands cancel out or whose cursor wraps round to 0,0.
const QString kPowerUp =
    QStringLiteral("cursor 0,0 shown, Font1 normal, screen on, PAL 16 rows, position 0");

} // namespace

// Each test builds its own ChipScreen, feeds it bytes and reads the model back, so nothing carries
// over between tests. Qt Test pairs a slot with the one of the same name ending in _data and runs
// it once per row.
class TstChipScreen : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the bytes fed, the runs that must then be the only written cells, and the
    // full state. The column names and types must match the QFETCH lines in the test.
    void commandsAndTextLeaveTheScreen_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QString>("state");

        const QImage font = randomFontImage(5);
        QTest::newRow("power-up") << QByteArray() << QStringList() << kPowerUp;
        QTest::newRow("text advances the cursor")
            << QByteArray("HELLO") << QStringList{"0,0 1 HELLO"}
            << "cursor 5,0 shown, Font1 normal, screen on, PAL 16 rows, position 0";
        // The cursor ends at 5,2 because "AB" moved it on from 3,2; clearing does not send it
        // home.
        QTest::newRow("clear empties every cell and leaves the cursor")
            << QByteArray("HELLO") + cursorTo(3, 2) + "AB" + kClear << QStringList()
            << "cursor 5,2 shown, Font1 normal, screen on, PAL 16 rows, position 0";
        QTest::newRow("cursor position, then home")
            << cursorTo(10, 4) + "X" + kHome + "Y" << QStringList{"10,4 1 X", "0,0 1 Y"}
            << "cursor 1,0 shown, Font1 normal, screen on, PAL 16 rows, position 0";
        // The position is limited to 29,15. Writing Z there moves the cursor past the last cell to
        // 0,0, hence the power-up state.
        QTest::newRow("a position beyond the grid is its last cell")
            << cursorTo(200, 100) + "Z" << QStringList{"29,15 1 Z"} << kPowerUp;
        QTest::newRow("past the last column to the next row")
            << cursorTo(28, 0) + "ABCD" << QStringList{"28,0 1 AB", "0,1 1 CD"}
            << "cursor 2,1 shown, Font1 normal, screen on, PAL 16 rows, position 0";
        QTest::newRow("past the last row to the top, no scrolling")
            << cursorTo(29, 15) + "XY" << QStringList{"29,15 1 X", "0,0 1 Y"}
            << "cursor 1,0 shown, Font1 normal, screen on, PAL 16 rows, position 0";
        QTest::newRow("inverted mode for the text that follows")
            << QByteArray("ab") + kInverted + "cd" + kNormal + "ef"
            << QStringList{"0,0 1 ab", "2,0 1i cd", "4,0 1 ef"}
            << "cursor 6,0 shown, Font1 normal, screen on, PAL 16 rows, position 0";
        // Thirty spaces fill row 3 exactly, and the cursor goes to 0,4 at once instead of waiting
        // for another character. The spaces count as written cells.
        QTest::newRow("an inverted line")
            << kInverted + cursorTo(0, 3) + QByteArray(30, ' ')
            << QStringList{"0,3 1i " + QString(30, u' ')}
            << "cursor 0,4 shown, Font1 inverted, screen on, PAL 16 rows, position 0";
        QTest::newRow("fonts switched mid-line")
            << QByteArray("AB") + kFont2 + "CD" + kFont3 + "E" + kFont1 + "F"
            << QStringList{"0,0 1 AB", "2,0 2 CD", "4,0 3 E", "5,0 1 F"}
            << "cursor 6,0 shown, Font1 normal, screen on, PAL 16 rows, position 0";
        QTest::newRow("hide cursor") << kHideCursor << QStringList()
                                     << "cursor 0,0 hidden, Font1 normal, screen on, PAL 16 "
                                        "rows, position 0";
        QTest::newRow("hide, then show cursor")
            << kHideCursor + kShowCursor << QStringList() << kPowerUp;
        QTest::newRow("screen off still takes text")
            << kScreenOff + "HI" << QStringList{"0,0 1 HI"}
            << "cursor 2,0 shown, Font1 normal, screen off, PAL 16 rows, position 0";
        QTest::newRow("screen off, then on") << kScreenOff + kScreenOn << QStringList() << kPowerUp;
        // P leaves the cursor at 5,15. NTSC ends at row 12, so the cursor moves to 5,12 with its
        // column kept, while the cell in row 15 stays stored.
        QTest::newRow("NTSC hides the lower rows and brings the cursor up")
            << cursorTo(4, 15) + "P" + kNtsc << QStringList{"4,15 1 P"}
            << "cursor 5,12 shown, Font1 normal, screen on, NTSC 13 rows, position 0";
        QTest::newRow("NTSC wraps after its last row")
            << kNtsc + cursorTo(29, 12) + "XY" << QStringList{"29,12 1 X", "0,0 1 Y"}
            << "cursor 1,0 shown, Font1 normal, screen on, NTSC 13 rows, position 0";
        // Q leaves the cursor at 1,14 and NTSC lifts it to row 12. Returning to PAL shows the
        // cells again but does not put the cursor back.
        QTest::newRow("back to PAL, the hidden rows are there again")
            << cursorTo(0, 14) + "Q" + kNtsc + kPal << QStringList{"0,14 1 Q"}
            << "cursor 1,12 shown, Font1 normal, screen on, PAL 16 rows, position 0";
        QTest::newRow("vertical position") << verticalPosition(16) << QStringList()
                                           << "cursor 0,0 shown, Font1 normal, screen on, PAL "
                                              "16 rows, position 16";
        // Every setting is changed between save and restore. The R written afterwards shows that
        // the restored cursor, font and inversion also apply to new text.
        QTest::newRow("restore brings back what was saved")
            << cursorTo(5, 5) + kFont2 + kInverted + kHideCursor + verticalPosition(40) + kSave +
                   kHome + kFont3 + kNormal + kShowCursor + verticalPosition(0) + kNtsc +
                   kScreenOff + kRestore + "R"
            << QStringList{"5,5 2i R"}
            << "cursor 6,5 hidden, Font2 inverted, screen on, PAL 16 rows, position 40";
        QTest::newRow("restore without a save is the power-up state")
            << cursorTo(7, 7) + kFont3 + kScreenOff + kInverted + kNtsc + kRestore << QStringList()
            << kPowerUp;
        // The clear comes after the save, so "AB" would reappear here if restore brought cells
        // back. Only the cursor at 2,0 returns.
        QTest::newRow("restore leaves the cells")
            << QByteArray("AB") + kSave + kClear + kRestore << QStringList()
            << "cursor 2,0 shown, Font1 normal, screen on, PAL 16 rows, position 0";
        // The upload goes to index 1, which is Font2, yet "OK" appears in Font1: uploading a font
        // does not select it.
        QTest::newRow("a font upload writes no text")
            << fontBlocks(font, 1) + "OK" << QStringList{"0,0 1 OK"}
            << "cursor 2,0 shown, Font1 normal, screen on, PAL 16 rows, position 0";
        QTest::newRow("text in a half-uploaded font")
            << kFont2 + fontBlocks(font, 1, 0, 23) + "HI" << QStringList{"0,0 2 HI"}
            << "cursor 2,0 shown, Font2 normal, screen on, PAL 16 rows, position 0";
        QTest::newRow("answers change nothing") << esc('?') + esc('*') << QStringList() << kPowerUp;
        // Only one of the two coordinate bytes arrives. It must neither move the cursor nor show
        // up as a character.
        QTest::newRow("a cursor position cut short moves nothing")
            << QByteArray("AB") + esc('S') + char(5) << QStringList{"0,0 1 AB"}
            << "cursor 2,0 shown, Font1 normal, screen on, PAL 16 rows, position 0";
        QTest::newRow("an unknown escape writes nothing")
            << QByteArray("A") + esc('Z') + "B" << QStringList{"0,0 1 A", "1,0 1 B"}
            << "cursor 2,0 shown, Font1 normal, screen on, PAL 16 rows, position 0";
        // The length 4 is given because the literal contains a zero byte, where the array would
        // otherwise end. Carriage return and line feed each take a cell and do not move the cursor
        // to another row.
        QTest::newRow("control bytes are characters too")
            << QByteArray("\r\n\x00\xff", 4)
            << QStringList{QStringLiteral("0,0 1 \r\n") + QChar(0) + QChar(0xFF)}
            << "cursor 4,0 shown, Font1 normal, screen on, PAL 16 rows, position 0";
    }
    void commandsAndTextLeaveTheScreen()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, cells);
        QFETCH(QString, state);
        ChipScreen screen;
        feedScreen(screen, bytes);
        QCOMPARE(firstWrongCell(screen, cells), QString());
        QCOMPARE(describeState(screen), state);
    }

    void geometryFromTheOptions()
    {
        ChipScreen screen(ScreenGeometry{12, 4, 3});
        QCOMPARE(screen.columns(), 12);
        QCOMPARE(screen.rows(), 4);
        // A goes to the last cell 11,3 and B wraps to 0,0. The position 50,50 is limited to 11,3
        // again, so C replaces A and the cursor wraps to 0,0.
        feedScreen(screen, cursorTo(11, 3) + "AB" + cursorTo(50, 50) + "C" + kNtsc);
        QCOMPARE(firstWrongCell(screen, {"11,3 1 C", "0,0 1 B"}), QString());
        QCOMPARE(
            describeState(screen),
            QStringLiteral("cursor 0,0 shown, Font1 normal, screen on, NTSC 3 rows, position 0"));
        // The screen is still in NTSC with 3 rows, so row 3 is limited to row 2.
        feedScreen(screen, cursorTo(7, 3));
        QCOMPARE(screen.cursor(), QPoint(7, 2));

        // Sizes out of range are taken as the nearest allowed.
        const ChipScreen odd(ScreenGeometry{0, 1000, -3});
        QCOMPARE(odd.columns(), 1);
        QCOMPARE(odd.geometry().palRows, ScreenGeometry::kMaxRows);
        QCOMPARE(odd.geometry().ntscRows, 1);
    }

    // Fonts are compared by pixel row. Four blocks carry one pixel row of all 256 characters, so
    // the 12 rows of a font take blocks 0 to 47.
    void fontsChangeBlockByBlock()
    {
        const QImage image = randomFontImage(77);
        const ChipFont uploaded = ChipFont::fromPicture(FontPicture::fromImage(image));
        ChipScreen screen;
        QVERIFY(screen.font(0) == ChipFont());

        // Half of Font3: pixel rows 0 to 5 of every character, nothing below.
        feedScreen(screen, fontBlocks(image, 2, 0, 23));
        for (int code = 0; code < 256; ++code)
            for (int y = 0; y < 12; ++y)
                QCOMPARE(screen.font(2).row(std::uint8_t(code), y),
                         y < 6 ? uploaded.row(std::uint8_t(code), y) : std::uint8_t(0));
        // An upload must touch only the font it names.
        QVERIFY(screen.font(0) == ChipFont());
        QVERIFY(screen.font(1) == ChipFont());

        // The rest, as a later upload would continue it.
        feedScreen(screen, fontBlocks(image, 2, 24, 47));
        QVERIFY(screen.font(2) == uploaded);

        // A new upload replaces the blocks as they come.
        const QImage next = randomFontImage(78);
        // Blocks 0 to 3 are pixel row 0 only: that row now comes from the new picture, while row 1
        // still holds the earlier one.
        feedScreen(screen, fontBlocks(next, 2, 0, 3));
        const ChipFont replaced = ChipFont::fromPicture(FontPicture::fromImage(next));
        for (int code = 0; code < 256; ++code) {
            QCOMPARE(screen.font(2).row(std::uint8_t(code), 0),
                     replaced.row(std::uint8_t(code), 0));
            QCOMPARE(screen.font(2).row(std::uint8_t(code), 1),
                     uploaded.row(std::uint8_t(code), 1));
        }
    }

    // A font block arrives as two packets, the pixel row and then its block number, and is stored
    // only when the second directly follows the first. Each case breaks that pair, so the font
    // must stay as it was at power-up.
    void rowPacketWithoutItsBlockNumberIsNotStored()
    {
        const QImage image = randomFontImage(9);
        const QByteArray block = fontBlockPackets(image, 0, 0, 0);
        // The row packet is the first 67 bytes; what remains is the block number packet.
        const QByteArray row = block.left(67);
        const QByteArray number = block.mid(67);
        const QByteArray cases[] = {
            row + "x" + number,          // text between the two packets
            row + kHome + number,        // a command between them
            row,                         // the line goes quiet
            number,                      // a block number with no row before it
            row + esc('#') + "\xC8\xC8", // a block number that names no font block
        };
        for (const QByteArray &bytes : cases) {
            // A new screen for each case is needed: on a shared one, the lone row of the third
            // case would be completed by the lone number of the fourth.
            ChipScreen screen;
            feedScreen(screen, bytes);
            // The cases have no names, so the message shows the bytes in hex.
            QVERIFY2(screen.font(0) == ChipFont(), bytes.toHex(' ').constData());
        }
    }

    // Empty cells read as spaces, and the text is always as long as the grid is wide, here 6.
    void rowTextShowsTheCells()
    {
        ChipScreen screen(ScreenGeometry{6, 2, 2});
        feedScreen(screen, cursorTo(1, 1) + "ab");
        QCOMPARE(screen.rowText(0), QByteArray("      "));
        QCOMPARE(screen.rowText(1), QByteArray(" ab   "));
    }
};

// No window is opened, so the test runs without a display. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstChipScreen)
#include "tst_chipscreen.moc"
