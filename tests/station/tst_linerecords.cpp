// A run's records as LineRecords makes them, without a journal: the times a
// record carries when the wall clock jumps while its board runs.
#include "sequence/Steps.h"
#include "station/LineRecords.h"

#include <QTest>

using namespace lumaport;
using namespace lumaport::cli;

class TstLineRecords : public QObject
{
    Q_OBJECT
private slots:
    // The wall clock is set while a board runs (an NTP step, an operator):
    // the record's times stay UTC wall times, and its test time is the
    // board's own, never negative.
    void aClockJumpLeavesTheTestTime_data()
    {
        QTest::addColumn<qint64>("jumpMs");
        QTest::newRow("set back an hour") << qint64(-3600000);
        QTest::newRow("set forward an hour") << qint64(3600000);
        QTest::newRow("set back a second") << qint64(-1000);
        QTest::newRow("no jump") << qint64(0);
    }
    void aClockJumpLeavesTheTestTime()
    {
        QFETCH(qint64, jumpMs);
        qint64 wall = 1798761600000; // 2027-01-01T00:00:00Z
        LineSetup setup;
        setup.journal = false;
        LineRecords records(setup, QStringLiteral("board.seq"), "send \"clear screen\"\n", {},
                            [&wall] { return wall; });
        line::BoardRecord record = records.begin(QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(record.startedMs, wall);
        constexpr qint64 kBoardMs = 1650; // on the monotonic clock
        wall += kBoardMs + jumpMs;
        records.end(record, kBoardMs, kExitDone, {}, nullptr, nullptr);
        QCOMPARE(record.endedMs, wall);
        QCOMPARE(record.endedMs - record.startedMs, kBoardMs);
    }
};

QTEST_GUILESS_MAIN(TstLineRecords)
#include "tst_linerecords.moc"
