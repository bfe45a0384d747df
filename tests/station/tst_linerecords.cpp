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

    // A step tried again keeps every try in its record: each earlier try's
    // outcome and reason, every try's measurements with the try they came
    // from; the board is marginal by what its last try passed with.
    // The operator is in every record.
    void aRetriedStepKeepsEveryTry_data()
    {
        QTest::addColumn<QList<double>>("tries"); // the step's time in each try, in ms
        QTest::addColumn<bool>("marginal");       // the record's
        QTest::newRow("the earlier tries lost") << QList<double>{61, 70, 12} << false;
        QTest::newRow("a marginal last try not marking the board") << QList<double>{61, 30} << true;
        QTest::newRow("one try only") << QList<double>{12} << false;
    }
    void aRetriedStepKeepsEveryTry()
    {
        QFETCH(QList<double>, tries);
        QFETCH(bool, marginal);
        LineSetup setup;
        setup.journal = false;
        setup.operatorName = QStringLiteral("Ana Ruiz");
        LineRecords records(setup, QStringLiteral("board.seq"), "send \"get device id\"\n", {});
        std::optional<Step> step = parseStep(
            {"send", "get device id", "--until", "\\r", "--measure", "reply_ms", "--of", "time",
             "--units", "ms", "--max", "50", "--marginal-max", "20", "--retries", "2"},
            ".");
        QVERIFY(step);
        step->line = 1;
        // The tries as Bench::run() hands them over: the last, the earlier
        // ones in it.
        std::vector<StepResult> each;
        for (qsizetype i = 0; i < tries.size(); ++i) {
            StepResult result;
            result.attempt = int(i) + 1;
            result.received = "SN000001\r";
            result.ms = qint64(tries[i]);
            result.measurements.push_back(verdict::measure(
                step->verdict.measures.front(), result.received, tries[i], result.attempt));
            result.rejected = !result.measurements.back().judgement.passed;
            result.rejection = result.measurements.back().judgement.reason.toStdString();
            each.push_back(result);
        }
        StepResult last = each.back();
        last.earlier.assign(each.begin(), each.end() - 1);

        line::BoardRecord record = records.begin(QStringLiteral("/dev/ttyUSB0"));
        records.addStep(record, *step, last);
        QCOMPARE(record.operatorName, QStringLiteral("Ana Ruiz"));
        QCOMPARE(record.marginal, marginal);
        QCOMPARE(record.steps.size(), std::size_t(1));
        const line::StepRecord &kept = record.steps.front();
        QCOMPARE(kept.attempt, int(tries.size()));
        QCOMPARE(kept.earlier.size(), std::size_t(tries.size() - 1));
        for (std::size_t i = 0; i < kept.earlier.size(); ++i) {
            QCOMPARE(kept.earlier[i].attempt, int(i) + 1);
            QCOMPARE(kept.earlier[i].outcome, QStringLiteral("failed"));
            QCOMPARE(kept.earlier[i].reason, each[i].measurements.front().judgement.reason);
            QCOMPARE(kept.earlier[i].reply, QByteArray("SN000001\r"));
        }
        QCOMPARE(kept.measurements.size(), std::size_t(tries.size()));
        for (std::size_t i = 0; i < kept.measurements.size(); ++i) {
            QCOMPARE(kept.measurements[i].measurement.attempt, int(i) + 1);
            QCOMPARE(kept.measurements[i].measurement.value, verdict::Value(tries[qsizetype(i)]));
        }
    }
};

QTEST_GUILESS_MAIN(TstLineRecords)
#include "tst_linerecords.moc"
