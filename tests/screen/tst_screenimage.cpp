// The picture of the virtual chip's screen: where the cells sit, that they are
// drawn by the shared glyph renderer, and the PNG file it is written to.
#include "chip/FontPicture.h"
#include "screen/ScreenImage.h"
#include "sim/ScreenFile.h"
#include "support/Pixels.h"
#include "support/ScreenStream.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Lets Qt Test keep a geometry in a data column, which stores values as QVariant. The macro must
// stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(lumaport::sim::ScreenGeometry)

using namespace lumaport;
using namespace lumaport::sim;
using namespace lumaport::test;

// The tests feed bytes to a ChipScreen, render it, and use ScreenLayout to find the rectangles
// whose pixels they check. A layout depends on the screen's geometry, standard and vertical
// position and on the scale, so it must be made with the same ones as the picture.
class TstScreenImage : public QObject
{
    Q_OBJECT
private slots:
    // The margin left of the cells is half of what the field is wider. For PAL that is (384 - 30 *
    // 8) / 2 = 72, or 216 at scale 3.
    void fieldSizeAndWhereTheCellsSit_data()
    {
        QTest::addColumn<ScreenGeometry>("geometry");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("firstCell");
        // 30 columns of 8 pixels, centred in a 4:3 field of square pixels.
        QTest::newRow("PAL, 288 lines, 384 wide, 3x")
            << ScreenGeometry{} << QByteArray() << 3 << QSize(1152, 864) << QPoint(216, 0);
        QTest::newRow("NTSC, 240 lines, 320 wide, 1x")
            << ScreenGeometry{} << kNtsc << 1 << QSize(320, 240) << QPoint(40, 0);
        // The vertical position counts unscaled lines: 16 lines at scale 2 put the first cell at y
        // 32.
        QTest::newRow("moved down 16 scan lines")
            << ScreenGeometry{} << verticalPosition(16) << 2 << QSize(768, 576) << QPoint(144, 32);
        // 60 * 8 = 480 pixels exceed the 384 of the field, so the picture becomes 480 wide with no
        // side margin.
        QTest::newRow("cells wider than the field widen it")
            << ScreenGeometry{60, 16, 13} << QByteArray() << 1 << QSize(480, 288) << QPoint(0, 0);
        // 30 * 12 = 360 lines exceed 288. Only the height grows; the width stays 384.
        QTest::newRow("more rows than the field has lines")
            << ScreenGeometry{30, 30, 13} << QByteArray() << 1 << QSize(384, 360) << QPoint(72, 0);
    }
    void fieldSizeAndWhereTheCellsSit()
    {
        QFETCH(ScreenGeometry, geometry);
        QFETCH(QByteArray, bytes);
        QFETCH(int, scale);
        QFETCH(QSize, size);
        QFETCH(QPoint, firstCell);
        ChipScreen screen(geometry);
        // The cursor is hidden because its underline would put ink into cell 0,0, which is checked
        // for plain ground below.
        feedScreen(screen, bytes + kHideCursor);
        const ScreenLayout layout(screen, scale);
        QCOMPARE(layout.imageSize(), size);
        QCOMPARE(layout.cell(0, 0), QRect(firstCell, QSize(8 * scale, 12 * scale)));
        QCOMPARE(layout.cell(2, 1).topLeft(), firstCell + QPoint(16 * scale, 12 * scale));

        // Blank cells show ground, the field around them its own colour.
        const QImage image = renderScreen(screen, scale);
        QCOMPARE(image.size(), size);
        // QRect's bottomRight() is the last pixel inside the rectangle, so these two corners span
        // the cells exactly.
        const QRect cells(layout.cell(0, 0).topLeft(),
                          layout.cell(screen.columns() - 1, screen.rows() - 1).bottomRight());
        QCOMPARE(firstPixelNot(image, cells & image.rect(), kChipColours.ground), QString());
        // Where the cells touch an edge of the picture there is no field pixel to look at, as on
        // the left with 60 columns.
        if (cells.left() > 0)
            QCOMPARE(image.pixel(cells.left() - 1, cells.top()), kScreenField);
        if (cells.bottom() + 1 < image.height())
            QCOMPARE(image.pixel(cells.left(), cells.bottom() + 1), kScreenField);
        if (cells.top() > 0)
            QCOMPARE(image.pixel(cells.left(), cells.top() - 1), kScreenField);
    }

    // The screen and "font preview --text" agree pixel for pixel: the cells
    // are the glyph renderer's line, in every mode.
    // A window fits the screen it opens on: the default scale of 3 makes a
    // PAL field 1152 x 864, taller than a 1280 x 800 laptop's screen.
    void defaultScaleFitsTheScreen_data()
    {
        QTest::addColumn<ScreenGeometry>("geometry");
        QTest::addColumn<QSize>("room");
        QTest::addColumn<int>("scale");
        // At 3 the field is 864 high and does not fit into 760; at 2 it is 768 x 576.
        QTest::newRow("1280 x 800 laptop: 2") << ScreenGeometry{} << QSize(1280, 760) << 2;
        QTest::newRow("full HD: the default 3") << ScreenGeometry{} << QSize(1920, 1040) << 3;
        QTest::newRow("exactly the PAL field at 3") << ScreenGeometry{} << QSize(1152, 864) << 3;
        // Even 384 x 288 is too large here, but the scale does not drop to 0.
        QTest::newRow("too small for any: 1") << ScreenGeometry{} << QSize(200, 100) << 1;
        // 40 NTSC rows of 12 pixels are taller than the PAL field.
        QTest::newRow("the taller of the two standards decides")
            << ScreenGeometry{30, 16, 40} << QSize(1920, 1040) << 2;
        // 80 * 8 = 640 pixels make exactly 1920 at scale 3; a field as wide as the room still
        // fits.
        QTest::newRow("80 columns are wider than the field")
            << ScreenGeometry{80, 16, 13} << QSize(1920, 1040) << 3;
        QTest::newRow("80 columns on a laptop")
            << ScreenGeometry{80, 16, 13} << QSize(1280, 760) << 2;
    }
    void defaultScaleFitsTheScreen()
    {
        QFETCH(ScreenGeometry, geometry);
        QFETCH(QSize, room);
        QFETCH(int, scale);
        QCOMPARE(fittingScreenScale(geometry, room, kDefaultScreenScale), scale);
    }

    void cellsAreTheGlyphRenderersLine_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("inverted");
        QTest::newRow("3x, the default") << kDefaultScreenScale << false;
        QTest::newRow("1x, inverted") << 1 << true;
    }
    // Draws the same text twice, once through the screen model and once directly with
    // renderGlyphLine, and requires identical pixels. The random font makes a wrong glyph or a
    // shifted row visible.
    void cellsAreTheGlyphRenderersLine()
    {
        QFETCH(int, scale);
        QFETCH(bool, inverted);
        const QImage source = randomFontImage(123);
        ChipScreen screen;
        // The text starts away from the corner and with a vertical offset, so an error in either
        // shows. Hiding the cursor matters because it ends on cell 13,2, which is checked for
        // ground below.
        feedScreen(screen, fontBlocks(source, 1) + kFont2 + (inverted ? kInverted : kNormal) +
                               verticalPosition(16) + cursorTo(4, 2) + "HELLO 123" + kHideCursor);
        const QImage image = renderScreen(screen, scale);
        const ScreenLayout layout(screen, scale);
        // The nine characters of "HELLO 123" fill columns 4 to 12.
        const QRect text(layout.cell(4, 2).topLeft(), layout.cell(12, 2).bottomRight());
        const QImage line =
            renderGlyphLine(ChipFont::fromPicture(FontPicture::fromImage(source)), "HELLO 123",
                            scale, inverted ? inverse(kChipColours) : kChipColours);
        QCOMPARE(image.copy(text), line);
        // Nothing else was drawn: the cells before and after are ground.
        QCOMPARE(firstPixelNot(image, layout.cell(3, 2), kChipColours.ground), QString());
        // Also ground in the inverted case: the mode affects only cells that are written.
        QCOMPARE(firstPixelNot(image, layout.cell(13, 2), kChipColours.ground), QString());
    }

    // The preview line of the font editor: the row's cells as the whole
    // picture has them, cursor included, and a font set whole draws as the
    // same font uploaded.
    void rowAloneIsTheRowOfTheWholePicture_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("setWhole");
        QTest::newRow("the row drawn apart from the picture") << 3 << false;
        QTest::newRow("a font set whole, not on the line, is lost") << 2 << true;
    }
    // Compares renderScreenRow() with the same row cut out of the whole picture. The cursor stays
    // visible and ends at 9,3, within the compared row.
    void rowAloneIsTheRowOfTheWholePicture()
    {
        QFETCH(int, scale);
        QFETCH(bool, setWhole);
        const QImage source = randomFontImage(77);
        ChipScreen uploaded;
        feedScreen(uploaded,
                   fontBlocks(source, 1) + kFont2 + cursorTo(0, 3) + "Row 3!" + kInverted + "inv");
        ChipScreen screen = uploaded;
        if (setWhole) {
            // Starts again from an empty screen so that the font can come only from setFont().
            // Index 1 is Font2, the font the text then selects.
            screen = ChipScreen();
            screen.setFont(1, ChipFont::fromPicture(FontPicture::fromImage(source)));
            feedScreen(screen, kFont2 + cursorTo(0, 3) + "Row 3!" + kInverted + "inv");
        }
        const ScreenLayout layout(uploaded, scale);
        // The rectangle runs from the first to the last column, so the field margins are left out
        // of the comparison.
        const QRect row(layout.cell(0, 3).topLeft(),
                        layout.cell(uploaded.columns() - 1, 3).bottomRight());
        QCOMPARE(renderScreenRow(screen, 3, scale), renderScreen(uploaded, scale).copy(row));
    }

    void emptyCellsShowGroundWhateverTheFont()
    {
        // A font picture is 256 characters of 8 pixels side by side, hence 2048 x 12. Filled with
        // black, every glyph is solid ink.
        QImage allInk(2048, 12, QImage::Format_RGB32);
        allInk.fill(Qt::black);
        ChipScreen screen;
        // After the space the cursor would stand on cell 1,0 and underline the very cell that must
        // be plain ground, so it is hidden.
        feedScreen(screen, fontBlocks(allInk, 0) + kHideCursor + " ");
        const QImage image = renderScreen(screen, 2);
        const ScreenLayout layout(screen, 2);
        // A written space is the font's space: all ink here.
        QCOMPARE(firstPixelNot(image, layout.cell(0, 0), kChipColours.ink), QString());
        QCOMPARE(firstPixelNot(image, layout.cell(1, 0), kChipColours.ground), QString());
    }

    void cursorIsAnUnderlineThatSwapsInkAndGround()
    {
        QImage allInk(2048, 12, QImage::Format_RGB32);
        allInk.fill(Qt::black);
        ChipScreen screen;
        // Cursor on an empty cell at 2,1, then on a cell of all ink.
        feedScreen(screen, fontBlocks(allInk, 2) + cursorTo(2, 1));
        QImage image = renderScreen(screen, 3);
        const ScreenLayout layout(screen, 3);
        QRect cell = layout.cell(2, 1);
        // The cursor takes the lowest kCursorRows pixel rows of the cell, times the scale of 3.
        // The first check covers the part above it, the second the underline itself.
        QCOMPARE(
            firstPixelNot(image, cell.adjusted(0, 0, 0, -kCursorRows * 3), kChipColours.ground),
            QString());
        QCOMPARE(firstPixelNot(image, cell.adjusted(0, cell.height() - kCursorRows * 3, 0, 0),
                               kChipColours.ink),
                 QString());

        // Writing W moves the cursor on to 3,1, so it is set back onto the written cell. The
        // colours are now the other way round: ink above, ground in the underline.
        feedScreen(screen, kFont3 + "W" + cursorTo(2, 1));
        image = renderScreen(screen, 3);
        QCOMPARE(firstPixelNot(image, cell.adjusted(0, 0, 0, -kCursorRows * 3), kChipColours.ink),
                 QString());
        QCOMPARE(firstPixelNot(image, cell.adjusted(0, cell.height() - kCursorRows * 3, 0, 0),
                               kChipColours.ground),
                 QString());

        // With the cursor hidden the whole cell is ink again, underline rows included.
        feedScreen(screen, kHideCursor);
        QCOMPARE(firstPixelNot(renderScreen(screen, 3), cell, kChipColours.ink), QString());
    }

    void screenOffShowsOnlyTheField()
    {
        ChipScreen screen;
        // Normal and inverted text are both present, so either would show if cells were still
        // drawn while the screen is off.
        feedScreen(screen, QByteArray("TEXT") + kInverted + "MORE" + kScreenOff);
        const QImage image = renderScreen(screen, 2);
        QCOMPARE(firstPixelNot(image, image.rect(), kScreenField), QString());
        feedScreen(screen, kScreenOn);
        // Cell 4,0 is the M written in inverted mode. No font was uploaded, so its glyph is blank
        // and inversion turns all of it to ink, which shows that the text survived the time off.
        QCOMPARE(renderScreen(screen, 2).pixel(ScreenLayout(screen, 2).cell(4, 0).center()),
                 kChipColours.ink); // inverted blank glyph
    }

    void cellsPushedBelowTheFieldAreCut()
    {
        ChipScreen screen;
        // Row 15 would start at 255 + 15 * 12 = 435, far below the 288 lines, so drawing X must
        // neither enlarge the picture nor write outside it.
        feedScreen(screen, verticalPosition(255) + cursorTo(0, 15) + "X");
        const QImage image = renderScreen(screen, 1);
        QCOMPARE(image.size(), QSize(384, 288));
        const ScreenLayout layout(screen, 1);
        // Rows 0 to 2 start within the field (255, 267, 279); the rest do not.
        QCOMPARE(layout.cell(0, 2).top(), 279);
        QCOMPARE(image.pixel(layout.cell(0, 2).topLeft()), kChipColours.ground);
        QCOMPARE(firstPixelNot(image, QRect(0, 0, 384, 255), kScreenField), QString());
    }

    // writeScreenPng() returns an empty string on success and an error text otherwise.
    void pngIsWrittenWholeOrNotAtAll()
    {
        QTemporaryDir dir;
        ChipScreen screen;
        feedScreen(screen, QByteArray("PNG"));
        const QImage image = renderScreen(screen);
        const QString file = dir.filePath(QStringLiteral("screen.png"));
        QCOMPARE(writeScreenPng(image, file), QString());
        // A loaded PNG may come in another pixel format, so it is converted before the comparison.
        QCOMPARE(QImage(file, "PNG").convertToFormat(QImage::Format_RGB32), image);
        // Written again over itself: one file, no leftovers beside it.
        feedScreen(screen, kNtsc);
        // The NTSC picture has another size, so an old file left in place could not pass for the
        // new one.
        const QImage ntsc = renderScreen(screen);
        QCOMPARE(writeScreenPng(ntsc, file), QString());
        QCOMPARE(QImage(file, "PNG").convertToFormat(QImage::Format_RGB32), ntsc);
        // A temporary file left behind by either write would appear in this list.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"screen.png"});

        const QString nowhere = dir.filePath(QStringLiteral("no/such/dir/screen.png"));
        // The directory does not exist: the failure must be reported and no file may appear.
        QVERIFY(!writeScreenPng(image, nowhere).isEmpty());
        QVERIFY(!QFile::exists(nowhere));
    }
};

QTEST_GUILESS_MAIN(TstScreenImage)
#include "tst_screenimage.moc"
