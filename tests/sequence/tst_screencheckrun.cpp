// A screen check's own work, in the process: the limits a step changes
// (--limit) judged again in verdict's terms, and the wait for a picture
// that settles, against real GStreamer sources (videotestsrc: a still
// pattern settles, moving bars never do, a source that ends gives its reason).
#include "picture/AnalogPicture.h"
#include "sequence/ScreenCheckRun.h"
#include "sequence/SentScreen.h"
#include "sequence/Steps.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointF>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace lumaport;
using namespace lumaport::cli;

namespace {

// Text in a font whose every glyph is a box, on the model's screen.
sim::ChipScreen boardScreen()
{
    // The loop below gives B, C and the space one and the same box, and A alone gets a bar across
    // it. The text therefore holds two kinds of glyph: A can be told from its neighbours by its
    // picture, but B cannot be told from C.
    sim::ChipScreen screen;
    ChipFont font;
    // 0x7e sets the six middle bits of a row and 0x42 just the outer two of those six, so rows 1
    // and 10 close the box and rows 2 to 9 are its sides. Row 0 and the rows after 10 keep what a
    // new font has.
    for (int code = 0; code < 256; ++code)
        for (int y = 1; y < 11; ++y)
            font.setRow(std::uint8_t(code), y, std::uint8_t(y == 1 || y == 10 ? 0x7e : 0x42));
    // This has to follow the loop, which would otherwise write the plain side row 0x42 back over
    // the bar.
    font.setRow('A', 5, 0x7e);
    screen.setFont(0, font);
    screen.write("AAAA BBBB CCCC");
    return screen;
}

// Goes through the parser of the real command, so a test gets the defaults and limits a user
// would. The words must make a valid step: the parser's optional is dereferenced with no check of
// its own.
ScreenCheck checkOf(const QStringList &words)
{
    return parseStep(QStringList{"screen", "check"} + words, QDir::currentPath())->screen;
}

// The pointer leads into the result's own list, so it is good while that result lives unchanged. A
// name that was not measured gives null, which a caller has to test before it reads the judgement.
const verdict::Judged *named(const picture::CheckResult &result, const QString &name)
{
    for (const verdict::Judged &judged : result.measurements)
        if (judged.measurement.name == name)
            return &judged;
    return nullptr;
}

} // namespace

// Qt Test pairs each slot with the slot of the same name ending in _data and runs it once per row.
// The pictures are drawn by analogFrame or come from a GStreamer source, so no grabber or board is
// needed.
class TstScreenCheckRun : public QObject
{
    Q_OBJECT

private slots:
    void limitsOverTheDefaults_data()
    {
        QTest::addColumn<bool>("wrongChar"); // the picture has one cell wrong
        QTest::addColumn<QStringList>("limits");
        QTest::addColumn<bool>("passed");
        // Left empty where no single measurement is to be looked up, as in the rows that pass.
        QTest::addColumn<QString>("failing"); // a measurement whose judgement fails
        QTest::newRow("a clean picture, the defaults") << false << QStringList{} << true << "";
        // The picture has no fault in this row and the next one, so a failure can come from the
        // given limit alone.
        QTest::newRow("a contrast asked for beyond the picture's")
            << false << QStringList{"--limit", "contrast:min=250"} << false << "contrast";
        QTest::newRow("a black level asked for below the picture's")
            << false << QStringList{"--limit", "black_level:below=5"} << false << "black_level";
        QTest::newRow("a wrong cell, the defaults")
            << true << QStringList{} << false << "cells_differing";
        // One wrong cell counts in cells_differing and also pulls down the worst cell's
        // similarity. Both limits are loosened here, since with the count alone raised to 1 the
        // similarity would still be judged by its default.
        QTest::newRow("a wrong cell allowed")
            << true
            << QStringList{"--limit", "cells_differing:max=1", "--limit",
                           "worst_cell_similarity:min=-100"}
            << true << "";
    }
    void limitsOverTheDefaults()
    {
        QFETCH(bool, wrongChar);
        QFETCH(QStringList, limits);
        QFETCH(bool, passed);
        QFETCH(QString, failing);
        const sim::ChipScreen screen = boardScreen();
        const QImage frame = picture::analogFrame(
            screen, {}, wrongChar ? picture::VideoFault::WrongChar : picture::VideoFault::None, 3);
        // The attempt number 2 is an arbitrary value other than 1, there to be found again in each
        // measurement below.
        const picture::CheckResult result = checkScreen(frame, screen, checkOf(limits), 2);
        QVERIFY2(result.passed == passed, qPrintable(result.reason));
        for (const verdict::Judged &judged : result.measurements)
            QCOMPARE(judged.measurement.attempt, 2);
        if (!failing.isEmpty()) {
            // The null test comes first because QVERIFY leaves the test function when it fails, so
            // the lines after it can read through the pointer.
            const verdict::Judged *judged = named(result, failing);
            QVERIFY(judged);
            QVERIFY(!judged->judgement.passed);
            QVERIFY2(result.reason.contains(failing), qPrintable(result.reason));
        }
        // A limit given replaces the check's own of its kind.
        if (limits.contains("contrast:min=250")) {
            // No null test is needed: the row with this limit also names contrast as its failing
            // measurement, so the block above has already found it.
            const verdict::Judged *contrast = named(result, "contrast");
            // Had the given limit been added beside the check's own minimum, two validators of
            // this kind would be counted instead of one.
            const auto min = std::count_if(contrast->validators.begin(), contrast->validators.end(),
                                           [](const verdict::Validator &v) {
                                               return v.kind == verdict::Validator::Kind::Min;
                                           });
            QCOMPARE(min, 1);
        }
        // A person at the bench needs to know where to look, so the reason has to place the wrong
        // cell. The column is left open here; the row is fixed.
        if (wrongChar && !passed)
            QVERIFY2(result.reason.contains("row 0 column"), qPrintable(result.reason));
    }

    // A fixture's second board is checked with the grid its first check
    // found, and searched again only when the check fails with it.
    void aFixturesSecondBoard_data()
    {
        QTest::addColumn<QPointF>("moved");  // the second picture's offset against the first's
        // The two enums travel through the table as int. QFETCH must name the same type as the
        // column, so the test casts the fault back and compares gridFrom as a number.
        QTest::addColumn<int>("fault");      // picture::VideoFault on the second board
        QTest::addColumn<QString>("source"); // the second board's source
        QTest::addColumn<bool>("passed");
        QTest::addColumn<int>("gridFrom"); // picture::GridFrom of the second check
        QTest::addColumn<int>("kept");     // grids kept after both checks
        const QString first = QStringLiteral("v4l2src device=/dev/v4l/by-id/grabber-1");
        QTest::newRow("the same grabber: the first board's grid, not searched")
            << QPointF() << int(picture::VideoFault::None) << first << true
            << int(picture::GridFrom::Remembered) << 1;
        // The offsets go from 5 and 2 to 14 and 5, too far for the remembered grid to pass, which
        // is what sets off the second search.
        QTest::newRow("the grabber moved: searched again, passes, the new grid kept")
            << QPointF(9, 3) << int(picture::VideoFault::None) << first << true
            << int(picture::GridFrom::Searched) << 2;
        QTest::newRow("another source: searched")
            << QPointF() << int(picture::VideoFault::None)
            << QStringLiteral("v4l2src device=/dev/v4l/by-id/grabber-2") << true
            << int(picture::GridFrom::Searched) << 2;
        // The grid still fits here but the check fails with it, so a search follows and its check
        // fails as well. The count still goes from 1 to 2: a wrong cell does not keep the grid
        // found from being remembered.
        QTest::newRow("a wrong cell on the second board: the search's check fails it")
            << QPointF() << int(picture::VideoFault::WrongChar) << first << false
            << int(picture::GridFrom::Searched) << 2;
        QTest::newRow("a glyph row missing on the second board: fails")
            << QPointF() << int(picture::VideoFault::GlyphRow) << first << false
            << int(picture::GridFrom::Searched) << 2;
        QTest::newRow("moved and a wrong cell: fails")
            << QPointF(9, 3) << int(picture::VideoFault::WrongChar) << first << false
            << int(picture::GridFrom::Searched) << 2;
        QTest::newRow("a picture shifted past the grabber: fails on the offset, grid not kept")
            << QPointF() << int(picture::VideoFault::Shift) << first << false
            << int(picture::GridFrom::Searched) << 1;
    }
    void aFixturesSecondBoard()
    {
        QFETCH(QPointF, moved);
        QFETCH(int, fault);
        QFETCH(QString, source);
        QFETCH(bool, passed);
        QFETCH(int, gridFrom);
        QFETCH(int, kept);
        // Must be the same text as in the data slot. If the two differed, the rows for the same
        // grabber would count as another source and be searched.
        const QString first = QStringLiteral("v4l2src device=/dev/v4l/by-id/grabber-1");
        const sim::ChipScreen screen = boardScreen();
        const ScreenCheck check = checkOf({});
        // Made anew for each row, so the counts of kept grids start from nothing and do not depend
        // on the order of the rows.
        RememberedGrid grid;
        picture::AnalogOptions analog;
        analog.offsetX = 5;
        analog.offsetY = 2;
        analog.seed = 11;
        const picture::CheckResult one =
            checkScreen(picture::analogFrame(screen, analog, picture::VideoFault::None, 0), screen,
                        check, 1, &grid, first);
        QVERIFY2(one.passed, qPrintable(one.reason));
        // Nothing is remembered yet, so the first check has to search. What it leaves in the grid
        // store is the starting point for the second check.
        QCOMPARE(one.gridFrom, picture::GridFrom::Searched);
        QCOMPARE(grid.kept(), 1);

        analog.offsetX += moved.x();
        analog.offsetY += moved.y();
        analog.seed = 12;
        const QImage frame = picture::analogFrame(screen, analog, picture::VideoFault(fault), 1);
        const picture::CheckResult two = checkScreen(frame, screen, check, 1, &grid, source);
        QVERIFY2(two.passed == passed, qPrintable(two.reason));
        QCOMPARE(int(two.gridFrom), gridFrom);
        QCOMPARE(grid.kept(), kept);
        // Whatever grid it took, the verdict is the search's.
        const picture::CheckResult searched = checkScreen(frame, screen, check);
        // This check was given no store, so it shows what a plain search makes of the same frame
        // and serves as the yardstick for the comparisons below.
        QCOMPARE(searched.gridFrom, picture::GridFrom::Searched);
        QCOMPARE(two.passed, searched.passed);
        QCOMPARE(two.differing.size(), searched.differing.size());
        // A remembered grid was fitted to the first picture, not to this one, so the offsets and
        // the white level are compared within a tolerance and not for equality.
        QVERIFY(std::abs(two.grid.offsetX - searched.grid.offsetX) < 0.5);
        QVERIFY(std::abs(two.grid.offsetY - searched.grid.offsetY) < 0.5);
        QVERIFY(std::abs(two.white - searched.white) < 3);
        // The sizes were compared above, so if one list has a front the other has too. A failing
        // picture may have no differing cell at all, hence the test for empty.
        if (!passed && !two.differing.empty())
            QCOMPARE(two.differing.front().row, searched.differing.front().row);
    }

    // A stored calibration wins over the grid remembered: it is neither
    // replaced nor bypassed.
    void aCalibrationWinsOverTheRememberedGrid()
    {
        const sim::ChipScreen screen = boardScreen();
        const QImage frame = picture::analogFrame(screen, {}, picture::VideoFault::None, 0);
        RememberedGrid grid;
        // Fills the store first, so that the calibrated check has a remembered grid that would
        // also fit and the two really compete.
        const picture::CheckResult searched = checkScreen(frame, screen, checkOf({}), 1, &grid);
        QVERIFY2(searched.passed, qPrintable(searched.reason));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("grid.json"));
        picture::GridFit stored = searched.grid;
        // A quarter step makes the stored grid differ from the remembered one, so the result shows
        // which was used, yet it is small enough for the picture to pass.
        stored.offsetX += 0.25;
        QVERIFY(writeCalibration(path, stored));
        const picture::CheckResult calibrated =
            checkScreen(frame, screen, checkOf({"--calibration", path}), 1, &grid);
        QVERIFY2(calibrated.passed, qPrintable(calibrated.reason));
        QCOMPARE(calibrated.gridFrom, picture::GridFrom::Calibration);
        // Exact equality: the values survive the trip through the file, and the check uses them as
        // they are without fitting them again.
        QCOMPARE(calibrated.grid, stored);
        QCOMPARE(grid.kept(), 1);
    }

    void aPictureThatSettles_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("settleMs");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("failure");
        QTest::newRow("a still picture")
            << "videotestsrc pattern=black is-live=true" << 120 << true << "";
        // The bars shift by 40 pixels from frame to frame, so neighbouring frames keep differing
        // and the wait has to run into its limit.
        QTest::newRow("a moving picture never settles")
            << "videotestsrc pattern=smpte horizontal-speed=40 is-live=true" << 120 << false
            << "did not settle within";
        // The expected text is empty, and any text contains the empty one, so this row asks just
        // that some reason is given.
        QTest::newRow("a source that ends first")
            << "videotestsrc pattern=black num-buffers=2" << 200 << false << "";
    }
    void aPictureThatSettles()
    {
        QFETCH(QString, source);
        QFETCH(int, settleMs);
        QFETCH(bool, taken);
        QFETCH(QString, failure);
        video::FrameSource frames(source);
        QVERIFY2(frames.start(), qPrintable(frames.error()));
        // Started after the source is running, so the time it takes to open does not count towards
        // the bounds checked below.
        QElapsedTimer clock;
        clock.start();
        const SettledPicture picture = settledPicture(frames, settleMs, 1500);
        QCOMPARE(bool(picture.frame), taken);
        if (taken) {
            // Frames that agreed for the whole settling time, no fewer.
            QVERIFY(picture.frames >= 2);
            QVERIFY(clock.elapsed() >= settleMs);
        } else {
            QVERIFY(!picture.failure.isEmpty());
            QVERIFY2(picture.failure.contains(failure), qPrintable(picture.failure));
        }
        // One second of slack over the limit of 1500 ms allows for a slow machine and still
        // catches a wait that overruns.
        QVERIFY(clock.elapsed() < 1500 + 1000);
    }

    // A stop signal ends the wait for a picture that never settles.
    void aStopEndsTheWait()
    {
        video::FrameSource frames(QStringLiteral("videotestsrc pattern=smpte horizontal-speed=40 "
                                                 "is-live=true"));
        QVERIFY2(frames.start(), qPrintable(frames.error()));
        QElapsedTimer clock;
        clock.start();
        // The limit of 20000 ms lies far beyond the 300 ms at which the stop function turns true,
        // so an early end can come from the stop alone.
        const SettledPicture picture =
            settledPicture(frames, 200, 20000, &std::chrono::steady_clock::now,
                           [&] { return clock.elapsed() >= 300; });
        QVERIFY(!picture.frame);
        QCOMPARE(picture.failure, QStringLiteral("stopped"));
        // The stop is noticed at intervals, so the bound allows two of them after the 300 ms, and
        // half a second for a busy machine.
        QVERIFY2(clock.elapsed() < 300 + 2 * kStopLookMs + 500,
                 qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TstScreenCheckRun)
#include "tst_screencheckrun.moc"
