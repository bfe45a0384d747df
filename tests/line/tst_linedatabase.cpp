// The line's PostgreSQL, a real one on loopback: records forwarded in order
// and once, through a database down at the start, crashed and restarted in
// the middle of a batch, refusing the records, asked for by two stations at
// once, reached with a wrong password or without the TLS it does not offer;
// each database given what it lacks, a record it cannot hold set aside or
// sent escaped, a statement that hangs not holding the station's end; the
// station never held and the password never shown.
#include "line/Forwarder.h"
#include "line/Journal.h"
#include "support/PostgresServer.h"
#include "support/ProgramRun.h"
#include "support/SimProcess.h"
#include "support/SteppedPause.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>

using namespace lumaport::test;
using namespace lumaport::line;

namespace {

const QString kCli = QStringLiteral(LUMAPORT_CLI_PATH);
const QByteArray kSequence =
    "send \"get device id\" --until \"\\r\" --timeout 2000 --names-board\n";
constexpr int kCatchUpMs = 60000;

// Records made fast: count of them in one transaction, as a station's
// journal would hold them after an outage; change, when given, alters each.
bool fill(const QString &path, const QString &station, int count, qint64 firstEndedMs = 1000,
          qint64 stepMs = 1, const std::function<void(BoardRecord &, int)> &change = {})
{
    QString error;
    std::unique_ptr<Journal> journal = Journal::open(path, &error);
    if (!journal)
        return false;
    sqlite3_exec(journal->handle(), "BEGIN", nullptr, nullptr, nullptr);
    for (int n = 0; n < count; ++n) {
        BoardRecord record = BoardRecord::made();
        record.station = station;
        record.fixture = QStringLiteral("fx-%1").arg(n % 8);
        record.boardId = QStringLiteral("%1-%2").arg(station).arg(n);
        record.result = n % 10 == 0 ? QStringLiteral("failed") : QStringLiteral("passed");
        record.endedMs = firstEndedMs + n * stepMs;
        record.startedMs = record.endedMs - 900;
        if (change)
            change(record, n);
        if (!journal->add(record).isEmpty())
            return false;
    }
    return sqlite3_exec(journal->handle(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

QSet<QString> journalIds(const QString &path)
{
    QString error;
    std::unique_ptr<Journal> journal = Journal::open(path, &error);
    QSet<QString> ids;
    if (journal)
        journal->select({}, [&](const BoardRecord &record) {
            ids << record.id;
            return true;
        });
    return ids;
}

// What a forwarder tells, from its thread, for the test's to read.
class NewsLines
{
public:
    void add(const QString &line)
    {
        std::lock_guard lock(m_mutex);
        m_lines << line;
    }
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    int with(const QString &what) const { return int(lines().filter(what).size()); }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace

class TstLineDatabase : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PostgresServer> m_pg;
    std::unique_ptr<Sim> m_sim;

    QString journal(const QString &name = QStringLiteral("journal")) const
    {
        return m_dir->filePath(name + QStringLiteral(".sqlite"));
    }
    QString sequence() const
    {
        const QString path = m_dir->filePath(QStringLiteral("board.seq"));
        return writeFile(path, kSequence) ? path : QString();
    }
    QString count(const QString &where = QStringLiteral("true")) const
    {
        return m_pg->psql(QStringLiteral("SELECT count(*) FROM lumaport.records WHERE ") + where)
            .out;
    }
    // One board on the simulator, its records forwarded to uri.
    Run runBoard(const QStringList &extra,
                 const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        return runProgram(
            kCli,
            QStringList{"--port", m_sim->path(), "run", sequence(), "--journal", journal()} + extra,
            environment);
    }
    Run forward(const QString &uri, const QString &from)
    {
        return runProgram(kCli, {"results", "forward", "--results", uri, "--journal", from});
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_pg = std::make_unique<PostgresServer>();
        QVERIFY2(m_pg->start(), m_pg->log().constData());
        const QString simDir = m_dir->filePath(QStringLiteral("sim"));
        QVERIFY(QDir().mkpath(simDir));
        m_sim = std::make_unique<Sim>(simDir, QStringList{"--serial", "SN%06d"});
        QVERIFY(m_sim->started());
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->path().isEmpty(), kSimTimeoutMs);
    }
    void cleanup()
    {
        m_sim.reset();
        m_pg.reset();
    }

    // A record reaches the database whole: the schema made when missing,
    // the board named by its serial, the times and the steps.
    void aRecordReachesTheDatabase()
    {
        const Run run = runBoard({"--station", "st-1", "--results", m_pg->uri()});
        QCOMPARE(run.code, 0);
        // Nothing but the warning of the password in the address.
        QVERIFY2(run.err.startsWith("lumaport-cli: warning: the password in --results") &&
                     run.err.count('\n') == 1,
                 run.err.constData());
        QTRY_COMPARE_WITH_TIMEOUT(count(), QStringLiteral("1"), 10000);
        QCOMPARE(m_pg->psql("SELECT station, station_seq, fixture, board_id, result, exit_status, "
                            "jsonb_array_length(steps), steps->0->>'reply', ended_at IS NOT NULL, "
                            "(SELECT max(version) FROM lumaport.schema_version) "
                            "FROM lumaport.records")
                     .out,
                 "st-1|1|" + m_sim->path() + "|SN000001|passed|0|1|SN000001\r|t|3");
        QCOMPARE(m_pg->psql("SELECT id::text FROM lumaport.records").out,
                 *journalIds(journal()).begin());
        // Read back through the database.
        const Run listed = runProgram(kCli, {"--json", "results", "--results", m_pg->uri()});
        QCOMPARE(listed.code, 0);
        QVERIFY2(listed.out.contains("\"boardId\":\"SN000001\""), listed.out.constData());
    }

    // The password comes from libpq's usual places, never the command line.
    void thePasswordFromItsUsualPlaces_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("PGPASSWORD") << "PGPASSWORD";
        QTest::newRow("a password file (PGPASSFILE)") << "PGPASSFILE";
    }
    void thePasswordFromItsUsualPlaces()
    {
        QFETCH(QString, where);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (where == "PGPASSWORD") {
            environment.insert("PGPASSWORD", PostgresServer::superuserPassword());
        } else {
            const QString file = m_dir->filePath("pgpass");
            QVERIFY(writeFile(
                file, QStringLiteral("127.0.0.1:%1:*:%2:%3\n")
                          .arg(m_pg->port())
                          .arg(PostgresServer::superuser(), PostgresServer::superuserPassword())
                          .toUtf8()));
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
            environment.insert("PGPASSFILE", file);
        }
        const QString uri = QStringLiteral("postgresql://%1@127.0.0.1:%2/postgres")
                                .arg(PostgresServer::superuser())
                                .arg(m_pg->port());
        QCOMPARE(runBoard({"--results", uri}, environment).code, 0);
        QTRY_COMPARE_WITH_TIMEOUT(count(), QStringLiteral("1"), 10000);
    }

    // Down when the station starts: the board passes, the station says so
    // once, and the record waits in the journal until results forward.
    void aDatabaseDownAtTheStartHoldsNoBoard()
    {
        const QString uri = m_pg->uri();
        QVERIFY(m_pg->stop());
        const Run run = runBoard({"--results", uri});
        QCOMPARE(run.code, 0);
        QCOMPARE(linesWith(run.err, "away"), 1);
        QVERIFY2(run.err.contains("the records wait in the journal"), run.err.constData());
        QVERIFY(!run.err.contains(PostgresServer::superuserPassword().toUtf8()));
        QVERIFY(run.err.contains(":***@"));
        const Run early = forward(uri, journal());
        QCOMPARE(early.code, 1);
        QVERIFY2(early.out.contains("0 records forwarded") && early.out.contains("; 1 wait"),
                 early.out.constData());
        QVERIFY2(m_pg->start(), m_pg->log().constData());
        const Run later = forward(uri, journal());
        QCOMPARE(later.code, 0);
        QString shown = uri;
        shown.replace(PostgresServer::superuserPassword(), QStringLiteral("***"));
        QCOMPARE(later.out, "1 record forwarded to " + shown.toUtf8() + "; 0 wait\n");
        QCOMPARE(count(), QStringLiteral("1"));
    }

    // Crashed and restarted while batches go: every record arrives, once;
    // a batch committed whose acknowledgement was lost is sent again and
    // taken once.
    void aDatabaseRestartedMidBatchLosesAndDoublesNothing()
    {
        constexpr int kRecords = 20000;
        QVERIFY(fill(journal(), QStringLiteral("st-1"), kRecords));
        QStringList news;
        {
            Forwarder forwarder(journal(), m_pg->uri(), [&](const QString &text) { news << text; });
            // The first batches are in: the next is on its way.
            QTRY_VERIFY_WITH_TIMEOUT(count().toInt() > 0, 20000);
            QVERIFY(m_pg->crash());
            QVERIFY2(m_pg->start(), m_pg->log().constData());
            QTRY_COMPARE_WITH_TIMEOUT(forwarder.waiting(), 0, kCatchUpMs);
        }
        QCOMPARE(count(), QString::number(kRecords));
        QCOMPARE(m_pg->psql("SELECT count(DISTINCT id) FROM lumaport.records").out,
                 QString::number(kRecords));
        // In the order made.
        QCOMPARE(m_pg->psql("SELECT count(*) FROM lumaport.records WHERE board_id <> 'st-1-' || "
                            "(station_seq - 1)")
                     .out,
                 QStringLiteral("0"));
        // The journal has every record marked: nothing is sent again.
        QCOMPARE(forward(m_pg->uri(), journal()).out.contains("0 records forwarded"), true);
    }

    // Between tries the forwarder waits a second for a database that is
    // down, half a minute for one that refuses the records (a second would
    // flood its log), each change told once, and what it did not take still
    // waits (a refused batch is not marked as sent on a connection that
    // stays up); once the database takes them, the records go at the next
    // try. The waits are recorded, not
    // waited (aDatabaseRestartedMidBatchLosesAndDoublesNothing waits them).
    void theForwarderTriesAgainOnItsSchedule_data()
    {
        QTest::addColumn<bool>("refuses");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<QString>("told");
        QTest::newRow("down: tried again each second")
            << false << 1000 << QStringLiteral("the records wait in the journal");
        QTest::newRow("refusing: tried again each half minute")
            << true << 30000 << QStringLiteral("refused the records");
    }
    void theForwarderTriesAgainOnItsSchedule()
    {
        QFETCH(bool, refuses);
        QFETCH(int, waitMs);
        QFETCH(QString, told);
        QString uri = m_pg->uri();
        if (refuses) {
            // The schema is there, and the station's role may read it, not
            // insert.
            QVERIFY(m_pg->createRole("station", "st-pass"));
            QVERIFY(fill(journal("admin"), "admin", 0));
            QCOMPARE(forward(m_pg->uri(), journal("admin")).code, 0);
            QCOMPARE(m_pg->psql("GRANT USAGE ON SCHEMA lumaport TO station; "
                                "GRANT SELECT ON ALL TABLES IN SCHEMA lumaport TO station")
                         .code,
                     0);
            uri = m_pg->uri("station", "st-pass");
        } else {
            QVERIFY(m_pg->stop());
        }
        QVERIFY(fill(journal(), QStringLiteral("st-1"), 3));
        const std::chrono::milliseconds wait(waitMs);
        SteppedPause pause;
        NewsLines news;
        {
            Forwarder forwarder(
                journal(), uri, [&](const QString &line) { news.add(line); }, &pause);
            QTRY_COMPARE(pause.count(), std::size_t(1));
            QCOMPARE(pause.waits().back(), wait);
            pause.pass();
            QTRY_COMPARE(pause.count(), std::size_t(2));
            QCOMPARE(pause.waits().back(), wait);
            QCOMPARE(forwarder.waiting(), 3);
            QCOMPARE(news.with(told), 1);
            QCOMPARE(news.lines().size(), 1);
            if (refuses)
                QCOMPARE(
                    m_pg->psql("GRANT INSERT ON lumaport.records, lumaport.measurements TO station")
                        .code,
                    0);
            else
                QVERIFY2(m_pg->start(), m_pg->log().constData());
            pause.pass();
            QTRY_COMPARE(forwarder.waiting(), 0);
            QTRY_COMPARE(news.with(QStringLiteral("takes the records again")), 1);
        }
        QCOMPARE(count(), QStringLiteral("3"));
    }

    // A database that refuses the records (here, the station's role may not
    // insert): said once, kept, and sent once it may.
    void aRefusedRecordIsToldOnceAndKept()
    {
        QVERIFY(m_pg->createRole("station", "st-pass"));
        // The line's administrator made the schema and let the station read.
        QVERIFY(fill(journal("admin"), "admin", 0));
        QCOMPARE(forward(m_pg->uri(), journal("admin")).code, 0);
        QCOMPARE(m_pg->psql("GRANT USAGE ON SCHEMA lumaport TO station; "
                            "GRANT SELECT ON ALL TABLES IN SCHEMA lumaport TO station")
                     .code,
                 0);
        const QString uri = m_pg->uri("station", "st-pass");
        const Run run = runBoard({"--results", uri});
        QCOMPARE(run.code, 0);
        QCOMPARE(linesWith(run.err, "refused the records"), 1);
        QVERIFY2(run.err.contains("permission denied"), run.err.constData());
        QVERIFY(!run.err.contains("st-pass"));
        QCOMPARE(count(), QStringLiteral("0"));
        QCOMPARE(
            m_pg->psql("GRANT INSERT ON lumaport.records, lumaport.measurements TO station").code,
            0);
        QCOMPARE(forward(uri, journal()).code, 0);
        QCOMPARE(count(), QStringLiteral("1"));
    }

    // Two stations forwarding to a database that has no schema yet, at the
    // same moment.
    void twoStationsForwardAtOnce()
    {
        QVERIFY(fill(journal("a"), "st-a", 3000));
        QVERIFY(fill(journal("b"), "st-b", 3000));
        QProcess a, b;
        a.start(kCli, {"results", "forward", "--results", m_pg->uri(), "--journal", journal("a")});
        b.start(kCli, {"results", "forward", "--results", m_pg->uri(), "--journal", journal("b")});
        QVERIFY(a.waitForFinished(kCatchUpMs));
        QVERIFY(b.waitForFinished(kCatchUpMs));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        QCOMPARE(count("station = 'st-a'"), QStringLiteral("3000"));
        QCOMPARE(count("station = 'st-b'"), QStringLiteral("3000"));
    }

    // A wrong password, a TLS the server does not offer: told once, the
    // password masked, the board passed and its record kept.
    void aConnectionRefusedIsToldOnceMasked_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("a wrong password")
            << QStringLiteral("postgresql://%1:Wr0ng-s3cret@127.0.0.1:%2/postgres")
            << QByteArray("password authentication failed");
        QTest::newRow("TLS required, the server without it")
            << QStringLiteral("postgresql://%1:Wr0ng-s3cret@127.0.0.1:%2/postgres?sslmode=require")
            << QByteArray("server does not support SSL");
    }
    void aConnectionRefusedIsToldOnceMasked()
    {
        QFETCH(QString, uri);
        QFETCH(QByteArray, reason);
        uri = uri.arg(PostgresServer::superuser()).arg(m_pg->port());
        const Run run = runBoard({"--results", uri});
        QCOMPARE(run.code, 0);
        QCOMPARE(linesWith(run.err, "lumaport-cli: database"), 1);
        QVERIFY2(run.err.contains(reason), run.err.constData());
        QVERIFY2(!run.err.contains("Wr0ng-s3cret"), run.err.constData());
        QVERIFY(run.err.contains(":***@"));
        QCOMPARE(journalIds(journal()).size(), 1);
        QCOMPARE(m_pg->psql("SELECT to_regclass('lumaport.records') IS NULL").out, "t");
    }

    // A station whose clock is wrong (set back between boards): its records
    // keep the order they were made in, in the database and as results
    // lists them.
    void aWrongClockKeepsTheOrderPerStation()
    {
        // Each board ends a minute before the one before it.
        QVERIFY(fill(journal(), QStringLiteral("st-late"), 5, 10'000'000, -60'000));
        QCOMPARE(forward(m_pg->uri(), journal()).code, 0);
        QCOMPARE(m_pg->psql("SELECT string_agg(board_id, ',' ORDER BY station_seq) FROM "
                            "lumaport.records WHERE station = 'st-late'")
                     .out,
                 QStringLiteral("st-late-0,st-late-1,st-late-2,st-late-3,st-late-4"));
        for (const QStringList &last : {QStringList{}, QStringList{"--last", "2"}}) {
            const Run listed = runProgram(kCli, QStringList{"--json", "results", "--results",
                                                            m_pg->uri(), "--station", "st-late"} +
                                                    last);
            QCOMPARE(listed.code, 0);
            QStringList boards;
            for (const QByteArray &line : listed.out.trimmed().split('\n'))
                boards << QJsonDocument::fromJson(line).object().value("boardId").toString();
            QCOMPARE(boards.join(u','), last.isEmpty()
                                            ? QStringLiteral("st-late-0,st-late-1,st-late-2,"
                                                             "st-late-3,st-late-4")
                                            : QStringLiteral("st-late-3,st-late-4"));
        }
    }

    // One journal, two databases and a run with neither between: each
    // database ends up with every record it lacks, whatever was forwarded
    // to the other; one restored from a backup (its last records gone) gets
    // them again.
    void everyDatabaseGetsWhatItLacks()
    {
        QVERIFY(m_pg->createDatabase("line"));
        QVERIFY(m_pg->createDatabase("line2"));
        const QString line =
            m_pg->uri(PostgresServer::superuser(), PostgresServer::superuserPassword(), "line");
        const QString line2 =
            m_pg->uri(PostgresServer::superuser(), PostgresServer::superuserPassword(), "line2");
        const auto held = [&](const QString &database) {
            return m_pg->psql("SELECT count(*) FROM lumaport.records", database).out;
        };
        QVERIFY(fill(journal(), "st-1", 3));
        QCOMPARE(forward(line2, journal()).code, 0);
        QVERIFY(fill(journal(), "st-1", 3));
        QVERIFY(fill(journal(), "st-1", 3));
        const Run toLine = forward(line, journal());
        QCOMPARE(toLine.code, 0);
        QVERIFY2(toLine.out.startsWith("9 records forwarded"), toLine.out.constData());
        QCOMPARE(held(line), QStringLiteral("9"));
        const Run toLine2 = forward(line2, journal());
        QVERIFY2(toLine2.out.startsWith("6 records forwarded"), toLine2.out.constData());
        QCOMPARE(held(line2), QStringLiteral("9"));
        // Restored from a backup of before the last four.
        QCOMPARE(m_pg->psql("DELETE FROM lumaport.records WHERE station_seq > 5", line).code, 0);
        const Run again = forward(line, journal());
        QCOMPARE(again.code, 0);
        QVERIFY2(again.out.startsWith("4 records forwarded"), again.out.constData());
        QVERIFY2(again.err.contains("lacks records it had taken"), again.err.constData());
        QCOMPARE(held(line), QStringLiteral("9"));
        QCOMPARE(m_pg->psql("SELECT count(DISTINCT id) FROM lumaport.records", line).out, "9");
        QVERIFY(forward(line, journal()).out.startsWith("0 records forwarded"));
    }

    // A record the database cannot hold as it is: a NUL in its texts goes
    // as the symbol for it; a time out of the database's range is set aside
    // with one message, kept in the journal. The records before and after
    // it go.
    void aRecordTheDatabaseCannotHold_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("inDatabase");
        QTest::addColumn<int>("setAside");
        QTest::newRow("a NUL in a step's text") << 0 << QStringLiteral("A\u2400B|st-1-1") << 0;
        QTest::newRow("a NUL in the board's id (the chip's reply)")
            << 1 << QStringLiteral("text \"A\"|SN\u24001") << 0;
        QTest::newRow("an end time out of the database's range") << 2 << QString() << 1;
    }
    void aRecordTheDatabaseCannotHold()
    {
        QFETCH(int, fault);
        QFETCH(QString, inDatabase);
        QFETCH(int, setAside);
        QVERIFY(fill(journal(), "st-1", 600, 1000, 1, [fault](BoardRecord &record, int n) {
            StepRecord step;
            step.line = 1;
            step.text = QStringLiteral("text \"A\"");
            step.outcome = QStringLiteral("ok");
            if (n == 1 && fault == 0)
                step.text = QStringLiteral("A") + QChar(0) + QStringLiteral("B");
            if (n == 1 && fault == 1)
                record.boardId = QStringLiteral("SN") + QChar(0) + QStringLiteral("1");
            if (n == 1 && fault == 2)
                record.endedMs = 4611686018427388000;
            record.steps.push_back(step);
        }));
        const Run run = forward(m_pg->uri(), journal());
        QCOMPARE(run.code, 0);
        QCOMPARE(linesWith(run.err, "set aside"), setAside);
        if (setAside)
            QVERIFY2(run.err.contains("out of range"), run.err.constData());
        QCOMPARE(count(), QString::number(600 - setAside));
        if (!inDatabase.isEmpty())
            QCOMPARE(m_pg->psql("SELECT steps->0->>'step', board_id FROM lumaport.records "
                                "WHERE station_seq = 2")
                         .out,
                     inDatabase);
        QVERIFY2(run.out.contains("; 0 wait"), run.out.constData());
        // Set aside once: nothing is tried again.
        const Run again = forward(m_pg->uri(), journal());
        QVERIFY(again.out.startsWith("0 records forwarded"));
        QCOMPARE(linesWith(again.err, "set aside"), 0);
        QCOMPARE(journalIds(journal()).size(), 600);
    }

    // The station ends while the database does not answer: a statement held
    // by a slow trigger at the end of a run; a server stopped (SIGSTOP) when
    // a station loop gets a signal. It ends at once, the record in the
    // journal for the next run.
    void aDatabaseThatDoesNotAnswerDoesNotHoldTheEnd_data()
    {
        QTest::addColumn<bool>("stoppedServer");
        QTest::newRow("a slow trigger, at the end of a run") << false;
        QTest::newRow("a server stopped, a signal to a station loop") << true;
    }
    void aDatabaseThatDoesNotAnswerDoesNotHoldTheEnd()
    {
        QFETCH(bool, stoppedServer);
        QVERIFY(fill(journal(), "admin", 0));
        QCOMPARE(forward(m_pg->uri(), journal()).code, 0);
        if (!stoppedServer)
            QCOMPARE(m_pg->psql("CREATE FUNCTION lumaport.slow() RETURNS trigger LANGUAGE "
                                "plpgsql AS $$ BEGIN PERFORM pg_sleep(20); RETURN NEW; END $$; "
                                "CREATE TRIGGER slow BEFORE INSERT ON lumaport.records FOR EACH "
                                "ROW EXECUTE FUNCTION lumaport.slow()")
                         .code,
                     0);
        else
            QVERIFY(m_pg->freeze(true));
        QProcess station;
        QStringList args{"--port",    m_sim->path(), "run",       sequence(),
                         "--journal", journal(),     "--results", m_pg->uri()};
        if (stoppedServer)
            args << "--each"
                 << "--next"
                 << "probe";
        station.start(kCli, args);
        QVERIFY(station.waitForStarted());
        if (stoppedServer) {
            // The board is done (its record in the journal); the loop waits
            // for the next.
            QByteArray out;
            QTRY_VERIFY_WITH_TIMEOUT((out += station.readAllStandardOutput()).contains(": passed"),
                                     20000);
            ::kill(pid_t(station.processId()), SIGTERM);
        } else {
            // The board is done and its insert hangs.
            QTRY_COMPARE_WITH_TIMEOUT(
                m_pg->psql("SELECT count(*) FROM pg_stat_activity WHERE query LIKE "
                           "'%INSERT INTO lumaport.records%' AND state = 'active' AND pid <> "
                           "pg_backend_pid()")
                    .out,
                QStringLiteral("1"), 20000);
        }
        // Well within the grace the station gives a database that answers.
        QTRY_VERIFY_WITH_TIMEOUT(station.state() == QProcess::NotRunning, 2500);
        QCOMPARE(station.exitStatus(), QProcess::NormalExit);
        QCOMPARE(journalIds(journal()).size(), 1);
        if (stoppedServer) {
            QVERIFY(m_pg->freeze(false));
        } else {
            // The insert the station left sleeps on in its backend.
            QCOMPARE(m_pg->psql("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                "WHERE query LIKE '%INSERT INTO lumaport.records%' AND pid <> "
                                "pg_backend_pid(); DROP TRIGGER slow ON lumaport.records")
                         .code,
                     0);
        }
        QCOMPARE(forward(m_pg->uri(), journal()).code, 0);
        QCOMPARE(count(), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TstLineDatabase)
#include "tst_linedatabase.moc"
