// The picture check against the analog picture: clean pictures, with the
// analog path's default impairments and with harsh ones, never fail; every
// injected fault fails, naming the cells or the measurement it is about.
#include "picture/AnalogPicture.h"
#include "picture/PictureCheck.h"
#include "support/PictureScreens.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace lumaport;
using namespace lumaport::picture;
using namespace lumaport::test;

namespace {

// The build must define both macros as quoted strings, since QStringLiteral takes only a literal.
const QString kConsoleFonts = QStringLiteral(LUMAPORT_CONSOLE_FONTS);
const QString kFixtures = QStringLiteral(LUMAPORT_FONT_FIXTURES);

// Chooses the ranges makeCase draws from. Default sets just the two offsets and leaves blur,
// noise, levels and jitter as AnalogOptions constructs them.
enum class Path
{
    Default, // the analog options' defaults, offsets varied a little
    Harsh,   // blur, noise, levels, offsets and jitter pushed to their realistic ends
};

// One picture to check. The screen is what the check expects, and also what is drawn, unless a
// test injects a fault or draws another screen; what goes in front of failure messages so that a
// case can be found again.
struct Case
{
    sim::ChipScreen screen;
    AnalogOptions options;
    QString what;
};

// Looks a measurement up by its exact name. The pointer points into result.measurements, so the
// result must outlive it; don't pass a temporary and keep what comes back.
const verdict::Judged *measurement(const CheckResult &result, const QString &name)
{
    for (const verdict::Judged &j : result.measurements)
        if (j.measurement.name == name)
            return &j;
    // Null means the check did not make this measurement at all, which is not the same as making
    // it and passing; blankScreenNeedsACalibration relies on the difference.
    return nullptr;
}

// True when the measurement was made and judged failed. A missing one gives false, so a fault that
// merely suppresses its measurement does not count as caught by it.
bool failedOn(const CheckResult &result, const QString &name)
{
    const verdict::Judged *j = measurement(result, name);
    return j && !j->judgement.passed;
}

} // namespace

// The macro specialises a Qt template, so it stands at global scope, after the unnamed namespace
// is closed. It lets addColumn and QFETCH carry these types through a table.
Q_DECLARE_METATYPE(Path)
Q_DECLARE_METATYPE(lumaport::picture::VideoFault)
Q_DECLARE_METATYPE(lumaport::picture::CellRegion)

class TstPictureCheck : public QObject
{
    Q_OBJECT

    std::vector<ChipFont> m_fonts;
    // The two big tests seed m_random with this again for each row, so a row draws the same cases
    // whether it runs alone or after others. Changing it changes the offsets and impairments of
    // all cases.
    static constexpr quint32 kTableSeed = 20270103;
    QRandomGenerator m_random{kTableSeed};

    // Takes one draw from m_random, from low up to but not including high. Because each call moves
    // the generator on, adding or reordering calls in makeCase changes the values of later cases.
    double between(double low, double high)
    {
        return low + (high - low) * m_random.generateDouble();
    }

    // Case number i of a run: the screen's kind, font, standard and seed
    // vary with i, the analog path as path says.
    Case makeCase(int i, Path path, sim::ScreenGeometry geometry = {})
    {
        // Kind changes with each case, font every 5 and standard every 3, so the combinations
        // drift against each other. Case 4 is Cursor, font 0, NTSC (4 / 3 = 1, odd); case 7 is
        // Full, font 1, PAL (7 / 3 = 2, even). Kind and standard together repeat after 30 cases.
        // The font index is a remainder by m_fonts.size(), so initTestCase must have filled the
        // fonts first.
        constexpr std::array kinds{ScreenKind::Text, ScreenKind::Inverted, ScreenKind::Full,
                                   ScreenKind::FewCells, ScreenKind::Cursor};
        const ScreenKind kind = kinds[std::size_t(i) % kinds.size()];
        const std::size_t font = std::size_t(i / 5) % m_fonts.size();
        const bool ntsc = (i / 3) % 2 == 1;
        // The screen depends on i and the geometry alone and takes nothing from m_random, so the
        // same i gives the same screen again even where the offsets differ.
        Case c{pictureScreen(kind, m_fonts[font], ntsc, unsigned(i), geometry), {}, {}};
        AnalogOptions &o = c.options;
        o.seed = std::uint32_t(1000 + i);
        if (path == Path::Default) {
            o.offsetX = between(-6, 6);
            // The upper bound of bounded is exclusive: 0 to 2 whole lines here, against a
            // fractional offsetX.
            o.offsetY = m_random.bounded(0, 3);
        } else {
            o.blur = between(0.4, 2.0);
            o.noise = between(1.0, 8.0);
            // Black comes to 0 to 40 and white to 180 to 255, so even the harshest pair keeps 140
            // grey levels between them.
            o.black = m_random.bounded(0, 41);
            o.white = m_random.bounded(180, 256);
            o.offsetX = between(-16, 16);
            o.offsetY = m_random.bounded(0, 7);
            o.jitter = between(0.2, 1.2);
        }
        // QString::arg fills the lowest numbered marker left, so the calls must stay in the order
        // of the markers. The screen's kind shows as its enum number.
        c.what = QStringLiteral("case %1: screen %2 font %3 %4 blur %5 noise %6 levels %7-%8 "
                                "offset %9,%10 jitter %11")
                     .arg(i)
                     .arg(int(kind))
                     .arg(font)
                     .arg(ntsc ? QStringLiteral("NTSC") : QStringLiteral("PAL"))
                     .arg(o.blur, 0, 'f', 2)
                     .arg(o.noise, 0, 'f', 1)
                     .arg(o.black)
                     .arg(o.white)
                     .arg(o.offsetX, 0, 'f', 1)
                     .arg(o.offsetY)
                     .arg(o.jitter, 0, 'f', 2);
        return c;
    }

    // CTest runs the two big tables as tests of their own, side by side
    // (tests/picture/CMakeLists.txt).
    static bool runApart() { return qEnvironmentVariableIsSet("LUMAPORT_PICTURE_TABLES_APART"); }
    // The checks a table row makes: all of them, or, under the sanitizers
    // (LUMAPORT_PICTURE_TABLE_SHARE=N, a build's checks many times slower),
    // one in N and at least two: a memory fault shows on a few checks as on
    // hundreds, and the plain build holds the tables' counts.
    static int checksOf(int count)
    {
        // An unset or non-numeric variable reads as 0, which falls through to the full count
        // below.
        const int share = qEnvironmentVariableIntValue("LUMAPORT_PICTURE_TABLE_SHARE");
        // Integer division with a floor of two: with a share of 8, 200 checks become 25 and 30
        // become 3; with a share of 20, 30 / 20 = 1 is raised to 2.
        return share > 1 ? std::max(2, count / share) : count;
    }

private slots:
    // Qt Test runs this before any table or test, and a failure here keeps the others from
    // running. They depend on that, since makeCase divides by the number of fonts and
    // blankScreenNeedsACalibration takes m_fonts[1].
    void initTestCase()
    {
        for (const QString &name : pictureFontNames()) {
            const QString path = kConsoleFonts + u'/' + name;
            // Tested before loading so that a machine without the fonts gets the path and the
            // package to install as its message.
            QVERIFY2(QFileInfo::exists(path), qPrintable(path + " (console-setup-linux)"));
            m_fonts.push_back(chipFontFromPsf(path));
        }
        // Added last, so the console fonts keep the indexes of their order in pictureFontNames().
        m_fonts.push_back(chipFontFromPicture(kFixtures + QStringLiteral("/font_1bit.bmp")));
    }

    // No false failure: every clean picture passes, whatever the analog
    // path within its realistic range, the screen, the font, the standard,
    // the grabber's size.
    void cleanPicturesPass_data()
    {
        QTest::addColumn<Path>("path");
        QTest::addColumn<int>("count");
        QTest::addColumn<QSize>("grabbed"); // the grabber's own size; empty: as sent
        // When true, the grid comes from a check of another frame and is handed over in the
        // options; when false, the check has to find it in the picture itself.
        QTest::addColumn<bool>("calibrated");
        QTest::addColumn<int>("columns");
        QTest::newRow("default impairments") << Path::Default << 200 << QSize() << false << 30;
        QTest::newRow("harsh impairments") << Path::Harsh << 250 << QSize() << false << 30;
        QTest::newRow("grabber scales to 640 x 480")
            << Path::Default << 40 << QSize(640, 480) << false << 30;
        QTest::newRow("36 columns (--columns)") << Path::Harsh << 30 << QSize() << false << 36;
        QTest::newRow("stored calibration, no search")
            << Path::Harsh << 40 << QSize() << true << 30;
    }
    void cleanPicturesPass()
    {
        // In a test with a table this skips the current row alone, so the skip is reported once
        // per row.
        if (runApart())
            QSKIP("run as tst_picturecheck_<table>");
        QFETCH(Path, path);
        QFETCH(int, count);
        // Reduced before the loop, so the count printed at the end is the number of checks really
        // made.
        count = checksOf(count);
        QFETCH(QSize, grabbed);
        QFETCH(bool, calibrated);
        QFETCH(int, columns);
        m_random.seed(kTableSeed);
        // A failed check is counted and the loop goes on, so one run tells how many cases fail;
        // first keeps the words of the earliest one for the final message.
        int failures = 0;
        double worst = 1;
        QString first;
        for (int i = 0; i < count; ++i) {
            sim::ScreenGeometry geometry;
            geometry.columns = columns;
            Case c = makeCase(i, path, geometry);
            QImage frame = analogFrame(c.screen, c.options, VideoFault::None, i);
            // A default QSize is -1 by -1 and thus invalid, which leaves the frame as sent.
            // Ignoring the aspect ratio lets width and height scale by different factors, so the
            // check cannot assume the nominal scale on either axis.
            if (grabbed.isValid())
                frame = frame.scaled(grabbed, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            CheckOptions options;
            if (calibrated) {
                // What a fixture's calibration stores: the fit of an earlier
                // picture of the same path.
                const CheckResult earlier = checkPicture(
                    analogFrame(c.screen, c.options, VideoFault::None, i + 1), c.screen, {});
                // Unlike a failure of the check under test, a failed calibration ends the row at
                // once: without a good grid the remaining comparison would say nothing.
                QVERIFY2(earlier.passed, qPrintable(earlier.reason));
                options.calibration = earlier.grid;
            }
            const CheckResult result = checkPicture(frame, c.screen, options);
            worst = std::min(worst, result.worstSimilarity);
            if (!result.passed) {
                ++failures;
                if (first.isEmpty())
                    first = c.what + QStringLiteral(": ") + result.reason;
            }
        }
        // Printed ahead of the verdict, because QVERIFY2 leaves the function on failure and the
        // summary would be lost.
        qInfo("%d clean checks, %d failed, worst cell similarity %.3f", count, failures, worst);
        QVERIFY2(failures == 0, qPrintable(first));
    }

    // No false pass: every fault fails, on the cells or the measurement it is
    // about, and names nothing else.
    void faultsFail_data()
    {
        QTest::addColumn<VideoFault>("fault");
        QTest::addColumn<Path>("path");
        QTest::addColumn<int>("count");
        QTest::newRow("glyph-row: a font memory row")
            << VideoFault::GlyphRow << Path::Default << 100;
        QTest::newRow("stuck-column") << VideoFault::StuckColumn << Path::Default << 100;
        // Just these two faults also run on the harsh path. Blur there can make a neighbouring
        // cell differ, which faultsFail counts without failing, as long as the worst cell is
        // right.
        QTest::newRow("stuck-column, harsh path") << VideoFault::StuckColumn << Path::Harsh << 30;
        QTest::newRow("wrong-char") << VideoFault::WrongChar << Path::Default << 100;
        QTest::newRow("wrong-char, harsh path") << VideoFault::WrongChar << Path::Harsh << 30;
        QTest::newRow("shift") << VideoFault::Shift << Path::Default << 100;
        QTest::newRow("standard") << VideoFault::Standard << Path::Default << 100;
        QTest::newRow("contrast") << VideoFault::Contrast << Path::Default << 100;
    }
    void faultsFail()
    {
        if (runApart())
            QSKIP("run as tst_picturecheck_<table>");
        QFETCH(VideoFault, fault);
        QFETCH(Path, path);
        QFETCH(int, count);
        count = checksOf(count);
        // Same seed as in cleanPicturesPass, so case i on the default path has the same offsets
        // here as there: a fault is tried on a path whose clean picture is tested too.
        m_random.seed(kTableSeed);
        // passes counts faults the check missed, wrong those it caught for another reason; a case
        // lands in one of them at most. Both must end at zero, while others is just reported.
        int passes = 0, wrong = 0, checks = 0, others = 0;
        QString first, firstOther;
        for (int i = 0; i < count; ++i) {
            const Case c = makeCase(i, path);
            // Takes the same screen, options and fault as analogFrame below, so that the place it
            // reports is the one the picture shows.
            const FaultPlace place = faultPlace(c.screen, c.options, fault);
            QCOMPARE(place.fault, fault); // every screen here can show every fault
            // The fault goes into the picture alone; the check is still given the faultless screen
            // as its expectation.
            const QImage frame = analogFrame(c.screen, c.options, fault, i);
            const CheckResult result = checkPicture(frame, c.screen, {});
            ++checks;
            QString problem;
            if (result.passed) {
                ++passes;
                problem = QStringLiteral("passed");
            } else {
                // The worst cell named is the fault's; others are counted
                // (the blur of a harsh path can carry a difference into a
                // neighbour the check does not manage to excuse).
                auto cellsAre = [&](auto belongs) {
                    // Returns an empty string when the naming is right, or else the words of the
                    // problem. The first entry of differing is taken as the worst cell, so this
                    // relies on the check putting the worst one first.
                    if (result.differing.empty())
                        return QStringLiteral("no cell named: ") + result.reason;
                    if (!belongs(result.differing.front()))
                        return QStringLiteral("row %1 column %2 named worst: ")
                                   .arg(result.differing.front().row)
                                   .arg(result.differing.front().column) +
                               result.reason;
                    // The front cell has already passed belongs, so what is counted here are the
                    // less different cells after it, one count per cell and not per case.
                    for (const CellDiff &d : result.differing)
                        if (!belongs(d)) {
                            ++others;
                            if (firstOther.isEmpty())
                                firstOther = c.what + QStringLiteral(": row %1 column %2 named too")
                                                          .arg(d.row)
                                                          .arg(d.column);
                        }
                    return QString();
                };
                switch (fault) {
                case VideoFault::GlyphRow:
                    // A cell belongs if it is written and its glyph has pixels in the faulty font
                    // row. Naming a cell whose glyph is empty in that row is therefore an error,
                    // even though the fault touches many cells.
                    problem = cellsAre([&](const CellDiff &d) {
                        const sim::ScreenCell &cell = c.screen.cell(d.column, d.row);
                        return cell.written &&
                               c.screen.font(cell.font).row(cell.code, place.glyphRow) != 0;
                    });
                    break;
                // stuckColumn counts chip pixels, so it is divided down to a cell column: with 8
                // pixels to a cell, pixel 43 lies in cell column 5. Any row of that column is
                // right.
                case VideoFault::StuckColumn:
                    problem = cellsAre([&](const CellDiff &d) {
                        return d.column == place.stuckColumn / ChipFont::kCharWidth;
                    });
                    break;
                // One exact cell; QPoint holds the column as x and the row as y.
                case VideoFault::WrongChar:
                    problem = cellsAre(
                        [&](const CellDiff &d) { return QPoint(d.column, d.row) == place.cell; });
                    break;
                // A shift may show on either axis, so one failed offset is enough. From here on
                // the cases look at measurements and leave the differing cells alone.
                case VideoFault::Shift:
                    if (!failedOn(result, QStringLiteral("grid_offset_x")) &&
                        !failedOn(result, QStringLiteral("grid_offset_y")))
                        problem = QStringLiteral("not on the offset: ") + result.reason;
                    break;
                case VideoFault::Standard:
                    if (!failedOn(result, QStringLiteral("lines_per_field")))
                        problem = QStringLiteral("not on the lines: ") + result.reason;
                    break;
                case VideoFault::Contrast:
                    if (!failedOn(result, QStringLiteral("contrast")))
                        problem = QStringLiteral("not on the contrast: ") + result.reason;
                    break;
                // Each fault in the table has its case above. One added to the table without a
                // case would end here with an empty problem, and be tested just for failing, not
                // for what it names.
                default:
                    break;
                }
                if (!problem.isEmpty())
                    ++wrong;
            }
            if (!problem.isEmpty() && first.isEmpty())
                first = c.what + QStringLiteral(": ") + problem;
        }
        qInfo("%d checks of %s: %d passed, %d named the wrong cells or measurement, %d cells "
              "named beside the fault's",
              checks, qPrintable(videoFaultWord(fault)), passes, wrong, others);
        if (others > 0)
            qInfo("first: %s", qPrintable(firstOther));
        QVERIFY2(passes == 0 && wrong == 0, qPrintable(first));
    }

    // A blank screen is a legitimate expectation: without ink the grid
    // cannot be found, and the check says so; with a calibration it checks
    // that nothing shows, and names a cell that does.
    void blankScreenNeedsACalibration()
    {
        // The same arguments build the blank screen below, and all frames here share one set of
        // analog options. That keeps the grid in the same place, which is what makes the fit of
        // this text picture usable as the blank one's calibration.
        const sim::ChipScreen text = pictureScreen(ScreenKind::Text, m_fonts[1], false, 3);
        AnalogOptions analog;
        const CheckResult fitted =
            checkPicture(analogFrame(text, analog, VideoFault::None, 0), text, {});
        QVERIFY2(fitted.passed, qPrintable(fitted.reason));

        sim::ChipScreen blank = pictureScreen(ScreenKind::Text, m_fonts[1], false, 3);
        // Clears a screen that held text, by feeding it the clear sequence rather than by building
        // an empty one.
        feedScreen(blank, kClear);
        const QImage blankFrame = analogFrame(blank, analog, VideoFault::None, 1);
        const CheckResult unknown = checkPicture(blankFrame, blank, {});
        QVERIFY(!unknown.passed);
        QVERIFY(!unknown.gridFound);
        QVERIFY2(unknown.reason.contains(QStringLiteral("cannot be found without a calibration")),
                 qPrintable(unknown.reason));

        CheckOptions calibrated;
        calibrated.calibration = fitted.grid;
        const CheckResult nothing = checkPicture(blankFrame, blank, calibrated);
        QVERIFY2(nothing.passed, qPrintable(nothing.reason));
        // No contrast may be measured at all where no ink is expected, so this asks for a null
        // pointer, not for a passed judgement.
        QVERIFY(!measurement(nothing, QStringLiteral("contrast")));

        // One character where the screen should be blank.
        sim::ChipScreen one = blank;
        // cursorTo takes the column first and then the row; the stray character must be named as
        // column 7, row 4. The expectation handed to the check stays the blank screen.
        feedScreen(one, cursorTo(7, 4) + "W");
        const CheckResult stray =
            checkPicture(analogFrame(one, analog, VideoFault::None, 2), blank, calibrated);
        QVERIFY(!stray.passed);
        QCOMPARE(int(stray.differing.size()), 1);
        QCOMPARE(stray.differing.front().column, 7);
        QCOMPARE(stray.differing.front().row, 4);
        QVERIFY2(stray.reason.contains(QStringLiteral("row 4 column 7 empty")),
                 qPrintable(stray.reason));
    }

    // Where the model is not the chip, the check leaves the cells out.
    void regionLeavesCellsOut_data()
    {
        QTest::addColumn<CellRegion>("region");
        QTest::addColumn<bool>("passes");
        const Case c = makeCase(0, Path::Default);
        // The body builds case 0 again, with the same screen but freshly drawn offsets. The rows
        // below hold as long as faultPlace picks the same cell for both, so its choice must not
        // depend on the offsets.
        const QPoint wrong = faultPlace(c.screen, c.options, VideoFault::WrongChar).cell;
        CellRegion all;
        QTest::newRow("every cell: the wrong one fails") << all << false;
        CellRegion skipCell;
        skipCell.skipCells = {wrong};
        QTest::newRow("the cell skipped") << skipCell << true;
        CellRegion skipRow;
        skipRow.skipRows = {wrong.y()};
        QTest::newRow("its row skipped") << skipRow << true;
        CellRegion otherRows;
        // The remainder keeps both rows on the screen: with 16 rows and the wrong cell in row 15,
        // these are rows 0 and 1. On a screen of three rows or more neither can be the wrong
        // cell's own.
        otherRows.rows = {(wrong.y() + 1) % c.screen.rows(), (wrong.y() + 2) % c.screen.rows()};
        QTest::newRow("limited to other rows") << otherRows << true;
        CellRegion itsColumn;
        // The limit still takes in the wrong cell, so this row must fail; it shows that limiting
        // by column does not simply switch the check off.
        itsColumn.columns = {wrong.x()};
        QTest::newRow("limited to its column") << itsColumn << false;
    }
    void regionLeavesCellsOut()
    {
        QFETCH(CellRegion, region);
        QFETCH(bool, passes);
        const Case c = makeCase(0, Path::Default);
        CheckOptions options;
        options.region = region;
        // The same wrong character is drawn for all rows of the table, so the region alone decides
        // between pass and fail.
        const CheckResult result = checkPicture(
            analogFrame(c.screen, c.options, VideoFault::WrongChar, 0), c.screen, options);
        QVERIFY2(result.passed == passes, qPrintable(result.reason));
    }

    // The results are verdict's measurements: named, with their limits as
    // validators, judged; a clean check's are all passed and on the grid the
    // picture was drawn with.
    void measurementsAreVerdicts()
    {
        const Case c = makeCase(0, Path::Default);
        const QImage frame = analogFrame(c.screen, c.options, VideoFault::None, 0);
        const CheckResult result = checkPicture(frame, c.screen, {});
        QVERIFY2(result.passed, qPrintable(result.reason));
        // The order counts, since the whole list is compared below, and indexes 0 and 7 are used
        // there to pick grid_offset_x and lines_per_field.
        const QStringList names{QStringLiteral("grid_offset_x"),
                                QStringLiteral("grid_offset_y"),
                                QStringLiteral("grid_scale_x"),
                                QStringLiteral("grid_scale_y"),
                                QStringLiteral("black_level"),
                                QStringLiteral("white_level"),
                                QStringLiteral("contrast"),
                                QStringLiteral("lines_per_field"),
                                QStringLiteral("worst_cell_similarity"),
                                QStringLiteral("cells_differing")};
        QStringList got;
        for (const verdict::Judged &j : result.measurements) {
            got << j.measurement.name;
            QVERIFY2(j.judgement.passed, qPrintable(j.judgement.reason));
            QVERIFY(std::holds_alternative<double>(j.measurement.value));
            QVERIFY(verdict::comparisonOf(j.validators).has_value());
            QVERIFY(*verdict::comparisonOf(j.validators) != verdict::NumericComparison::LOG);
        }
        // A mismatch ends the test here, so the lookups below cannot return null when they are
        // dereferenced.
        QCOMPARE(got, names);
        QCOMPARE(*verdict::comparisonOf(measurement(result, names[0])->validators),
                 verdict::NumericComparison::GELE);
        QCOMPARE(*verdict::comparisonOf(measurement(result, names[7])->validators),
                 verdict::NumericComparison::EQT);
        // Case 0 is a PAL screen, whose 576 picture lines make two fields of 288.
        QCOMPARE(std::get<double>(measurement(result, names[7])->measurement.value), 288.0);
        const GridFit nominal = nominalGrid(c.screen, frame.size());
        // A scale error adds up across the screen: 0.005 over 240 chip pixels, 30 columns of 8, is
        // 1.2 picture pixels at the far edge.
        QVERIFY(std::abs(result.grid.scaleX - nominal.scaleX) < 0.005);
        // Each chip line covers two picture lines, one in each field, so the vertical scale is a
        // whole 2. The vertical offset is drawn in whole lines too and is compared without a
        // tolerance, while offsetX has a fraction and gets half a pixel.
        QCOMPARE(result.grid.scaleY, 2.0);
        QVERIFY(std::abs(result.grid.offsetX - nominal.offsetX - c.options.offsetX) < 0.5);
        QCOMPARE(result.grid.offsetY, nominal.offsetY + c.options.offsetY);
        QVERIFY(std::abs(result.black - c.options.black) < 3);
        QVERIFY2(std::abs(result.white - c.options.white) < 12,
                 qPrintable(QString::number(result.white)));
    }

    // No picture, or another picture, fails clearly, as does a grabber's
    // colour frame not: it is taken as grey.
    void framesWithoutThePicture()
    {
        const Case c = makeCase(2, Path::Default);
        QVERIFY(checkPicture(QImage(), c.screen, {}).reason == QStringLiteral("no picture"));
        // An even dark grey of PAL size: a picture is there, but nothing in it that a grid could
        // be fitted to.
        QImage black(720, 576, QImage::Format_Grayscale8);
        black.fill(16);
        const CheckResult none = checkPicture(black, c.screen, {});
        QVERIFY(!none.passed);
        QVERIFY2(none.reason.startsWith(QStringLiteral("the chip's grid is not in the picture")),
                 qPrintable(none.reason));
        // Turning grey into RGB32 gives three equal channels, so no brightness is lost and the
        // check has to pass as it would on the grey frame.
        const QImage colour = analogFrame(c.screen, c.options, VideoFault::None, 0)
                                  .convertToFormat(QImage::Format_RGB32);
        const CheckResult fromColour = checkPicture(colour, c.screen, {});
        QVERIFY2(fromColour.passed, qPrintable(fromColour.reason));
    }

    // Waiting until consecutive frames agree: noise and jitter agree, one
    // character drawn does not.
    void consecutiveFramesAgree()
    {
        for (int i = 0; i < 10; ++i) {
            Case c = makeCase(i, Path::Harsh);
            // Keeps the harsh options of makeCase but makes all ten screens Text ones, with the
            // font changing each time and the standard every other time.
            c.screen = pictureScreen(ScreenKind::Text, m_fonts[std::size_t(i) % m_fonts.size()],
                                     i % 2 == 1, unsigned(i));
            const QImage a = analogFrame(c.screen, c.options, VideoFault::None, 0);
            const QImage b = analogFrame(c.screen, c.options, VideoFault::None, 1);
            QVERIFY2(framesAgree(a, b),
                     qPrintable(c.what + QStringLiteral(": %1").arg(frameDifference(a, b))));
            // One character drawn on an empty row.
            sim::ChipScreen more = c.screen;
            // The row works out as 3 - i % 4: cases 0 to 3 give 7 % 4 = 3, 6 % 4 = 2, 5 % 4 = 1
            // and 4 % 4 = 0, so the character visits rows 3 down to 0.
            feedScreen(more, cursorTo(5, (7 - i % 4) % 4) + "#");
            // Drawn with the same frame number as b, so the one thing that sets this comparison
            // apart from the agreeing one is the added character.
            const QImage drawn = analogFrame(more, c.options, VideoFault::None, 1);
            QVERIFY2(!framesAgree(a, drawn),
                     qPrintable(c.what + QStringLiteral(": %1").arg(frameDifference(a, drawn))));
        }
        // Frames of different sizes count as wholly different, with the largest grey difference
        // there is. The pixels of these images are not initialised, so the answer must come from
        // the sizes alone.
        QCOMPARE(frameDifference(QImage(720, 576, QImage::Format_Grayscale8),
                                 QImage(720, 480, QImage::Format_Grayscale8)),
                 255.0);
    }

    // The three pictures: the frame, the expected one where the check found
    // the grid, and the difference with the differing cell outlined in red.
    void evidenceOutlinesTheCells()
    {
        const Case c = makeCase(0, Path::Default);
        const QImage frame = analogFrame(c.screen, c.options, VideoFault::WrongChar, 0);
        const CheckResult result = checkPicture(frame, c.screen, {});
        QVERIFY(!result.passed);
        // Exactly one cell, which makes front() below valid and lets the red pixels be those of a
        // single outline.
        QCOMPARE(int(result.differing.size()), 1);
        const Evidence evidence = evidencePictures(frame, c.screen, result);
        QCOMPARE(evidence.captured.size(), frame.size());
        QCOMPARE(evidence.expected.size(), frame.size());
        QCOMPARE(evidence.expected.format(), QImage::Format_Grayscale8);
        QCOMPARE(evidence.difference.size(), frame.size());
        const CellDiff &cell = result.differing.front();
        // A cell is 8 by 12 chip pixels, and the outline runs one picture pixel outside it. With
        // offsetX 3.6, scaleX 2.5 and column 5 the edge is at 103.6, which floors to 103 and gives
        // left = 102. Flooring, unlike a plain cast, also rounds a negative position outward.
        const int left =
            int(std::floor(result.grid.offsetX + cell.column * 8 * result.grid.scaleX)) - 1;
        const int top =
            int(std::floor(result.grid.offsetY + cell.row * 12 * result.grid.scaleY)) - 1;
        const QRgb red = qRgb(255, 32, 32);
        // Five pixels away from the corner, so that this tests the left side and the next line the
        // top side, each on its own.
        QCOMPARE(evidence.difference.pixel(left, top + 5), red);
        QCOMPARE(evidence.difference.pixel(left + 5, top), red);
        int reds = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                reds += evidence.difference.pixel(x, y) == red;
        // A cell 20 by 24 picture pixels has an outline of 2 * (22 + 26) - 4 = 92 pixels; the
        // bound leaves room for other scales but catches red spread over the picture.
        QVERIFY(reds < 200); // one cell's outline
        // Where the cells are alike the expected picture is the frame, but for noise.
        const CheckResult clean =
            checkPicture(analogFrame(c.screen, c.options, VideoFault::None, 0), c.screen, {});
        const Evidence alike = evidencePictures(
            analogFrame(c.screen, c.options, VideoFault::None, 0), c.screen, clean);
        double sum = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                sum +=
                    std::abs(qGray(alike.captured.pixel(x, y)) - qGray(alike.expected.pixel(x, y)));
        // The mean difference per pixel, in grey levels. For a frame of 720 by 576 the sum must
        // stay below 414720 * 8 = 3317760, so noise passes but an expected picture drawn out of
        // place or at wrong levels has little room.
        QVERIFY2(sum / (frame.width() * frame.height()) < 8,
                 qPrintable(QString::number(sum / (frame.width() * frame.height()))));
    }
};

// Runs on a QCoreApplication, so no display is needed; QImage works without one. The moc file is
// included below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TstPictureCheck)
#include "tst_picturecheck.moc"
