// When the received-data pane draws what came in: at most once a frame, the
// frames growing while bytes keep coming.
#include "app/pane/FramePacer.h"

#include <QTest>

using namespace lumaport;

class TstFramePacer : public QObject
{
    Q_OBJECT
private slots:
    // Runs taken at these times (ms), the pane drawing whenever the pacer says
    // so: when each drawing happens.
    void drawings_data()
    {
        QTest::addColumn<QList<int>>("runs");
        QTest::addColumn<QList<int>>("drawn");
        QTest::newRow("the first run is drawn at once") << QList<int>{100} << QList<int>{100};
        QTest::newRow("runs a frame apart are each drawn at once")
            << QList<int>{0, 40, 80} << QList<int>{0, 40, 80};
        QTest::newRow("a run within the frame waits for its end")
            << QList<int>{0, 5} << QList<int>{0, 40};
        QTest::newRow("a burst of runs is one drawing a frame")
            << QList<int>{0, 1, 2, 3, 9, 15, 39} << QList<int>{0, 40};
        QTest::newRow("frames grow to the longest while runs keep coming")
            << QList<int>{0, 1, 45, 130, 135} << QList<int>{0, 40, 120, 220};
        QTest::newRow("a quiet spell makes frames short again")
            << QList<int>{0, 1, 45, 300, 301} << QList<int>{0, 40, 120, 300, 340};
    }
    void drawings()
    {
        QFETCH(QList<int>, runs);
        QFETCH(QList<int>, drawn);
        FramePacer pacer;
        QList<int> drawings;
        std::optional<std::int64_t> due; // a drawing waits for its frame to end
        for (const int at : runs) {
            if (due && *due <= at) {
                pacer.drawnAt(*due);
                drawings << int(*due);
                due.reset();
            }
            if (due)
                continue; // gathered into the drawing that waits
            if (const std::int64_t delay = pacer.delayAt(at); delay > 0) {
                due = at + delay;
            } else {
                pacer.drawnAt(at);
                drawings << at;
            }
        }
        if (due)
            drawings << int(*due);
        QCOMPARE(drawings, drawn);
    }
};

QTEST_GUILESS_MAIN(TstFramePacer)
#include "tst_framepacer.moc"
