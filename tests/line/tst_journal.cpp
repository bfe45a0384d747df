// The station's journal: records kept whole and read back by the filters of
// `results` (a measurement's name and outcome too), a mark for each target,
// a journal of the last version upgraded in place, a journal of a later version or no journal at
// all refused, a writer killed at any moment losing no record it had reported kept, with the file
// whole, two processes making one journal at once, and what is let go: nothing a target lacks, and
// a journal whose size stays bounded.
#include "line/Journal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <csignal>

using namespace lumaport::line;

namespace {

BoardRecord record(const QString &station, const QString &fixture, const QString &board,
                   const QString &result, qint64 endedMs)
{
    BoardRecord made = BoardRecord::made();
    made.station = station;
    made.fixture = fixture;
    made.boardId = board;
    made.result = result;
    made.exitStatus = result == QLatin1String("passed") ? 0 : 1;
    made.startedMs = endedMs - 1500;
    made.endedMs = endedMs;
    return made;
}

// A judged measurement as a step keeps it.
lumaport::verdict::Judged judged(const QString &name, lumaport::verdict::Value value, bool passed,
                                 bool marginal = false, int attempt = 1)
{
    using lumaport::verdict::Validator;
    lumaport::verdict::Judged made;
    made.measurement = {name, std::move(value), QStringLiteral("ms"), attempt};
    made.validators = {
        Validator{.kind = Validator::Kind::Max, .value = 50.0, .tolerance = 0, .set = {}},
        Validator{.kind = Validator::Kind::MarginalMax, .value = 20.0, .tolerance = 0, .set = {}}};
    made.judgement = {passed, marginal, passed && !marginal ? QString() : QStringLiteral("why")};
    return made;
}

// A record with one step that measured these.
BoardRecord measuredRecord(BoardRecord made, std::vector<lumaport::verdict::Judged> measurements)
{
    StepRecord step;
    step.line = 1;
    step.outcome = QStringLiteral("ok");
    step.measurements = std::move(measurements);
    made.steps.push_back(step);
    return made;
}

QList<qint64> seqsOf(Journal &journal, const RecordQuery &query)
{
    QList<qint64> seqs;
    const QString error = journal.select(query, [&](const BoardRecord &found) {
        seqs << found.seq;
        return true;
    });
    return error.isEmpty() ? seqs : QList<qint64>{-1};
}

QString sqliteAnswer(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    QString answer;
    sqlite3_exec(
        db, sql,
        [](void *out, int, char **values, char **) {
            *static_cast<QString *>(out) += QString::fromUtf8(values[0] ? values[0] : "NULL");
            return 0;
        },
        &answer, nullptr);
    sqlite3_close(db);
    return answer;
}

} // namespace

class TstJournal : public QObject
{
    Q_OBJECT

private slots:
    // Every field comes back as it went in, a reply with a NUL and one over
    // the cap included.
    void aRecordComesBackWhole()
    {
        QTemporaryDir dir;
        QString error;
        auto journal = Journal::open(dir.filePath(QStringLiteral("j/journal.sqlite")), &error);
        QVERIFY2(journal, qPrintable(error));
        BoardRecord kept = record("st-1", "usb-FTDI_A", "SN000017", "failed", 1797400000123);
        kept.sequenceName = QStringLiteral("board.seq");
        kept.sequenceSha256 = sha256Hex("send \"clear screen\"\n");
        kept.version = QStringLiteral("0.1");
        kept.failedLine = 3;
        kept.failedStep = QStringLiteral("font upload 1 main.bmp");
        kept.reason = QStringLiteral("COM port is busy or absent.");
        kept.blocksSent = 17;
        StepRecord step;
        step.line = 2;
        step.text = QStringLiteral("send \"get device id\" --until \"\\r\" --names-board");
        step.outcome = QStringLiteral("ok");
        step.ms = 12;
        step.setReply(QByteArray("SN\0"
                                 "000017\r",
                                 10));
        kept.steps.push_back(step);
        step.line = 3;
        step.setReply(QByteArray(kReplyCap + 10, 'y'));
        kept.steps.push_back(step);
        // A step tried three times: both failed attempts kept, and what each
        // attempt measured.
        step.line = 4;
        step.attempt = 3;
        step.earlier = {{1, QStringLiteral("failed"), QStringLiteral("a"), 7, "SN\0x", false},
                        {2, QStringLiteral("timeout"), QStringLiteral("b"), 2000, {}, false}};
        step.measurements = {judged("reply_ms", 61.0, false, false, 1),
                             judged("reply_ms", 25.0, true, true, 3),
                             judged("firmware", QStringLiteral("2.1.4"), true, false, 3)};
        kept.steps.push_back(step);
        // A screen check that failed, with its three pictures beside the
        // journal.
        step = StepRecord();
        step.line = 5;
        step.text = QStringLiteral("screen check");
        step.outcome = QStringLiteral("failed");
        step.pictures = {{QStringLiteral("captured"), QStringLiteral("pictures/a-5-captured.png"),
                          QString(64, u'a')},
                         {QStringLiteral("expected"), QStringLiteral("pictures/a-5-expected.png"),
                          QString(64, u'b')},
                         {QStringLiteral("difference"),
                          QStringLiteral("pictures/a-5-difference.png"), QString(64, u'c')}};
        kept.steps.push_back(step);
        kept.operatorName = QStringLiteral("Ana Lima");
        kept.marginal = true;
        QCOMPARE(journal->add(kept), QString());
        QCOMPARE(kept.seq, 1);

        std::vector<BoardRecord> found;
        QCOMPARE(journal->select({},
                                 [&](const BoardRecord &r) {
                                     found.push_back(r);
                                     return true;
                                 }),
                 QString());
        QCOMPARE(found.size(), 1u);
        QCOMPARE(found[0].toJson(), kept.toJson());
        QCOMPARE(found[0].steps[0].reply, QByteArray("SN\0"
                                                     "000017\r",
                                                     10));
        QCOMPARE(found[0].steps[1].reply.size(), kReplyCap);
        QVERIFY(found[0].steps[1].replyCut);
        QCOMPARE(found[0].steps[2].earlier, kept.steps[2].earlier);
        QCOMPARE(found[0].steps[2].measurements, kept.steps[2].measurements);
        QCOMPARE(found[0].steps[3].pictures, kept.steps[3].pictures);
        QCOMPARE(found[0].operatorName, kept.operatorName);
        QVERIFY(found[0].marginal);
        // A value is a number where it was one, and a step that measured
        // nothing carries no empty list.
        const QJsonArray steps = kept.toJson().value("steps").toArray();
        QVERIFY(steps[2]
                    .toObject()
                    .value("measurements")
                    .toArray()[0]
                    .toObject()
                    .value("value")
                    .isDouble());
        QVERIFY(!steps[0].toObject().contains("measurements"));
        QVERIFY(!steps[0].toObject().contains("pictures"));
        QCOMPARE(steps[3].toObject().value("pictures").toArray()[2].toObject().value("file"),
                 QJsonValue("pictures/a-5-difference.png"));
        // JSON carries the same, for the broker and the database.
        QCOMPARE(BoardRecord::fromJson(kept.toJson()).toJson(), kept.toJson());
        QVERIFY(!kept.toJson()
                     .value("steps")
                     .toArray()[0]
                     .toObject()
                     .value("reply")
                     .toString()
                     .contains(QChar(0)));
    }

    void theFiltersOfResults_data()
    {
        QTest::addColumn<RecordQuery>("query");
        QTest::addColumn<QList<qint64>>("seqs");
        RecordQuery all;
        QTest::newRow("none: every record, oldest first") << all << QList<qint64>{1, 2, 3, 4, 5};
        RecordQuery station;
        station.station = QStringLiteral("st-2");
        QTest::newRow("station") << station << QList<qint64>{3, 4};
        RecordQuery fixture;
        fixture.fixture = QStringLiteral("fx-a");
        QTest::newRow("fixture") << fixture << QList<qint64>{1, 3};
        RecordQuery board;
        board.boardId = QStringLiteral("SN2");
        QTest::newRow("board id, retested") << board << QList<qint64>{2, 5};
        RecordQuery failed;
        failed.result = BoardResult::Failed;
        QTest::newRow("result") << failed << QList<qint64>{2, 4};
        RecordQuery window;
        window.sinceMs = 2000;
        window.untilMs = 4000;
        QTest::newRow("since and until: ended in [since, until)") << window << QList<qint64>{2, 3};
        RecordQuery last;
        last.last = 2;
        QTest::newRow("last 2: still oldest first") << last << QList<qint64>{4, 5};
        RecordQuery lastFailed = failed;
        lastFailed.last = 1;
        QTest::newRow("last with a filter: the last that fit") << lastFailed << QList<qint64>{4};
        RecordQuery injected;
        injected.station = QStringLiteral("st-1' OR '1'='1");
        QTest::newRow("a name is a value, never SQL") << injected << QList<qint64>{};
        RecordQuery measured;
        measured.measurement = QStringLiteral("reply_ms");
        QTest::newRow("a measurement's name: any outcome") << measured << QList<qint64>{1, 2, 3, 4};
        RecordQuery measuredFailed = measured;
        measuredFailed.measurementOutcome = RecordQuery::Outcome::Fail;
        QTest::newRow("name and outcome: in the same measurement, not in two")
            << measuredFailed << QList<qint64>{4};
        RecordQuery anyFailed;
        anyFailed.measurementOutcome = RecordQuery::Outcome::Fail;
        QTest::newRow("an outcome alone: any measurement") << anyFailed << QList<qint64>{2, 4};
        RecordQuery passedOnes;
        passedOnes.measurementOutcome = RecordQuery::Outcome::Pass;
        QTest::newRow("pass takes a marginal pass too") << passedOnes << QList<qint64>{1, 2, 3};
        RecordQuery marginalOnes;
        marginalOnes.measurementOutcome = RecordQuery::Outcome::Marginal;
        QTest::newRow("marginal: not every pass") << marginalOnes << QList<qint64>{3};
        RecordQuery measuredInjected;
        measuredInjected.measurement = QStringLiteral("x' OR '1'='1");
        QTest::newRow("a measurement's name is a value, never SQL")
            << measuredInjected << QList<qint64>{};
    }
    void theFiltersOfResults()
    {
        QFETCH(RecordQuery, query);
        QFETCH(QList<qint64>, seqs);
        QTemporaryDir dir;
        QString error;
        auto journal = Journal::open(dir.filePath(QStringLiteral("journal.sqlite")), &error);
        QVERIFY(journal);
        for (BoardRecord made :
             {measuredRecord(record("st-1", "fx-a", "SN1", "passed", 1000),
                             {judged("reply_ms", 12.0, true)}),
              // The failed measurement is another than the one that passed.
              measuredRecord(record("st-1", "fx-b", "SN2", "failed", 2000),
                             {judged("reply_ms", 15.0, true), judged("firmware", 2.0, false)}),
              measuredRecord(record("st-2", "fx-a", "SN3", "passed", 3000),
                             {judged("reply_ms", 30.0, true, true)}),
              measuredRecord(record("st-2", "fx-c", "", "failed", 4000),
                             {judged("firmware", 1.0, false), judged("reply_ms", 61.0, false)}),
              record("st-1", "fx-b", "SN2", "passed", 5000)})
            QCOMPARE(journal->add(made), QString());
        QCOMPARE(seqsOf(*journal, query), seqs);
    }

    // A mark for each target: what waits for one is not what waits for
    // another; a mark never moves on back (a slower process that forwarded
    // less marks after a faster one), and moves back only when the target is
    // found to lack records.
    void eachTargetHasItsOwnMark()
    {
        QTemporaryDir dir;
        QString error;
        auto journal = Journal::open(dir.filePath(QStringLiteral("journal.sqlite")), &error);
        QVERIFY(journal);
        for (int n = 0; n < 5; ++n) {
            BoardRecord made = record("st", "fx", QString::number(n), "passed", 1000 - n);
            QCOMPARE(journal->add(made), QString());
        }
        const QString line = Journal::databaseTarget("postgresql://st@db/line");
        const QString test = Journal::databaseTarget("postgresql://st@db/line2");
        QCOMPARE(journal->waitingCount(line), 5);
        QCOMPARE(journal->waiting(line, 2, &error).back().seq, 2);
        QCOMPARE(journal->markUpTo(line, 3, 10), QString());
        QCOMPARE(journal->markUpTo(line, 1, 20), QString());
        QCOMPARE(journal->waitingCount(line), 2);
        QCOMPARE(journal->waitingCount(test), 5);
        const std::vector<BoardRecord> rest = journal->waiting(line, 10, &error);
        QCOMPARE(rest.size(), 2u);
        QCOMPARE(rest.front().seq, 4);
        QCOMPARE(journal->rewindTo(line, 2), QString());
        QCOMPARE(journal->markOf(line), 2);
        QCOMPARE(journal->rewindTo(line, 4), QString());
        QCOMPARE(journal->markOf(line), 2);
        // A broker takes a station's records alone.
        BoardRecord other = record("st-other", "fx", "X", "passed", 2000);
        QCOMPARE(journal->add(other), QString());
        QCOMPARE(journal->waitingCount(Journal::brokerTarget("mqtt://b"), nullptr, "st"), 5);
        // Reopened: the same.
        journal.reset();
        journal = Journal::open(dir.filePath(QStringLiteral("journal.sqlite")), &error);
        QCOMPARE(journal->waitingCount(line), 4);
        QCOMPARE(journal->waitingCount(test), 6);
    }

    // A journal the last version made (one mark, for whichever database):
    // upgraded in place, its records and its mark kept; the first database
    // forwarded to takes the mark over, any other starts from the first
    // record.
    void aJournalOfTheLastVersionIsUpgradedInPlace()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        QVERIFY(QFile::copy(QStringLiteral(LUMAPORT_LINE_FIXTURES "/journal-v1.sqlite"), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(sqliteAnswer(path, "SELECT count(*) || ' ' || max(seq) FROM records"), "11 11");
        QString error;
        auto journal = Journal::open(path, &error);
        QVERIFY2(journal, qPrintable(error));
        QCOMPARE(sqliteAnswer(path, "PRAGMA user_version"), "4");
        // The report's indexes are made over the records there.
        QCOMPARE(sqliteAnswer(path, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                                    "name IN ('records_window', 'records_fixtures', "
                                    "'records_boards')"),
                 "3");
        // Its records had no operator and nothing marginal.
        QCOMPARE(sqliteAnswer(path, "SELECT count(*) FROM records WHERE operator = '' AND "
                                    "marginal = 0"),
                 "11");
        QCOMPARE(seqsOf(*journal, {}).size(), 11);
        const QString line = Journal::databaseTarget("postgresql://st@db/line");
        QCOMPARE(journal->know(line, 1000), QString());
        QCOMPARE(journal->claimUnnamedMark(line), QString());
        QCOMPARE(journal->markOf(line), 6);
        QCOMPARE(journal->waitingCount(line), 5);
        const QString other = Journal::databaseTarget("postgresql://st@db/line2");
        QCOMPARE(journal->claimUnnamedMark(other), QString());
        QCOMPARE(journal->waitingCount(other), 11);
        QCOMPARE(journal->markOf(line), 6);
        // Opened again: upgraded once.
        journal.reset();
        journal = Journal::open(path, &error);
        QVERIFY2(journal, qPrintable(error));
        QCOMPARE(journal->markOf(line), 6);
        QCOMPARE(sqliteAnswer(path, "PRAGMA integrity_check"), "ok");
    }

    // A journal of version 3 (measurements only in the records' JSON)
    // gets them as rows of their own when it is opened, each with its
    // record's fields, and a record added or let go later adds or takes its
    // own with it; its records stay as they were.
    void aJournalOfVersion3GetsItsMeasurementsAsRows()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        QString error;
        auto journal = Journal::open(path, &error);
        QVERIFY2(journal, qPrintable(error));
        BoardRecord first = measuredRecord(record("st-1", "usb-A", "SN1", "failed", 1000),
                                           {judged("reply_ms", 61.0, false),
                                            judged("reply_ms", 25.0, true, true, 2),
                                            judged("firmware", QStringLiteral("2.1.4"), true)});
        BoardRecord second = measuredRecord(record("st-2", "usb-B", "SN2", "passed", 2000),
                                            {judged("reply_ms", 12.5, true)});
        QCOMPARE(journal->add(first), QString());
        QCOMPARE(journal->add(second), QString());
        journal.reset();
        const char *const rows =
            "SELECT group_concat(record_seq || ' ' || station || ' ' || fixture || ' ' || "
            "board_id || ' ' || result || ' ' || ended_ms || ' ' || name || ' ' || units || ' ' "
            "|| coalesce(comparison, '-') || ' ' || coalesce(value, '-') || ' ' || failed || ' ' "
            "|| marginal, '; ') FROM (SELECT * FROM measurements ORDER BY rowid)";
        const QString expected =
            QStringLiteral("1 st-1 usb-A SN1 failed 1000 reply_ms ms LE 61.0 1 0; "
                           "1 st-1 usb-A SN1 failed 1000 reply_ms ms LE 25.0 0 1; "
                           "1 st-1 usb-A SN1 failed 1000 firmware ms LE - 0 0; "
                           "2 st-2 usb-B SN2 passed 2000 reply_ms ms LE 12.5 0 0");
        QCOMPARE(sqliteAnswer(path, rows), expected);
        const QString records = sqliteAnswer(path, "SELECT group_concat(steps, '|') FROM records");

        // As version 3 left it: no table of measurements, nor its triggers.
        QCOMPARE(sqliteAnswer(path, "DROP TRIGGER records_measured; DROP TRIGGER "
                                    "records_forgotten; DROP TABLE measurements; PRAGMA "
                                    "user_version = 3; SELECT 'done'"),
                 "done");
        // The upgrade is told before it starts, once: it takes minutes on a
        // large journal, which the station waits for.
        QList<std::int64_t> told;
        journal = Journal::open(path, &error, [&](std::int64_t found) { told << found; });
        QVERIFY2(journal, qPrintable(error));
        QCOMPARE(told, QList<std::int64_t>{3});
        QCOMPARE(sqliteAnswer(path, "PRAGMA user_version"), "4");
        QCOMPARE(sqliteAnswer(path, rows), expected);
        journal.reset();
        journal = Journal::open(path, &error, [&](std::int64_t found) { told << found; });
        QVERIFY2(journal, qPrintable(error));
        QCOMPARE(told, QList<std::int64_t>{3});
        QCOMPARE(sqliteAnswer(path, "SELECT group_concat(steps, '|') FROM records"), records);

        BoardRecord third = measuredRecord(record("st-1", "usb-A", "SN3", "passed", 3000),
                                           {judged("reply_ms", 9.0, true)});
        QCOMPARE(journal->add(third), QString());
        QCOMPARE(sqliteAnswer(path, "SELECT count(*) FROM measurements WHERE record_seq = 3 AND "
                                    "value = 9.0"),
                 "1");
        QCOMPARE(sqliteAnswer(path, "DELETE FROM records WHERE seq = 1; SELECT "
                                    "group_concat(record_seq) FROM measurements"),
                 "2,3");
    }

    // Two processes (two stations, a station and results forward) that
    // start on a journal that is not there yet both work: one makes it, the
    // other waits its turn.
    void twoProcessesMakeOneJournalAtOnce()
    {
        QTemporaryDir dir;
        for (int round = 0; round < 15; ++round) {
            const QString path = dir.filePath(QStringLiteral("journal-%1.sqlite").arg(round));
            QProcess first, second;
            first.start(QStringLiteral(LUMAPORT_JOURNAL_WRITER), {path});
            second.start(QStringLiteral(LUMAPORT_JOURNAL_WRITER), {path});
            QVERIFY(first.waitForStarted() && second.waitForStarted());
            // Each has kept a record, or one has ended (refused).
            QTRY_VERIFY_WITH_TIMEOUT(
                (first.bytesAvailable() > 0 || first.state() == QProcess::NotRunning) &&
                    (second.bytesAvailable() > 0 || second.state() == QProcess::NotRunning),
                20000);
            for (QProcess *writer : {&first, &second}) {
                const bool running = writer->state() == QProcess::Running;
                writer->kill();
                writer->waitForFinished();
                QVERIFY2(running, writer->readAllStandardError().constData());
            }
        }
    }

    // A journal that a station keeps writing to is opened by another (a
    // second station, results forward) at any moment: open reads what the
    // file is and writes nothing, so it does not wait for the write lock,
    // which a writer that commits again at once holds nearly all the time.
    // Here the lock is held throughout.
    void aJournalIsOpenedWhileAnotherHoldsItsWrites()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        QString error;
        auto station = Journal::open(path, &error);
        QVERIFY2(station, qPrintable(error));
        QCOMPARE(sqlite3_exec(station->handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        BoardRecord held = record("st", "fx", "held", "passed", 1000);
        QCOMPARE(station->add(held), QString());
        auto other = Journal::open(path, &error);
        QVERIFY2(other, qPrintable(error));
        QCOMPARE(seqsOf(*other, {}).size(), 0);
        QCOMPARE(sqlite3_exec(station->handle(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        BoardRecord next = record("st", "fx", "next", "passed", 2000);
        QCOMPARE(other->add(next), QString());
        QCOMPARE(seqsOf(*other, {}).size(), 2);
    }

    // What is let go: what every target has, by age or beyond the size;
    // never what a target lacks; a target not seen within the age is
    // forgotten and holds nothing.
    void whatTheJournalLetsGo_data()
    {
        QTest::addColumn<QStringList>("marks"); // target:up to:days since it was seen
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<qint64>("firstKept");
        QTest::addColumn<QStringList>("forgotten");
        const qint64 roomy = 1LL << 30;
        QTest::newRow("no target: what is older than the age")
            << QStringList{} << roomy << qint64(11) << QStringList{};
        QTest::newRow("a target that lacks them keeps them, whatever their age")
            << QStringList{"database a:5:0", "broker b:20:0"} << roomy << qint64(6)
            << QStringList{};
        QTest::newRow("a target not seen within the age is forgotten")
            << QStringList{"database a:20:0", "database gone:0:40"} << roomy << qint64(11)
            << QStringList{"database gone"};
        QTest::newRow("beyond the size: the oldest every target has, however new")
            << QStringList{"database a:15:1"} << qint64(1) << qint64(16) << QStringList{};
    }
    void whatTheJournalLetsGo()
    {
        QFETCH(QStringList, marks);
        QFETCH(qint64, maxBytes);
        QFETCH(qint64, firstKept);
        QFETCH(QStringList, forgotten);
        constexpr qint64 kDay = 24LL * 3600 * 1000;
        const qint64 now = 100 * kDay;
        QTemporaryDir dir;
        QString error;
        auto journal = Journal::open(dir.filePath(QStringLiteral("journal.sqlite")), &error);
        QVERIFY(journal);
        // Ten boards of forty days ago, ten of yesterday.
        for (int n = 0; n < 20; ++n) {
            BoardRecord made =
                record("st", "fx", QString::number(n), "passed", now - (n < 10 ? 40 : 1) * kDay);
            QCOMPARE(journal->add(made), QString());
        }
        for (const QString &mark : marks) {
            const QStringList parts = mark.split(u':');
            QCOMPARE(journal->markUpTo(parts[0], parts[1].toLongLong(),
                                       now - parts[2].toLongLong() * kDay),
                     QString());
        }
        Journal::Keeping keeping;
        keeping.maxAgeMs = 30 * kDay;
        keeping.maxBytes = maxBytes;
        const Journal::Pruned pruned = journal->prune(keeping, now, true, &error);
        QCOMPARE(error, QString());
        QCOMPARE(pruned.forgotten, forgotten);
        const QList<qint64> kept = seqsOf(*journal, {});
        QCOMPARE(kept.value(0), firstKept);
        QCOMPARE(kept.size(), int(21 - firstKept));
        QCOMPARE(pruned.removed, firstKept - 1);
    }

    // A month of a station's boards, pruned as a run prunes: the file's
    // size stays where a few days' boards put it. Prints the figures.
    void theJournalStaysBounded()
    {
        constexpr qint64 kDay = 24LL * 3600 * 1000;
        constexpr int kBoardsADay = 2000;
        QTemporaryDir dir;
        QString error;
        auto journal = Journal::open(dir.filePath(QStringLiteral("journal.sqlite")), &error);
        QVERIFY(journal);
        const QString database = Journal::databaseTarget("postgresql://st@db/line");
        Journal::Keeping keeping;
        keeping.maxAgeMs = 5 * kDay;
        std::vector<qint64> sizes;
        for (int day = 0; day < 30; ++day) {
            sqlite3_exec(journal->handle(), "BEGIN", nullptr, nullptr, nullptr);
            BoardRecord made;
            for (int n = 0; n < kBoardsADay; ++n) {
                made = record("st", "fx", QString::number(n), "passed", day * kDay + n);
                StepRecord step;
                step.text = QStringLiteral("send \"get device id\" --until \"\\r\"");
                step.setReply(QByteArray(300, 'x'));
                made.steps.push_back(step);
                QCOMPARE(journal->add(made), QString());
            }
            sqlite3_exec(journal->handle(), "COMMIT", nullptr, nullptr, nullptr);
            // The database took them all.
            QCOMPARE(journal->markUpTo(database, made.seq, day * kDay), QString());
            journal->prune(keeping, day * kDay + kBoardsADay, false, &error);
            QCOMPARE(error, QString());
            sizes.push_back(journal->sizeBytes());
        }
        const qint64 settled = *std::max_element(sizes.begin() + 10, sizes.end());
        qInfo("journal of %d boards a day kept %d days: %lld KiB after 6 days, at most %lld KiB "
              "from day 10 to 30 (%lld KiB unpruned)",
              kBoardsADay, 5, sizes[5] / 1024, settled / 1024, sizes[5] / 1024 * 6);
        QVERIFY2(settled <= sizes[5] * 11 / 10, qPrintable(QString::number(settled)));
        QCOMPARE(seqsOf(*journal, {}).size(), 5 * kBoardsADay);
    }

    void aFileThatIsNoJournalIsRefused_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a later version") << QByteArray("PRAGMA user_version=7") << QByteArray()
                                         << "the journal is of a later version (7) than this "
                                            "program's (4)";
        QTest::newRow("not a database")
            << QByteArray() << QByteArray(8192, 'z') << "file is not a database";
    }
    void aFileThatIsNoJournalIsRefused()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        if (!sql.isEmpty()) {
            sqlite3 *db = nullptr;
            sqlite3_open(QFile::encodeName(path).constData(), &db);
            sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
            sqlite3_close(db);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        QString error;
        QVERIFY(!Journal::open(path, &error));
        QCOMPARE(error, reason);
    }

    // A station killed while it writes: every record it had reported kept
    // is there, and the file is whole. (A power cut is the same to the
    // journal, which syncs each commit; this test cannot cut the power.)
    void aWriterKilledMidWriteLosesNothingItReported()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        for (int round = 0; round < 5; ++round) {
            QProcess writer;
            writer.start(QStringLiteral(LUMAPORT_JOURNAL_WRITER), {path});
            QVERIFY(writer.waitForStarted());
            // Killed at a moment of its own after some records: mid-commit
            // more often than not.
            QTRY_VERIFY_WITH_TIMEOUT(writer.bytesAvailable() > 37 * (20 + round * 7), 20000);
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished());
            const QList<QByteArray> reported = writer.readAllStandardOutput().split('\n');
            QCOMPARE(sqliteAnswer(path, "PRAGMA integrity_check"), QStringLiteral("ok"));
            QString error;
            auto journal = Journal::open(path, &error);
            QVERIFY2(journal, qPrintable(error));
            QSet<QString> kept;
            journal->select({}, [&](const BoardRecord &found) {
                kept << found.id;
                return true;
            });
            for (const QByteArray &id : reported)
                if (id.size() == 36)
                    QVERIFY2(kept.contains(QString::fromLatin1(id)), id.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TstJournal)
#include "tst_journal.moc"
