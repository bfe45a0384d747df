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
#include <QTest>

using namespace lumaport;
using namespace lumaport::cli;

namespace {

// Text in a font whose every glyph is a box, on the model's screen.
sim::ChipScreen boardScreen()
{
    sim::ChipScreen screen;
    ChipFont font;
    for (int code = 0; code < 256; ++code)
        for (int y = 1; y < 11; ++y)
            font.setRow(std::uint8_t(code), y, std::uint8_t(y == 1 || y == 10 ? 0x7e : 0x42));
    font.setRow('A', 5, 0x7e);
    screen.setFont(0, font);
    screen.write("AAAA BBBB CCCC");
    return screen;
}

ScreenCheck checkOf(const QStringList &words)
{
    return parseStep(QStringList{"screen", "check"} + words, QDir::currentPath())->screen;
}

const verdict::Judged *named(const picture::CheckResult &result, const QString &name)
{
    for (const verdict::Judged &judged : result.measurements)
        if (judged.measurement.name == name)
            return &judged;
    return nullptr;
}

} // namespace

class TstScreenCheckRun : public QObject
{
    Q_OBJECT

private slots:
    void limitsOverTheDefaults_data()
    {
        QTest::addColumn<bool>("wrongChar"); // the picture has one cell wrong
        QTest::addColumn<QStringList>("limits");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<QString>("failing"); // a measurement whose judgement fails
        QTest::newRow("a clean picture, the defaults") << false << QStringList{} << true << "";
        QTest::newRow("a contrast asked for beyond the picture's")
            << false << QStringList{"--limit", "contrast:min=250"} << false << "contrast";
        QTest::newRow("a black level asked for below the picture's")
            << false << QStringList{"--limit", "black_level:below=5"} << false << "black_level";
        QTest::newRow("a wrong cell, the defaults")
            << true << QStringList{} << false << "cells_differing";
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
        const picture::CheckResult result = checkScreen(frame, screen, checkOf(limits), 2);
        QVERIFY2(result.passed == passed, qPrintable(result.reason));
        for (const verdict::Judged &judged : result.measurements)
            QCOMPARE(judged.measurement.attempt, 2);
        if (!failing.isEmpty()) {
            const verdict::Judged *judged = named(result, failing);
            QVERIFY(judged);
            QVERIFY(!judged->judgement.passed);
            QVERIFY2(result.reason.contains(failing), qPrintable(result.reason));
        }
        // A limit given replaces the check's own of its kind.
        if (limits.contains("contrast:min=250")) {
            const verdict::Judged *contrast = named(result, "contrast");
            const auto min = std::count_if(contrast->validators.begin(), contrast->validators.end(),
                                           [](const verdict::Validator &v) {
                                               return v.kind == verdict::Validator::Kind::Min;
                                           });
            QCOMPARE(min, 1);
        }
        if (wrongChar && !passed)
            QVERIFY2(result.reason.contains("row 0 column"), qPrintable(result.reason));
    }

    void aPictureThatSettles_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("settleMs");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("failure");
        QTest::newRow("a still picture")
            << "videotestsrc pattern=black is-live=true" << 120 << true << "";
        QTest::newRow("a moving picture never settles")
            << "videotestsrc pattern=smpte horizontal-speed=40 is-live=true" << 120 << false
            << "did not settle within";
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
        const SettledPicture picture =
            settledPicture(frames, 200, 20000, &std::chrono::steady_clock::now,
                           [&] { return clock.elapsed() >= 300; });
        QVERIFY(!picture.frame);
        QCOMPARE(picture.failure, QStringLiteral("stopped"));
        QVERIFY2(clock.elapsed() < 300 + 2 * kStopLookMs + 500,
                 qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TstScreenCheckRun)
#include "tst_screencheckrun.moc"
