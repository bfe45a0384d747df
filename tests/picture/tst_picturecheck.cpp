// The picture check against the analog picture: clean pictures, with the
// analog path's default impairments and with harsh ones, never fail; every
// injected fault fails, naming the cells or the measurement it is about.
#include "picture/AnalogPicture.h"
#include "picture/PictureCheck.h"
#include "support/PictureScreens.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

using namespace lumaport;
using namespace lumaport::picture;
using namespace lumaport::test;

namespace {

const QString kConsoleFonts = QStringLiteral(LUMAPORT_CONSOLE_FONTS);
const QString kFixtures = QStringLiteral(LUMAPORT_FONT_FIXTURES);

enum class Path
{
    Default, // the analog options' defaults, offsets varied a little
    Harsh,   // blur, noise, levels, offsets and jitter pushed to their realistic ends
};

struct Case
{
    sim::ChipScreen screen;
    AnalogOptions options;
    QString what;
};

const verdict::Judged *measurement(const CheckResult &result, const QString &name)
{
    for (const verdict::Judged &j : result.measurements)
        if (j.measurement.name == name)
            return &j;
    return nullptr;
}

bool failedOn(const CheckResult &result, const QString &name)
{
    const verdict::Judged *j = measurement(result, name);
    return j && !j->judgement.passed;
}

} // namespace

Q_DECLARE_METATYPE(Path)
Q_DECLARE_METATYPE(lumaport::picture::VideoFault)

class TstPictureCheck : public QObject
{
    Q_OBJECT

    std::vector<ChipFont> m_fonts;
    QRandomGenerator m_random{20270103};

    double between(double low, double high)
    {
        return low + (high - low) * m_random.generateDouble();
    }

    // Case number i of a run: the screen's kind, font, standard and seed
    // vary with i, the analog path as path says.
    Case makeCase(int i, Path path, sim::ScreenGeometry geometry = {})
    {
        constexpr std::array kinds{ScreenKind::Text, ScreenKind::Inverted, ScreenKind::Full,
                                   ScreenKind::FewCells, ScreenKind::Cursor};
        const ScreenKind kind = kinds[std::size_t(i) % kinds.size()];
        const std::size_t font = std::size_t(i / 5) % m_fonts.size();
        const bool ntsc = (i / 3) % 2 == 1;
        Case c{pictureScreen(kind, m_fonts[font], ntsc, unsigned(i), geometry), {}, {}};
        AnalogOptions &o = c.options;
        o.seed = std::uint32_t(1000 + i);
        if (path == Path::Default) {
            o.offsetX = between(-6, 6);
            o.offsetY = m_random.bounded(0, 3);
        } else {
            o.blur = between(0.4, 2.0);
            o.noise = between(1.0, 8.0);
            o.black = m_random.bounded(0, 41);
            o.white = m_random.bounded(180, 256);
            o.offsetX = between(-16, 16);
            o.offsetY = m_random.bounded(0, 7);
            o.jitter = between(0.2, 1.2);
        }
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

private slots:
    void initTestCase()
    {
        for (const QString &name : pictureFontNames()) {
            const QString path = kConsoleFonts + u'/' + name;
            QVERIFY2(QFileInfo::exists(path), qPrintable(path + " (console-setup-linux)"));
            m_fonts.push_back(chipFontFromPsf(path));
        }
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
        QFETCH(Path, path);
        QFETCH(int, count);
        QFETCH(QSize, grabbed);
        QFETCH(bool, calibrated);
        QFETCH(int, columns);
        int failures = 0;
        double worst = 1;
        QString first;
        for (int i = 0; i < count; ++i) {
            sim::ScreenGeometry geometry;
            geometry.columns = columns;
            Case c = makeCase(i, path, geometry);
            QImage frame = analogFrame(c.screen, c.options, VideoFault::None, i);
            if (grabbed.isValid())
                frame = frame.scaled(grabbed, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            CheckOptions options;
            if (calibrated) {
                // What a fixture's calibration stores: the fit of an earlier
                // picture of the same path.
                const CheckResult earlier = checkPicture(
                    analogFrame(c.screen, c.options, VideoFault::None, i + 1), c.screen, {});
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
        QTest::newRow("glyph-row, harsh path") << VideoFault::GlyphRow << Path::Harsh << 30;
        QTest::newRow("stuck-column") << VideoFault::StuckColumn << Path::Default << 100;
        QTest::newRow("stuck-column, harsh path") << VideoFault::StuckColumn << Path::Harsh << 30;
        QTest::newRow("wrong-char") << VideoFault::WrongChar << Path::Default << 100;
        QTest::newRow("wrong-char, harsh path") << VideoFault::WrongChar << Path::Harsh << 30;
        QTest::newRow("shift") << VideoFault::Shift << Path::Default << 100;
        QTest::newRow("standard") << VideoFault::Standard << Path::Default << 100;
        QTest::newRow("contrast") << VideoFault::Contrast << Path::Default << 100;
    }
    void faultsFail()
    {
        QFETCH(VideoFault, fault);
        QFETCH(Path, path);
        QFETCH(int, count);
        int passes = 0, wrong = 0, checks = 0;
        QString first;
        for (int i = 0; i < count; ++i) {
            const Case c = makeCase(i, path);
            const FaultPlace place = faultPlace(c.screen, c.options, fault);
            QCOMPARE(place.fault, fault); // every screen here can show every fault
            const QImage frame = analogFrame(c.screen, c.options, fault, i);
            const CheckResult result = checkPicture(frame, c.screen, {});
            ++checks;
            QString problem;
            if (result.passed) {
                ++passes;
                problem = QStringLiteral("passed");
            } else {
                // The cells named are the fault's, and there is one at least.
                auto cellsAre = [&](auto belongs) {
                    if (result.differing.empty())
                        return QStringLiteral("no cell named: ") + result.reason;
                    for (const CellDiff &d : result.differing)
                        if (!belongs(d))
                            return QStringLiteral("row %1 column %2 named: ")
                                       .arg(d.row)
                                       .arg(d.column) +
                                   result.reason;
                    return QString();
                };
                switch (fault) {
                case VideoFault::GlyphRow:
                    problem = cellsAre([&](const CellDiff &d) {
                        const sim::ScreenCell &cell = c.screen.cell(d.column, d.row);
                        return cell.written &&
                               c.screen.font(cell.font).row(cell.code, place.glyphRow) != 0;
                    });
                    break;
                case VideoFault::StuckColumn:
                    problem = cellsAre([&](const CellDiff &d) {
                        return d.column == place.stuckColumn / ChipFont::kCharWidth;
                    });
                    break;
                case VideoFault::WrongChar:
                    problem = cellsAre(
                        [&](const CellDiff &d) { return QPoint(d.column, d.row) == place.cell; });
                    break;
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
                default:
                    break;
                }
                if (!problem.isEmpty())
                    ++wrong;
            }
            if (!problem.isEmpty() && first.isEmpty())
                first = c.what + QStringLiteral(": ") + problem;
        }
        qInfo("%d checks of %s: %d passed, %d named the wrong cells or measurement", checks,
              qPrintable(videoFaultWord(fault)), passes, wrong);
        QVERIFY2(passes == 0 && wrong == 0, qPrintable(first));
    }
};

QTEST_GUILESS_MAIN(TstPictureCheck)
#include "tst_picturecheck.moc"
