// lumaport-cli results report as a command, beside the page it makes
// (tst_resultsreport): TERM or Ctrl+C ends a report that counts for long,
// from the journal or the line's PostgreSQL; the report's read-only role
// works as README.md and docs/report.md set it up; and what the report
// cannot do is a usage error.
#include "line/BoardRecord.h"
#include "line/Journal.h"
#include "support/JournalRecords.h"
#include "support/PostgresServer.h"
#include "support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace lumaport;
using namespace lumaport::test;

class TstReportCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::vector<line::BoardRecord> m_records;
    QString m_journal;
    test::PostgresServer m_pg;
    QString m_slowUri;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_records = morning();
        m_journal = m_dir.filePath(QStringLiteral("journal.sqlite"));
        QCOMPARE(journalOf(m_journal, m_records), QString());
        QVERIFY2(m_pg.start(), m_pg.log().constData());
    }

    // TERM or Ctrl+C ends a report whose engine still counts (a journal or
    // a database that takes for ever to answer) at once, with 128 + the
    // signal, and writes no page.
    void aSignalEndsTheReport_data()
    {
        QTest::addColumn<bool>("database");
        QTest::addColumn<int>("signal");
        QTest::newRow("journal: TERM") << false << int(SIGTERM);
        QTest::newRow("journal: INT") << false << int(SIGINT);
        QTest::newRow("database: TERM") << true << int(SIGTERM);
        QTest::newRow("database: INT") << true << int(SIGINT);
    }
    void aSignalEndsTheReport()
    {
        QFETCH(bool, database);
        QFETCH(int, signal);
        QStringList words;
        const QString journalPath = m_dir.filePath(QStringLiteral("endless.sqlite"));
        if (database) {
            // Records that take an hour to read.
            if (m_slowUri.isEmpty()) {
                QVERIFY(m_pg.createDatabase(QStringLiteral("slow")));
                m_slowUri =
                    m_pg.uri(test::PostgresServer::superuser(),
                             test::PostgresServer::superuserPassword(), QStringLiteral("slow"));
                const test::SqlResult made = m_pg.psql(
                    QStringLiteral(
                        "CREATE SCHEMA lumaport; CREATE TABLE lumaport.schema_version "
                        "(version integer NOT NULL); INSERT INTO lumaport.schema_version "
                        "VALUES (1); CREATE VIEW lumaport.records AS SELECT gen_random_uuid() "
                        "AS id, 'line-1'::text AS station, 'a'::text AS fixture, ''::text AS "
                        "board_id, 0::bigint AS started_ms, 1000::bigint AS ended_ms, "
                        "'passed'::text AS result, NULL::integer AS failed_line, ''::text AS "
                        "failed_step, ''::text AS reason, '[]'::jsonb AS steps FROM "
                        "pg_sleep(3600)"),
                    m_slowUri);
                QVERIFY2(made.code == 0, qPrintable(made.err));
            }
            words << QStringLiteral("--results") << m_slowUri;
        } else {
            // Records without end: a journal whose records are a view that
            // counts for ever.
            if (!QFileInfo::exists(journalPath)) {
                QCOMPARE(journalSql(journalPath,
                                    "DROP TABLE records; CREATE VIEW records AS SELECT 'x' AS id, "
                                    "'line-1' AS station, 'a' AS fixture, '' AS board_id, c AS "
                                    "started_ms, c + 1000 AS ended_ms, 'passed' AS result, NULL "
                                    "AS failed_line, '' AS failed_step, '' AS reason, '[]' AS "
                                    "steps FROM (WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL "
                                    "SELECT n + 1 FROM s) SELECT count(*) AS c FROM s)"),
                         QString());
            }
            words << QStringLiteral("--journal") << journalPath;
        }
        // No statement of an earlier row still sleeps.
        const QString sleepers =
            QStringLiteral("FROM pg_stat_activity WHERE wait_event = 'PgSleep'");
        if (database)
            m_pg.psql(QStringLiteral("SELECT pg_cancel_backend(pid) ") + sleepers);
        const QString page = m_dir.filePath(QStringLiteral("stopped.html"));
        test::ChildProcess child;
        QProcess &report = child.process();
        report.start(QStringLiteral(LUMAPORT_CLI_PATH),
                     QStringList{QStringLiteral("results"), QStringLiteral("report"),
                                 QStringLiteral("--html"), page} +
                         words);
        QVERIFY(report.waitForStarted());
        // Counting: the statement waits in the database's sleep, or the
        // journal is open (its signals are caught from before that).
        if (database) {
            QTRY_COMPARE_WITH_TIMEOUT(m_pg.psql(QStringLiteral("SELECT count(*) ") + sleepers).out,
                                      QStringLiteral("1"), 20000);
        } else {
            const auto opened = [&] {
                const QDir fds(QStringLiteral("/proc/%1/fd").arg(report.processId()));
                for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System))
                    if (fd.symLinkTarget() == QFileInfo(journalPath).absoluteFilePath())
                        return true;
                return false;
            };
            QTRY_VERIFY_WITH_TIMEOUT(opened(), 20000);
        }
        ::kill(pid_t(report.processId()), signal);
        QVERIFY2(report.waitForFinished(3000), "the report went on after the signal");
        QCOMPARE(report.exitStatus(), QProcess::NormalExit);
        QCOMPARE(report.exitCode(), 128 + signal);
        QVERIFY2(QString::fromLocal8Bit(report.readAllStandardError())
                     .contains(QStringLiteral("stopped by signal %1").arg(signal)),
                 "no word of the signal");
        QVERIFY2(!QFileInfo::exists(page), "a page of a report cut short");
    }

    // The report's role as README.md and docs/report.md make it, their lines
    // run as written against a real PostgreSQL set up as the README sets up
    // the line's, then the README's report as that role: it reads every
    // record, and may change none.
    void readOnlyRoleAsDocumented()
    {
        // The lines from the README's block that makes the role to its
        // report, the same in docs/report.md but for the report's own line.
        const auto documented = [](const QString &file) {
            QFile text(QStringLiteral(LUMAPORT_SOURCE_DIR "/") + file);
            if (!text.open(QIODevice::ReadOnly))
                return QStringList{};
            const QStringList lines = QString::fromUtf8(text.readAll()).split(u'\n');
            const qsizetype from =
                lines.indexOf(QStringLiteral("su postgres -c 'createuser --pwprompt report'"));
            if (from < 0)
                return QStringList{};
            return lines.mid(from, lines.indexOf(QStringLiteral("```"), from) - from);
        };
        const QStringList readme = documented(QStringLiteral("README.md"));
        QCOMPARE(readme.size(), 6);
        QCOMPARE(documented(QStringLiteral("docs/report.md")), readme.mid(0, 5));
        QCOMPARE(readme[1], QStringLiteral("su postgres -c 'psql line' <<'EOF'"));
        QCOMPARE(readme[4], QStringLiteral("EOF"));

        // The README's line: a station's role owns the database `line`, and
        // the first station's run makes the schema and puts its records in.
        QVERIFY(m_pg.createRole(QStringLiteral("station"), QStringLiteral("station-pw")));
        QVERIFY(m_pg.createDatabase(QStringLiteral("line"), QStringLiteral("station")));
        const QString station = m_pg.uri(QStringLiteral("station"), QStringLiteral("station-pw"),
                                         QStringLiteral("line"));
        const QString firstJournal = m_dir.filePath(QStringLiteral("first-station.sqlite"));
        QCOMPARE(journalOf(firstJournal, {m_records.begin(), m_records.begin() + 10}), QString());
        const test::Run first = test::runProgram(
            QStringLiteral(LUMAPORT_CLI_PATH),
            {QStringLiteral("results"), QStringLiteral("forward"), QStringLiteral("--results"),
             station, QStringLiteral("--journal"), firstJournal});
        QVERIFY2(first.code == 0, first.err.constData());

        // createuser as written, as the superuser, but for the password it
        // would ask on the terminal: set as the superuser would.
        QStringList createuser = QProcess::splitCommand(readme[0].section(u'\'', 1, 1));
        QCOMPARE(createuser.takeFirst(), QStringLiteral("createuser"));
        QVERIFY(createuser.removeAll(QStringLiteral("--pwprompt")) == 1);
        QProcessEnvironment superuser = QProcessEnvironment::systemEnvironment();
        superuser.insert(QStringLiteral("PGPASSWORD"), test::PostgresServer::superuserPassword());
        const test::Run made =
            test::runProgram(QStandardPaths::findExecutable(QStringLiteral("createuser")),
                             QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                         QStringLiteral("-p"), QString::number(m_pg.port()),
                                         QStringLiteral("-U"), test::PostgresServer::superuser()} +
                                 createuser,
                             superuser);
        QVERIFY2(made.code == 0, made.err.constData());
        const QString asSuperuser =
            m_pg.uri(test::PostgresServer::superuser(), test::PostgresServer::superuserPassword(),
                     QStringLiteral("line"));
        QCOMPARE(
            m_pg.psql(QStringLiteral("ALTER ROLE report PASSWORD 'report-pw'"), asSuperuser).code,
            0);
        // The statements psql is given, on the database line.
        const test::SqlResult granted = m_pg.psql(readme.mid(2, 2).join(u'\n'), asSuperuser);
        QVERIFY2(granted.code == 0, qPrintable(granted.err));

        // The README's report, on this server, the password where the
        // README's reader keeps it; without --open, which would start a
        // desktop's browser.
        QStringList report = QProcess::splitCommand(readme[5]);
        QCOMPARE(report.takeFirst(), QStringLiteral("lumaport-cli"));
        QVERIFY(report.removeAll(QStringLiteral("--open")) == 1);
        const QString page = m_dir.filePath(QStringLiteral("line.html"));
        for (QString &word : report) {
            if (word == QLatin1String("line.html"))
                word = page;
            word.replace(QStringLiteral("@db.line/"),
                         QStringLiteral("@127.0.0.1:%1/").arg(m_pg.port()));
        }
        const QString pgpass = m_dir.filePath(QStringLiteral("pgpass"));
        QVERIFY(test::writeFile(
            pgpass,
            QStringLiteral("127.0.0.1:%1:line:report:report-pw\n").arg(m_pg.port()).toUtf8()));
        QVERIFY(QFile::setPermissions(pgpass, QFile::ReadOwner | QFile::WriteOwner));
        QProcessEnvironment reader = QProcessEnvironment::systemEnvironment();
        reader.remove(QStringLiteral("PGPASSWORD"));
        reader.insert(QStringLiteral("PGPASSFILE"), pgpass);
        const test::Run shown = test::runProgram(QStringLiteral(LUMAPORT_CLI_PATH), report, reader);
        QVERIFY2(shown.code == 0, shown.err.constData());
        QVERIFY2(shown.out.startsWith((page + QStringLiteral(": 10 records, ")).toUtf8()),
                 shown.out.constData());

        // And the role reads, only.
        const QString asReport =
            m_pg.uri(QStringLiteral("report"), QStringLiteral("report-pw"), QStringLiteral("line"));
        QCOMPARE(m_pg.psql(QStringLiteral("SELECT count(*) FROM lumaport.records"), asReport).out,
                 QStringLiteral("10"));
        for (const char *change :
             {"DELETE FROM lumaport.records", "UPDATE lumaport.records SET result = 'passed'",
              "CREATE TABLE lumaport.mine (x integer)",
              "UPDATE lumaport.schema_version SET version = 2"}) {
            const test::SqlResult refused = m_pg.psql(QLatin1String(change), asReport);
            QVERIFY2(refused.code != 0 && refused.err.contains(QStringLiteral("permission denied")),
                     change);
        }
    }

    // What the report cannot do is told as a usage error, before any page.
    void usageMistakes_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("told");
        QTest::newRow("no page named") << QStringList{} << QStringLiteral("--html FILE");
        QTest::newRow("a page to stdout cannot be opened")
            << QStringList{QStringLiteral("--html"), QStringLiteral("-"), QStringLiteral("--open")}
            << QStringLiteral("--open needs a file");
        QTest::newRow("a result no record has")
            << QStringList{QStringLiteral("--html"), QStringLiteral("x.html"),
                           QStringLiteral("--result"), QStringLiteral("fine")}
            << QStringLiteral("--result takes");
    }
    void usageMistakes()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, told);
        const test::Run run =
            test::runProgram(QStringLiteral(LUMAPORT_CLI_PATH),
                             QStringList{QStringLiteral("results"), QStringLiteral("report"),
                                         QStringLiteral("--journal"), m_journal} +
                                 words);
        QCOMPARE(run.code, 2);
        QVERIFY2(QString::fromLocal8Bit(run.err).contains(told), run.err.constData());
    }
};

QTEST_GUILESS_MAIN(TstReportCommand)
#include "tst_reportcommand.moc"
