// When the received-data pane shows what arrived: at most once a frame.
#include "app/FramePacer.h"

#include <QTest>

using namespace lumaport;

class TstFramePacer : public QObject
{
    Q_OBJECT
private slots:
    // Runs taken at these times (ms), the pane showing whenever the pacer says
    // so: when each showing happens.
    void showings_data()
    {
        QTest::addColumn<QList<int>>("runs");
        QTest::addColumn<QList<int>>("shown");
        QTest::newRow("the first run shows at once") << QList<int>{100} << QList<int>{100};
        QTest::newRow("runs a frame apart each show at once")
            << QList<int>{0, 16, 40} << QList<int>{0, 16, 40};
        QTest::newRow("a run within the frame waits for its end")
            << QList<int>{0, 5} << QList<int>{0, 16};
        QTest::newRow("a burst of runs is one showing a frame")
            << QList<int>{0, 1, 2, 3, 9, 15, 17, 20, 31} << QList<int>{0, 16, 32};
    }
    void showings()
    {
        QFETCH(QList<int>, runs);
        QFETCH(QList<int>, shown);
        FramePacer pacer;
        QList<int> showings;
        std::optional<std::int64_t> due; // a showing waits for its frame to end
        for (const int at : runs) {
            if (due && *due <= at) {
                pacer.shownAt(*due);
                showings << int(*due);
                due.reset();
            }
            if (due)
                continue; // gathered into the showing that waits
            if (const std::int64_t delay = pacer.delayAt(at); delay > 0) {
                due = at + delay;
            } else {
                pacer.shownAt(at);
                showings << at;
            }
        }
        if (due)
            showings << int(*due);
        QCOMPARE(showings, shown);
    }
};

QTEST_GUILESS_MAIN(TstFramePacer)
#include "tst_framepacer.moc"
