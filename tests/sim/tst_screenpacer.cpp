// The pacing of the screen's picture: at most one showing per interval, and
// the last change always shown. Times are given, so nothing here waits.
#include "sim/ScreenPacer.h"

#include <QTest>

using namespace lumaport::sim;
using namespace std::chrono_literals;

namespace {

const SimTime t0 = SimTime{} + 1h;

} // namespace

class TstScreenPacer : public QObject
{
    Q_OBJECT
private slots:
    void nothingChangedNothingToShow()
    {
        ScreenPacer pacer;
        QVERIFY(!pacer.pending());
        QVERIFY(!pacer.dueAt());
        QVERIFY(!pacer.due(t0));
        pacer.changed();
        pacer.shown(t0);
        QVERIFY(!pacer.due(t0 + 1s));
    }

    void firstChangeShowsAtOnce()
    {
        ScreenPacer pacer;
        pacer.changed();
        QVERIFY(pacer.due(t0));
    }

    void changeSoonAfterAShowingWaitsForTheInterval()
    {
        ScreenPacer pacer(100ms);
        pacer.changed();
        pacer.shown(t0);
        pacer.changed();
        QCOMPARE(pacer.dueAt(), std::optional<SimTime>(t0 + 100ms));
        QVERIFY(!pacer.due(t0 + 10ms));
        QVERIFY(!pacer.due(t0 + 99ms));
        QVERIFY(pacer.due(t0 + 100ms));
        // A change long after the last showing is shown at once.
        pacer.shown(t0 + 100ms);
        pacer.changed();
        QVERIFY(pacer.due(t0 + 5s));
    }

    // Changes every 3 ms for a second, shown whenever the pacer allows, as
    // lumaport-sim's loop does: ten showings a second at most, and the picture
    // ends up showing the last change.
    void aBurstOfChangesIsShownTenTimesASecondAndToTheEnd()
    {
        ScreenPacer pacer;
        int showings = 0;
        SimTime now = t0;
        std::optional<SimTime> lastShown;
        SimTime lastChange = t0;
        for (; now < t0 + 1s; now += 1ms) {
            if ((now - t0) % 3ms == 0ms) {
                pacer.changed();
                lastChange = now;
            }
            if (pacer.due(now)) {
                if (lastShown)
                    QVERIFY(now - *lastShown >= ScreenPacer::kDefaultInterval);
                pacer.shown(now);
                lastShown = now;
                ++showings;
            }
        }
        QVERIFY(pacer.pending());
        const SimTime due = *pacer.dueAt();
        QVERIFY(due >= lastChange);
        QVERIFY(due <= lastChange + ScreenPacer::kDefaultInterval);
        pacer.shown(due);
        ++showings;
        QCOMPARE(showings, 11); // at 0, 100, ... 900 ms and once after the burst
        QVERIFY(!pacer.pending());
    }
};

QTEST_GUILESS_MAIN(TstScreenPacer)
#include "tst_screenpacer.moc"
