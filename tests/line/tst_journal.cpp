// The station's journal: records kept whole and read back by the filters of
// `results`, the forwarding mark, a journal of a later version or no journal
// at all refused, and a writer killed at any moment losing no record it had
// reported kept, with the file whole.
#include "line/Journal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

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
    }
    void theFiltersOfResults()
    {
        QFETCH(RecordQuery, query);
        QFETCH(QList<qint64>, seqs);
        QTemporaryDir dir;
        QString error;
        auto journal = Journal::open(dir.filePath(QStringLiteral("journal.sqlite")), &error);
        QVERIFY(journal);
        for (BoardRecord made : {record("st-1", "fx-a", "SN1", "passed", 1000),
                                 record("st-1", "fx-b", "SN2", "failed", 2000),
                                 record("st-2", "fx-a", "SN3", "passed", 3000),
                                 record("st-2", "fx-c", "", "failed", 4000),
                                 record("st-1", "fx-b", "SN2", "passed", 5000)})
            QCOMPARE(journal->add(made), QString());
        QCOMPARE(seqsOf(*journal, query), seqs);
    }

    // The forwarding mark: what waits, oldest first; the mark never moves
    // back (a slower process that forwarded less marks after a faster one).
    void whatWaitsToBeForwarded()
    {
        QTemporaryDir dir;
        QString error;
        auto journal = Journal::open(dir.filePath(QStringLiteral("journal.sqlite")), &error);
        QVERIFY(journal);
        for (int n = 0; n < 5; ++n) {
            BoardRecord made = record("st", "fx", QString::number(n), "passed", 1000 - n);
            QCOMPARE(journal->add(made), QString());
        }
        QCOMPARE(journal->waitingCount(), 5);
        QCOMPARE(journal->waiting(2, &error).back().seq, 2);
        QCOMPARE(journal->forwardedUpTo(3), QString());
        QCOMPARE(journal->forwardedUpTo(1), QString());
        QCOMPARE(journal->waitingCount(), 2);
        const std::vector<BoardRecord> rest = journal->waiting(10, &error);
        QCOMPARE(rest.size(), 2u);
        QCOMPARE(rest.front().seq, 4);
        // Reopened: the same.
        journal.reset();
        journal = Journal::open(dir.filePath(QStringLiteral("journal.sqlite")), &error);
        QCOMPARE(journal->waitingCount(), 2);
    }

    void aFileThatIsNoJournalIsRefused_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a later version") << QByteArray("PRAGMA user_version=7") << QByteArray()
                                         << "the journal is of a later version (7) than this "
                                            "program's (1)";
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
