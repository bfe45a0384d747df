// The records' measurements where they go. The broker's record message
// carries them as the record does. The records' schema version 2 in the
// line's PostgreSQL, a real one on loopback: a database the previous release made (kept as a dump)
// upgraded in place by a station, alone or two at once, losing no record; the measurements as rows
// of their own that SQL averages; `results` filtering by a measurement, from the journal and the
// database alike; a reader leaving an older database as it is; a database of a later version, or
// one the station may not upgrade, refused with a clear message and no record written.
#include "line/Journal.h"
#include "line/PostgresLink.h"
#include "support/MosquittoServer.h"
#include "support/PostgresServer.h"
#include "support/ProgramRun.h"
#include "verdict/MeasurementJson.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumaport::test;
using namespace lumaport::line;
using lumaport::verdict::Judged;
using lumaport::verdict::Validator;

namespace {

const QString kCli = QStringLiteral(LUMAPORT_CLI_PATH);

Validator limit(Validator::Kind kind, lumaport::verdict::Value value)
{
    return Validator{.kind = kind, .value = std::move(value), .tolerance = 0, .set = {}};
}

// reply_ms at most 50, marginal above 20.
Judged replyMs(double ms, int attempt = 1)
{
    Judged judged;
    judged.measurement = {QStringLiteral("reply_ms"), ms, QStringLiteral("ms"), attempt};
    judged.validators = {limit(Validator::Kind::Max, 50.0),
                         limit(Validator::Kind::MarginalMax, 20.0)};
    judged.judgement.passed = ms <= 50;
    judged.judgement.marginal = ms > 20 && ms <= 50;
    if (!judged.judgement.passed || judged.judgement.marginal)
        judged.judgement.reason = QStringLiteral("reply_ms %1 ms").arg(ms);
    return judged;
}

// firmware equal to the text 2.1.4.
Judged firmware(const QString &version)
{
    Judged judged;
    judged.measurement = {QStringLiteral("firmware"), version, QString(), 1};
    judged.validators = {limit(Validator::Kind::Equals, QStringLiteral("2.1.4"))};
    judged.judgement.passed = version == QLatin1String("2.1.4");
    if (!judged.judgement.passed)
        judged.judgement.reason = QStringLiteral("firmware is not 2.1.4");
    return judged;
}

// A board of station whose second step measured these (its first measured
// nothing).
BoardRecord measured(const QString &station, const QString &board, qint64 endedMs,
                     std::vector<Judged> measurements)
{
    BoardRecord record = BoardRecord::made();
    record.station = station;
    record.fixture = QStringLiteral("fx-1");
    record.boardId = board;
    record.endedMs = endedMs;
    record.startedMs = endedMs - 900;
    record.operatorName = QStringLiteral("Ana");
    bool passed = true;
    for (const Judged &judged : measurements) {
        passed = passed && judged.judgement.passed;
        record.marginal = record.marginal || judged.judgement.marginal;
    }
    record.result = passed ? QStringLiteral("passed") : QStringLiteral("failed");
    record.exitStatus = passed ? 0 : 1;
    StepRecord step;
    step.line = 1;
    step.outcome = QStringLiteral("ok");
    record.steps.push_back(step);
    step.line = 2;
    step.outcome = passed ? QStringLiteral("ok") : QStringLiteral("failed");
    step.measurements = std::move(measurements);
    record.steps.push_back(step);
    return record;
}

bool keep(const QString &path, std::vector<BoardRecord> records)
{
    QString error;
    std::unique_ptr<Journal> journal = Journal::open(path, &error);
    if (!journal)
        return false;
    for (BoardRecord &record : records)
        if (!journal->add(record).isEmpty())
            return false;
    return true;
}

QStringList boardsIn(const QByteArray &jsonLines)
{
    QStringList boards;
    for (const QByteArray &line : jsonLines.split('\n'))
        if (!line.isEmpty())
            boards << QJsonDocument::fromJson(line).object().value("boardId").toString();
    return boards;
}

} // namespace

class TstLineMeasurements : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PostgresServer> m_pg;
    int m_databases = 0;

    QString path(const QString &name) const { return m_dir->filePath(name); }
    // A new database; with old, what the previous release's station made
    // of eleven records (the dump kept as a fixture).
    QString database(bool old)
    {
        const QString name = QStringLiteral("line%1").arg(++m_databases);
        if (!m_pg->createDatabase(name))
            return {};
        const QString uri =
            m_pg->uri(PostgresServer::superuser(), PostgresServer::superuserPassword(), name);
        if (old) {
            QFile dump(QStringLiteral(LUMAPORT_LINE_FIXTURES "/database-v1.sql"));
            if (!dump.open(QIODevice::ReadOnly) ||
                m_pg->psql(QString::fromUtf8(dump.readAll()), uri).code != 0)
                return {};
        }
        return uri;
    }
    QString sql(const QString &uri, const QString &statement) const
    {
        const SqlResult result = m_pg->psql(statement, uri);
        return result.code == 0 ? result.out : QStringLiteral("error: ") + result.err;
    }
    Run forward(const QString &uri, const QString &journal)
    {
        return runProgram(kCli, {"results", "forward", "--results", uri, "--journal", journal});
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_pg = std::make_unique<PostgresServer>();
        QVERIFY2(m_pg->start(), m_pg->log().constData());
    }
    void cleanup() { m_pg.reset(); }

    // The broker's record message is the record's JSON: its measurements,
    // attempts, operator and marginal flag too.
    void theBrokersRecordCarriesTheMeasurements()
    {
        MosquittoServer broker;
        QVERIFY2(broker.start(), broker.log().constData());
        BoardRecord record = measured("st-m", "SN1", 1000, {replyMs(61, 1), replyMs(30, 2)});
        record.steps.back().attempt = 2;
        record.steps.back().earlier = {
            {1, QStringLiteral("failed"), QStringLiteral("reply_ms 61 ms"), 61, "SN1\r", false}};
        QVERIFY(keep(path("j.sqlite"), {record}));
        MqttSubscriber watcher(broker, {"line/st-m/+/record"});
        QVERIFY(watcher.waitSubscribed());
        const Run published =
            runProgram(kCli, {"results", "publish", "--publish",
                              QStringLiteral("mqtt://127.0.0.1:%1/line").arg(broker.port()),
                              "--station", "st-m", "--journal", path("j.sqlite")});
        QVERIFY2(published.code == 0, published.err.constData());
        QTRY_COMPARE_WITH_TIMEOUT(watcher.messages().size(), 1, 20000);
        const QJsonObject message =
            QJsonDocument::fromJson(watcher.messages().front().payload).object();
        QCOMPARE(message.value("operator").toString(), "Ana");
        QCOMPARE(message.value("marginal").toBool(), true);
        const QJsonObject step = message.value("steps").toArray().at(1).toObject();
        QCOMPARE(step.value("measurements").toArray(),
                 QJsonArray({lumaport::verdict::toJson(replyMs(61, 1)),
                             lumaport::verdict::toJson(replyMs(30, 2))}));
        QCOMPARE(step.value("attempt").toInt(), 2);
        QCOMPARE(step.value("earlier").toArray().at(0).toObject().value("reason").toString(),
                 "reply_ms 61 ms");
    }

    // A station of this release forwarding to a database of the previous
    // one: upgraded in place, the records there kept as they were, the new
    // ones in with their measurements as rows.
    void aDatabaseOfThePreviousReleaseIsUpgradedInPlace()
    {
        const QString uri = database(true);
        QVERIFY(!uri.isEmpty());
        const QString before = QStringLiteral(
            "SELECT count(*) || ' ' || md5(string_agg(id::text || result || steps::text, ',' "
            "ORDER BY id)) FROM lumaport.records");
        const QString old = sql(uri, before);
        QVERIFY2(old.startsWith(QLatin1String("11 ")), qPrintable(old));
        QCOMPARE(sql(uri, "SELECT version FROM lumaport.schema_version"), "1");

        QVERIFY(keep(path("new.sqlite"),
                     {measured("st-new", "SN1", 1000, {replyMs(10), firmware("2.1.4")}),
                      measured("st-new", "SN2", 2000, {replyMs(30)})}));
        const Run run = forward(uri, path("new.sqlite"));
        QVERIFY2(run.code == 0, run.err.constData());

        QCOMPARE(sql(uri, "SELECT string_agg(version::text, ',') FROM lumaport.schema_version"),
                 "3");
        // The report's indexes are made over the records there.
        QCOMPARE(sql(uri, "SELECT count(*) FROM pg_indexes WHERE schemaname = 'lumaport' AND "
                          "indexname IN ('records_report', 'records_board_report')"),
                 "2");
        QCOMPARE(sql(uri, QString(before).replace("FROM lumaport.records",
                                                  "FROM lumaport.records WHERE station <> "
                                                  "'st-new'")),
                 old);
        QCOMPARE(sql(uri, "SELECT count(*) FROM lumaport.records WHERE operator = '' AND NOT "
                          "marginal AND station <> 'st-new'"),
                 "11");
        QCOMPARE(sql(uri, "SELECT board_id, operator, marginal FROM lumaport.records WHERE "
                          "station = 'st-new' ORDER BY board_id"),
                 "SN1|Ana|f\nSN2|Ana|t");
        QCOMPARE(sql(uri, "SELECT avg(value) FROM lumaport.measurements WHERE name = 'reply_ms'"),
                 "20");
        // Read back whole, the old records beside the new.
        const Run listed = runProgram(kCli, {"--json", "results", "--results", uri});
        QVERIFY2(listed.code == 0, listed.err.constData());
        QCOMPARE(listed.out.count('\n'), 13);
        QVERIFY(listed.out.contains("\"measurements\":[{"));
        QVERIFY(listed.out.contains("\"operator\":\"Ana\""));
    }

    // Two stations of this release starting at once on a database of the
    // previous one: one upgrades it, the other finds it upgraded.
    void twoStationsUpgradeAtOnce()
    {
        QVERIFY(keep(path("a.sqlite"), {measured("st-a", "A1", 1000, {replyMs(10)})}));
        QVERIFY(keep(path("b.sqlite"), {measured("st-b", "B1", 1000, {replyMs(12)})}));
        for (int round = 0; round < 4; ++round) {
            const QString uri = database(true);
            QVERIFY(!uri.isEmpty());
            QProcess first, second;
            first.start(kCli,
                        {"results", "forward", "--results", uri, "--journal", path("a.sqlite")});
            second.start(kCli,
                         {"results", "forward", "--results", uri, "--journal", path("b.sqlite")});
            for (QProcess *station : {&first, &second}) {
                QVERIFY(station->waitForFinished(kProgramTimeoutMs));
                QVERIFY2(station->exitCode() == 0, station->readAllStandardError().constData());
            }
            QCOMPARE(sql(uri, "SELECT string_agg(version::text, ',') FROM "
                              "lumaport.schema_version"),
                     "3");
            QCOMPARE(sql(uri, "SELECT count(*) FROM lumaport.records"), "13");
            QCOMPARE(sql(uri, "SELECT count(*) FROM lumaport.measurements"), "2");
        }
    }

    // One row a measurement, with its step, attempt, value as a number or a
    // text, validators, outcome and time; a batch sent again doubles none.
    void theMeasurementsAreRowsOfTheirOwn()
    {
        const QString uri = database(false);
        QVERIFY(!uri.isEmpty());
        PostgresLink link(uri);
        QString error;
        QCOMPARE(link.connect(&error), PostgresLink::Answer::Done);
        const std::vector<BoardRecord> records{
            measured("st-1", "SN1", 1797400000000, {replyMs(61, 1), replyMs(12, 2)}),
            measured("st-1", "SN2", 1797400005000, {firmware("2.0.9")})};
        QCOMPARE(link.insert(records, &error), PostgresLink::Answer::Done);
        QCOMPARE(link.insert(records, &error), PostgresLink::Answer::Done);
        QCOMPARE(sql(uri,
                     "SELECT r.board_id, m.station, m.step_line, m.attempt, m.name, "
                     "coalesce(m.value::text, '-'), coalesce(m.value_text, '-'), m.units, "
                     "m.outcome, m.marginal, coalesce(m.comparison, '-'), "
                     "m.validators->0->>'kind', m.validators->0->'value', m.ended_at = "
                     "r.ended_at FROM lumaport.measurements m JOIN lumaport.records r ON r.id = "
                     "m.record_id ORDER BY r.board_id, m.ordinal"),
                 "SN1|st-1|2|1|reply_ms|61|-|ms|fail|f|LE|max|50|t\n"
                 "SN1|st-1|2|2|reply_ms|12|-|ms|pass|f|LE|max|50|t\n"
                 "SN2|st-1|2|1|firmware|-|2.0.9||fail|f|-|equals|\"2.1.4\"|t");
        QCOMPARE(sql(uri, "SELECT avg(value) FROM lumaport.measurements WHERE name = 'reply_ms'"),
                 "36.5");
        // The index a query by name and time takes.
        QVERIFY(sql(uri, "SET enable_seqscan = off; EXPLAIN SELECT avg(value) FROM "
                         "lumaport.measurements WHERE name = 'reply_ms' AND ended_at > now() - "
                         "interval '1 day'")
                    .contains("measurements_name_ended"));
    }

    // `results` by a measurement's name and outcome: the journal and the
    // database give the same records.
    void resultsFilterByAMeasurement_data()
    {
        QTest::addColumn<bool>("fromDatabase");
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<QStringList>("boards");
        const struct
        {
            const char *name;
            QStringList filters;
            QStringList boards;
        } rows[] = {
            {"a name", {"--measurement", "reply_ms"}, {"SN1", "SN2", "SN3"}},
            {"a name and an outcome in one measurement, not two",
             {"--measurement", "reply_ms", "--measurement-outcome", "fail"},
             {"SN3"}},
            {"fail alone: any measurement", {"--measurement-outcome", "fail"}, {"SN2", "SN3"}},
            {"pass takes the marginal ones",
             {"--measurement", "reply_ms", "--measurement-outcome", "pass"},
             {"SN1", "SN2"}},
            {"marginal: not every pass", {"--measurement-outcome", "marginal"}, {"SN2"}},
            {"a name is a value, never SQL", {"--measurement", "x' OR '1'='1"}, {}},
            {"with another filter", {"--measurement", "firmware", "--board", "SN2"}, {"SN2"}},
        };
        for (const bool fromDatabase : {false, true})
            for (const auto &row : rows)
                QTest::addRow("%s: %s", fromDatabase ? "database" : "journal", row.name)
                    << fromDatabase << row.filters << row.boards;
    }
    void resultsFilterByAMeasurement()
    {
        QFETCH(bool, fromDatabase);
        QFETCH(QStringList, filters);
        QFETCH(QStringList, boards);
        const QString journal = path("j.sqlite");
        QVERIFY(keep(journal, {measured("st-1", "SN1", 1000, {replyMs(10)}),
                               measured("st-1", "SN2", 2000, {replyMs(30), firmware("2.0.9")}),
                               measured("st-1", "SN3", 3000, {replyMs(80), firmware("2.1.4")}),
                               measured("st-1", "SN4", 4000, {})}));
        QStringList source{"--journal", journal};
        if (fromDatabase) {
            const QString uri = database(false);
            QVERIFY(!uri.isEmpty());
            QCOMPARE(forward(uri, journal).code, 0);
            source = QStringList{"--results", uri};
        }
        const Run listed = runProgram(kCli, QStringList{"--json", "results"} + source + filters);
        QVERIFY2(listed.code == 0, listed.err.constData());
        QCOMPARE(boardsIn(listed.out), boards);
    }

    // A filter that cannot be, or two forms at once, is told before any
    // record is read; the report takes no measurement filter.
    void aMistakeInTheFiltersIsAUsageError_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("told");
        QTest::newRow("an outcome that is none")
            << QStringList{"results", "--measurement-outcome", "passed"}
            << "--measurement-outcome takes pass, fail or marginal, not \"passed\"";
        QTest::newRow("a name that is empty") << QStringList{"results", "--measurement", ""}
                                              << "--measurement takes a measurement's name";
        QTest::newRow("two forms")
            << QStringList{"results", "--ocp", "--csv"} << "--ocp and --csv: give one";
        QTest::newRow("the report's filters are the records' own")
            << QStringList{"results", "report", "--html", "x.html", "--measurement", "reply_ms"}
            << "--measurement";
    }
    void aMistakeInTheFiltersIsAUsageError()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, told);
        const Run run = runProgram(kCli, words + QStringList{"--journal", path("none.sqlite")});
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains(told.toUtf8()), run.err.constData());
        QVERIFY(!QFile::exists(path("none.sqlite")));
    }

    // `results` only reads: a database of the previous release is read as
    // it stands, and stays at its version for its stations.
    void aReaderLeavesAnOlderDatabaseAsItIs()
    {
        const QString uri = database(true);
        QVERIFY(!uri.isEmpty());
        const Run listed = runProgram(kCli, {"--json", "results", "--results", uri});
        QVERIFY2(listed.code == 0, listed.err.constData());
        QCOMPARE(listed.out.count('\n'), 11);
        const Run measuredOnes =
            runProgram(kCli, {"--json", "results", "--results", uri, "--measurement", "reply_ms"});
        QVERIFY2(measuredOnes.code == 0, measuredOnes.err.constData());
        QCOMPARE(measuredOnes.out, QByteArray());
        QCOMPARE(sql(uri, "SELECT version FROM lumaport.schema_version"), "1");
    }

    // A station writes no record into a database it cannot keep to its
    // version: one of a later release, or one of the previous release that
    // its role may not upgrade. It says which, and the records wait in its
    // journal.
    void aDatabaseItCannotWriteIsRefused_data()
    {
        QTest::addColumn<bool>("old");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("asInserter");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("stays"); // the version it keeps
        const char *inserter =
            "CREATE ROLE inserter LOGIN PASSWORD 'ins-pw'; GRANT USAGE ON SCHEMA "
            "lumaport TO inserter; GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA "
            "lumaport TO inserter";
        QTest::newRow("a later version")
            << false << "UPDATE lumaport.schema_version SET version = 4" << false
            << "the database's records are of schema version 4, later than this station's 3"
            << "4";
        QTest::newRow("the previous version, and no right to upgrade it")
            << true << inserter << true
            << "the database's records are of schema version 1 and could not be upgraded to 2: "
               "ERROR:  must be owner of table records"
            << "1";
        QTest::newRow("version 2, and no right to make the report's indexes")
            << false
            << QStringLiteral(
                   "UPDATE lumaport.schema_version SET version = 2; DROP INDEX "
                   "lumaport.records_report; DROP INDEX lumaport.records_board_report; ") +
                   inserter
            << true
            << "the database's records are of schema version 2 and could not be upgraded to 3: "
               "ERROR:  must be owner of table records"
            << "2";
    }
    void aDatabaseItCannotWriteIsRefused()
    {
        QFETCH(bool, old);
        QFETCH(QString, change);
        QFETCH(bool, asInserter);
        QFETCH(QString, told);
        QFETCH(QString, stays);
        const QString uri = database(old);
        QVERIFY(!uri.isEmpty());
        if (!old) {
            PostgresLink made(uri);
            QString error;
            QCOMPARE(made.connect(&error), PostgresLink::Answer::Done);
        }
        QCOMPARE(sql(uri, change), QString());
        const QString counted = sql(uri, "SELECT count(*) FROM lumaport.records");
        QVERIFY(keep(path("j.sqlite"), {measured("st-1", "SN1", 1000, {replyMs(10)})}));
        const QString station = asInserter
                                    ? m_pg->uri(QStringLiteral("inserter"),
                                                QStringLiteral("ins-pw"), uri.section(u'/', -1))
                                    : uri;
        const Run run = forward(station, path("j.sqlite"));
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(told.toUtf8()), run.err.constData());
        QVERIFY2(run.err.contains("the records stay in the journal"), run.err.constData());
        QCOMPARE(sql(uri, "SELECT count(*) FROM lumaport.records"), counted);
        QCOMPARE(sql(uri, "SELECT version FROM lumaport.schema_version"), stays);
    }

    // The previous release's station, given a database of this version,
    // refuses it (its code took only the version it wrote). Its program is
    // not kept: LUMAPORT_PREVIOUS_CLI names one built from that release.
    void aStationOfThePreviousReleaseRefusesThisVersion()
    {
        const QString previous = qEnvironmentVariable("LUMAPORT_PREVIOUS_CLI");
        if (previous.isEmpty())
            QSKIP("LUMAPORT_PREVIOUS_CLI names no lumaport-cli of the previous release");
        const QString uri = database(false);
        QVERIFY(!uri.isEmpty());
        QVERIFY(keep(path("new.sqlite"), {measured("st-new", "SN1", 1000, {replyMs(10)})}));
        QCOMPARE(forward(uri, path("new.sqlite")).code, 0);
        const QString journal = path("old.sqlite");
        QVERIFY(QFile::copy(QStringLiteral(LUMAPORT_LINE_FIXTURES "/journal-v1.sqlite"), journal));
        QFile::setPermissions(journal, QFile::ReadOwner | QFile::WriteOwner);
        const Run run =
            runProgram(previous, {"results", "forward", "--results", uri, "--journal", journal});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains("the database's records are of schema version 3; this station "
                                  "writes version 1"),
                 run.err.constData());
        QCOMPARE(sql(uri, "SELECT count(*) FROM lumaport.records"), "1");
    }
};

QTEST_GUILESS_MAIN(TstLineMeasurements)
#include "tst_linemeasurements.moc"
