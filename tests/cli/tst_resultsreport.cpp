// lumaport-cli results report: the page made from a journal of known records,
// and from the line's PostgreSQL those records were forwarded to, rendered in
// headless Chromium, its figures read back from the rendered DOM and held to
// what the records say; and the page's own scripts run without an error, the
// charts' library inlined and allowed by the page's policy. Records whose
// clocks went far out, a line of thousands of stations and a span of minutes
// make a page of the same bounded size and sense. (The command's signals,
// usage errors and documented role: tst_reportcommand.)
#include "line/BoardRecord.h"
#include "line/Journal.h"
#include "support/JournalRecords.h"
#include "support/PageText.h"
#include "support/PostgresServer.h"
#include "support/ProgramRun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <functional>

using namespace lumaport;
using namespace lumaport::test;

namespace {

struct Rendered
{
    QString dom;
    QString log; // the browser's, its console's messages among them
    QString problem;
};

// The page as headless Chromium shows it once its scripts have run.
Rendered render(const QString &page, const QString &profile)
{
    Rendered rendered;
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        rendered.problem = QStringLiteral("no chromium (scripts/test.sh installs Debian's)");
        return rendered;
    }
    QProcess browser;
    // Chromium runs the page's scripts under virtual time, up to 5000 ms of it, then writes the
    // DOM as it stands to stdout; console messages go to stderr. The page is opened as a file URL,
    // and a profile directory of its own keeps a run apart from the user's.
    browser.start(chromium, {QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                             QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                             QStringLiteral("--user-data-dir=") + profile,
                             QStringLiteral("--enable-logging=stderr"), QStringLiteral("--v=0"),
                             QStringLiteral("--virtual-time-budget=5000"),
                             QStringLiteral("--dump-dom"), QUrl::fromLocalFile(page).toString()});
    if (!browser.waitForFinished(90000)) {
        browser.kill();
        browser.waitForFinished();
        rendered.problem = QStringLiteral("chromium did not end within 90 s");
        return rendered;
    }
    rendered.dom = QString::fromUtf8(browser.readAllStandardOutput());
    rendered.log = QString::fromUtf8(browser.readAllStandardError());
    if (rendered.dom.isEmpty())
        rendered.problem = QStringLiteral("chromium showed nothing: ") + rendered.log;
    return rendered;
}

// What the page's own scripts said went wrong: errors its error handler
// wrote on the page, and those the browser logged (an uncaught exception,
// a script the page's policy refused).
QString scriptTrouble(const Rendered &rendered)
{
    // An empty result means no trouble. If the element itself is missing, the text byId() gives
    // for that counts as trouble too.
    QString trouble = byId(rendered.dom, QStringLiteral("page-errors"));
    for (const QString &line : rendered.log.split(u'\n'))
        if (line.contains(QStringLiteral("CONSOLE")) &&
            (line.contains(QStringLiteral("Uncaught")) ||
             line.contains(QStringLiteral("Content Security Policy")) ||
             line.contains(QStringLiteral("Refused"))))
            trouble += line + u'\n';
    // A script that stopped early without a word would leave the other checks empty; the
    // data-drawn attribute shows that it got to its end.
    if (!rendered.dom.contains(QStringLiteral("data-drawn=")))
        trouble += QStringLiteral("the page's script did not reach its end\n");
    return trouble;
}

bool keepAll(const line::BoardRecord &)
{
    return true;
}

// Whether a chart's axis of counts ticked whole numbers only ("0 1 2 3"),
// and at least two of them.
bool wholeTicks(const QString &ticks)
{
    const QStringList values = ticks.split(u' ', Qt::SkipEmptyParts);
    return values.size() >= 2 && std::all_of(values.begin(), values.end(), [](const QString &v) {
               bool whole = false;
               v.toLongLong(&whole);
               return whole;
           });
}

} // namespace

class TstResultsReport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::vector<line::BoardRecord> m_records;
    QString m_journal;
    test::PostgresServer m_pg;

    // Makes the page with these words after "results report --html FILE"
    // and shows it; empty problem when both went well.
    Rendered reportShown(const QStringList &words, const QString &name)
    {
        const QString page = m_dir.filePath(name + QStringLiteral(".html"));
        const test::Run made =
            test::runProgram(QStringLiteral(LUMAPORT_CLI_PATH),
                             QStringList{QStringLiteral("results"), QStringLiteral("report"),
                                         QStringLiteral("--html"), page} +
                                 words);
        // With a status other than 0 no browser starts; status and stderr become the problem,
        // which the test shows.
        if (made.code != 0) {
            Rendered failed;
            failed.problem = QStringLiteral("results report: status %1: %2")
                                 .arg(made.code)
                                 .arg(QString::fromLocal8Bit(made.err));
            return failed;
        }
        // name also picks the profile, so pages made under different names share neither file nor
        // browser state.
        return render(page, m_dir.filePath(QStringLiteral("profile-") + name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_records = morning();
        m_journal = m_dir.filePath(QStringLiteral("journal.sqlite"));
        QString error;
        std::unique_ptr<line::Journal> journal = line::Journal::open(m_journal, &error);
        QVERIFY2(journal, qPrintable(error));
        // By reference, so m_records holds the records as add() left them and expected() works on
        // those.
        for (line::BoardRecord &made : m_records)
            QCOMPARE(journal->add(made), QString());
        // Closes the journal before the client opens the file in a process of its own.
        journal.reset();
        // The same records in the line's database, sent as a station sends
        // them.
        QVERIFY2(m_pg.start(), m_pg.log().constData());
        const test::Run forwarded = test::runProgram(
            QStringLiteral(LUMAPORT_CLI_PATH),
            {QStringLiteral("results"), QStringLiteral("forward"), QStringLiteral("--results"),
             m_pg.uri(), QStringLiteral("--journal"), m_journal});
        QVERIFY2(forwarded.code == 0, forwarded.err.constData());
        // The database must hold as many rows as there are records, 358, before its figures are
        // compared.
        QCOMPARE(m_pg.psql(QStringLiteral("SELECT count(*) FROM lumaport.records")).out,
                 QString::number(m_records.size()));
    }

    // The figures the page shows, read from the DOM once it was drawn, are
    // the records': for the whole journal and for the records a filter keeps.
    void figuresAreTheRecords_data()
    {
        QTest::addColumn<bool>("database");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<std::function<bool(const line::BoardRecord &)>>("kept");
        // 50 minutes in, 06:50 UTC, on a whole second: Qt::ISODate writes no milliseconds, and the
        // option must name the same instant as the lambda below.
        const qint64 since = kMorningMs + 150 * 20000;
        const QStringList sinceWords{
            QStringLiteral("--since"),
            QDateTime::fromMSecsSinceEpoch(since, Qt::UTC).toString(Qt::ISODate)};
        const std::function<bool(const line::BoardRecord &)> all(keepAll);
        const std::function<bool(const line::BoardRecord &)> station(
            [](const line::BoardRecord &r) { return r.station == QLatin1String("line-2"); });
        // The end decides, not the start. Board 149 started 20 s before the time and ended less
        // than 3 s later, so board 150 is the first kept.
        const std::function<bool(const line::BoardRecord &)> recent(
            [since](const line::BoardRecord &r) { return r.endedMs >= since; });
        const QStringList stationWords{QStringLiteral("--station"), QStringLiteral("line-2")};
        for (const bool database : {false, true}) {
            const char *from = database ? "database" : "journal";
            QTest::addRow("%s: every record counted, each board once", from)
                << database << QStringList{} << all;
            QTest::addRow("%s: a station's filter keeps its records only", from)
                << database << stationWords << station;
            QTest::addRow("%s: a time's filter keeps what ended since", from)
                << database << sinceWords << recent;
        }
    }
    void figuresAreTheRecords()
    {
        QFETCH(bool, database);
        QFETCH(QStringList, words);
        QFETCH(std::function<bool(const line::BoardRecord &)>, kept);
        std::vector<line::BoardRecord> records;
        std::copy_if(m_records.begin(), m_records.end(), std::back_inserter(records), kept);
        const Expected e = expected(records);

        const Rendered shown = reportShown(
            words + (database ? QStringList{QStringLiteral("--results"), m_pg.uri()}
                              : QStringList{QStringLiteral("--journal"), m_journal}),
            QStringLiteral("figures-%1").arg(qHash(QByteArray(QTest::currentDataTag()))));
        QVERIFY2(shown.problem.isEmpty(), qPrintable(shown.problem));
        QCOMPARE(scriptTrouble(shown), QString());
        QVERIFY2(shown.dom.contains(QStringLiteral("data-charts=\"5\"")), "not every chart drawn");

        QCOMPARE(byId(shown.dom, QStringLiteral("records")), QString::number(e.records));
        QCOMPARE(byId(shown.dom, QStringLiteral("boards")), QString::number(e.boards));
        QCOMPARE(byId(shown.dom, QStringLiteral("passed")), QString::number(e.passed));
        QCOMPARE(byId(shown.dom, QStringLiteral("failed")), QString::number(e.failed));
        QCOMPARE(byId(shown.dom, QStringLiteral("retested")), QString::number(e.retested));
        QCOMPARE(byId(shown.dom, QStringLiteral("first-pass-yield")),
                 percentText(e.firstPassed, e.boards));

        const QList<QStringList> causes = tableRows(shown.dom, QStringLiteral("cause-table"));
        QVERIFY(!causes.isEmpty());
        // Cell 0 is the line and cell 3 the count; the commonest cause is expected in the first
        // row.
        QCOMPARE(causes.first().value(0), e.topLine);
        QCOMPARE(causes.first().value(3), QString::number(e.topCount));

        const QList<QStringList> times = tableRows(shown.dom, QStringLiteral("time-table"));
        QCOMPARE(times.size(), e.times.size());
        // Looked up by station, so the table may have its rows in another order. Cells 3 and 4 are
        // the median and the 95th percentile.
        for (const QStringList &row : times) {
            QVERIFY2(e.times.contains(row.value(0)), qPrintable(row.value(0)));
            QCOMPARE(row.value(3), durationText(e.times[row.value(0)].first));
            QCOMPARE(row.value(4), durationText(e.times[row.value(0)].second));
        }
    }

    // A board id comes from the chip, and so does a reply: whatever they
    // hold, the page shows them as text, and no script of theirs runs.
    void hostileTextStaysText()
    {
        // Holds what would end a script element, start another, add an image with a handler, close
        // an attribute and colour a terminal. Each of these must come out of the table as plain
        // characters.
        const QString id =
            QStringLiteral("</script><script>document.title='owned'</script>"
                           "<img src=x onerror=\"document.title='owned'\">&'\x1b[31m");
        const QByteArray reply = "</SCRIPT><!--<script>\r\n\x01";
        const QString journalPath = m_dir.filePath(QStringLiteral("hostile.sqlite"));
        {
            QString error;
            std::unique_ptr<line::Journal> journal = line::Journal::open(journalPath, &error);
            QVERIFY2(journal, qPrintable(error));
            line::BoardRecord hostile =
                record(QStringLiteral("line-1</script>"), QStringLiteral("<b>fixture</b>"), id,
                       kMorningMs, 1500, QStringLiteral("failed"), 3, kGetId,
                       QStringLiteral("got \"</script>\""), reply);
            QCOMPARE(journal->add(hostile), QString());
        }
        const Rendered shown =
            reportShown({QStringLiteral("--journal"), journalPath}, QStringLiteral("hostile"));
        QVERIFY2(shown.problem.isEmpty(), qPrintable(shown.problem));
        QCOMPARE(scriptTrouble(shown), QString());
        // Chromium writes an opening angle bracket in text as an entity, so a literal one before
        // img would be an element, or raw text inside a script.
        QVERIFY2(!shown.dom.contains(QStringLiteral("<img")), "an element from a record");
        QVERIFY2(shown.dom.contains(QStringLiteral("<title>The line's report</title>")),
                 "a record's script ran");
        const QList<QStringList> latest = tableRows(shown.dom, QStringLiteral("latest-table"));
        QCOMPARE(latest.size(), 1);
        // The tags come back unchanged, while the ESC byte shows as the four characters \x1b.
        QCOMPARE(latest.first().value(1),
                 QStringLiteral("</script><script>document.title='owned'</script>"
                                "<img src=x onerror=\"document.title='owned'\">&'\\x1b[31m"));
        QCOMPARE(latest.first().value(2), QStringLiteral("line-1</script>"));
        // In the reply too the control bytes are written out: CR, LF and 01 become \r, \n and
        // \x01.
        QCOMPARE(latest.first().value(8), QStringLiteral("</SCRIPT><!--<script>\\r\\n\\x01"));
    }

    // Without a record to count, the page says there is none: no first-pass
    // yield of 0 % in red, no blank charts; and so does the line it prints.
    void noRecordsSaysSo_data()
    {
        QTest::addColumn<bool>("database");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("told");
        QTest::newRow("journal: a new journal")
            << false << QStringList{} << QStringLiteral("not one board's record");
        QTest::newRow("journal: a filter that keeps none")
            << false << QStringList{QStringLiteral("--station"), QStringLiteral("nowhere")}
            << QStringLiteral("no board's record matches the filters");
        QTest::newRow("database: a new database")
            << true << QStringList{} << QStringLiteral("not one board's record");
        QTest::newRow("database: a filter that keeps none")
            << true << QStringList{QStringLiteral("--board"), QStringLiteral("SN-NONE")}
            << QStringLiteral("no board's record matches the filters");
    }
    void noRecordsSaysSo()
    {
        QFETCH(bool, database);
        QFETCH(QStringList, words);
        QFETCH(QString, told);
        const bool filtered = !words.isEmpty();
        const QString name =
            QStringLiteral("none%1").arg(QTest::currentDataTag()[0] == 'd' ? 1 : 0);
        if (database && !filtered) {
            QVERIFY(m_pg.createDatabase(QStringLiteral("empty")));
            words << QStringLiteral("--results")
                  << m_pg.uri(test::PostgresServer::superuser(),
                              test::PostgresServer::superuserPassword(), QStringLiteral("empty"));
        } else if (database) {
            words << QStringLiteral("--results") << m_pg.uri();
        } else if (filtered) {
            words << QStringLiteral("--journal") << m_journal;
        } else {
            const QString journalPath = m_dir.filePath(QStringLiteral("empty.sqlite"));
            QCOMPARE(journalOf(journalPath, {}), QString());
            words << QStringLiteral("--journal") << journalPath;
        }
        const QString page = m_dir.filePath(QStringLiteral("%1-%2.html").arg(name).arg(filtered));
        const test::Run made =
            test::runProgram(QStringLiteral(LUMAPORT_CLI_PATH),
                             QStringList{QStringLiteral("results"), QStringLiteral("report"),
                                         QStringLiteral("--html"), page} +
                                 words);
        QVERIFY2(made.code == 0, made.err.constData());
        QCOMPARE(QString::fromLocal8Bit(made.out), page + QStringLiteral(": no records\n"));
        const Rendered shown =
            render(page, m_dir.filePath(QStringLiteral("profile-%1-%2").arg(name).arg(filtered)));
        QVERIFY2(shown.problem.isEmpty(), qPrintable(shown.problem));
        QCOMPARE(scriptTrouble(shown), QString());
        QVERIFY2(byId(shown.dom, QStringLiteral("scope")).startsWith(QStringLiteral("No records")),
                 qPrintable(byId(shown.dom, QStringLiteral("scope"))));
        const QString said = byId(shown.dom, QStringLiteral("no-records"));
        QVERIFY2(shown.dom.contains(told), qPrintable(said));
        QVERIFY2(!shown.dom.contains(QStringLiteral("id=\"first-pass-yield\"")),
                 "a first-pass yield of no boards");
        QVERIFY2(!shown.dom.contains(QStringLiteral("<canvas")), "a chart of nothing");
        QVERIFY(shown.dom.contains(QStringLiteral("data-charts=\"0\"")));
    }

    // A record whose clock went far out (a year 9999, the far end of the
    // milliseconds, before 1970) is counted with the rest, and the page stays
    // the size of the records': the boards-per-period chart takes periods
    // long enough for the whole span, at most a couple of hundred of them.
    void farTimesMakeABoundedPage_data()
    {
        QTest::addColumn<bool>("database");
        QTest::addColumn<QList<qint64>>("starts");
        constexpr qint64 year9999 = 253402300799000;
        constexpr qint64 farEnd = 4611686018427387000; // as one UPDATE of the journal left it
        QTest::newRow("journal: a record in year 9999") << false << QList<qint64>{year9999};
        QTest::newRow("journal: a record at the far end of the milliseconds")
            << false << QList<qint64>{farEnd};
        QTest::newRow("journal: records at both ends of the milliseconds")
            << false << QList<qint64>{-farEnd, farEnd};
        // The database's timestamps end in year 294276 and start in 4713 BC.
        QTest::newRow("database: a record in year 190000")
            << true << QList<qint64>{6000000000000000};
        QTest::newRow("database: records in 4000 BC and year 190000")
            << true << QList<qint64>{-188000000000000, 6000000000000000};
    }
    void farTimesMakeABoundedPage()
    {
        QFETCH(bool, database);
        QFETCH(QList<qint64>, starts);
        const QString name =
            QStringLiteral("far-%1").arg(qHash(QByteArray(QTest::currentDataTag())));
        QStringList words;
        qint64 records = 0;
        if (database) {
            // A few records of the morning, and the far ones, put in as they
            // are (a station would be refused such times by the database's
            // own timestamps before it got there).
            const QString db = QStringLiteral("far%1").arg(qHash(name) % 100000);
            QVERIFY(m_pg.createDatabase(db));
            const QString uri = m_pg.uri(test::PostgresServer::superuser(),
                                         test::PostgresServer::superuserPassword(), db);
            const test::Run schema = test::runProgram(
                QStringLiteral(LUMAPORT_CLI_PATH),
                {QStringLiteral("results"), QStringLiteral("report"), QStringLiteral("--html"),
                 m_dir.filePath(name + QStringLiteral("-schema.html")), QStringLiteral("--results"),
                 uri});
            QVERIFY2(schema.code == 0, schema.err.constData());
            QString sql = QStringLiteral(
                "INSERT INTO lumaport.records (id, station, station_seq, fixture, board_id, "
                "sequence_name, sequence_sha256, version, started_ms, ended_ms, result, "
                "exit_status, failed_line, failed_step, reason, blocks_sent, steps) "
                "SELECT gen_random_uuid(), 'line-1', n, 'fixture-a', 'SN' || n, 'board.seq', '', "
                "'test', s, s + 1500, 'passed', 0, NULL, '', '', NULL, '[]' FROM (VALUES ");
            QStringList values;
            for (qint64 n = 0; n < 5; ++n)
                values << QStringLiteral("(%1, %2)").arg(n).arg(kMorningMs + n * 20000);
            for (qsizetype n = 0; n < starts.size(); ++n)
                values << QStringLiteral("(%1, %2)").arg(100 + n).arg(starts[n]);
            sql += values.join(u',') + QStringLiteral(") AS v(n, s)");
            const test::SqlResult put = m_pg.psql(sql, uri);
            QVERIFY2(put.code == 0, qPrintable(put.err));
            records = 5 + starts.size();
            words << QStringLiteral("--results") << uri;
        } else {
            std::vector<line::BoardRecord> odd = m_records;
            for (qsizetype n = 0; n < starts.size(); ++n)
                odd.push_back(record(
                    QStringLiteral("line-1"), QStringLiteral("/dev/serial/by-id/usb-fixture-a"),
                    QStringLiteral("FAR%1").arg(n), starts[n], 1000, QStringLiteral("passed")));
            const QString journalPath = m_dir.filePath(name + QStringLiteral(".sqlite"));
            QCOMPARE(journalOf(journalPath, odd), QString());
            records = qint64(odd.size());
            words << QStringLiteral("--journal") << journalPath;
        }

        const Rendered shown = reportShown(words, name);
        QVERIFY2(shown.problem.isEmpty(), qPrintable(shown.problem));
        QCOMPARE(scriptTrouble(shown), QString());
        QCOMPARE(byId(shown.dom, QStringLiteral("records")), QString::number(records));
        const qint64 size = QFileInfo(m_dir.filePath(name + QStringLiteral(".html"))).size();
        QVERIFY2(size < 1024 * 1024, qPrintable(QStringLiteral("a page of %1 bytes").arg(size)));
        const int points =
            attributeOf(shown.dom, QStringLiteral("rate-chart"), QStringLiteral("data-points"))
                .toInt();
        QVERIFY2(points >= 2 && points <= 202, qPrintable(QString::number(points)));
    }

    // The boards-per-period chart takes periods that fit the records' span
    // (minutes for minutes, quarters of an hour for a day), and every chart
    // of counts ticks whole boards, however few.
    void periodsFitTheSpan_data()
    {
        QTest::addColumn<int>("boards");
        QTest::addColumn<qint64>("everyMs");
        QTest::addColumn<QString>("period");
        QTest::addColumn<int>("points");
        constexpr qint64 minute = 60000;
        QTest::newRow("three boards in half a minute")
            << 3 << qint64(10000) << QStringLiteral("minute") << 1;
        QTest::newRow("eight minutes") << 49 << qint64(10000) << QStringLiteral("minute") << 9;
        QTest::newRow("a day") << 97 << 15 * minute << QStringLiteral("15 minutes") << 97;
        QTest::newRow("sixteen days") << 193 << 120 * minute << QStringLiteral("2 hours") << 193;
        QTest::newRow("a year") << 53 << 7 * 24 * 60 * minute << QStringLiteral("week") << 53;
        QTest::newRow("four years")
            << 105 << 14 * 24 * 60 * minute << QStringLiteral("2 weeks") << 105;
    }
    void periodsFitTheSpan()
    {
        QFETCH(int, boards);
        QFETCH(qint64, everyMs);
        QFETCH(QString, period);
        QFETCH(int, points);
        // From the start of a week, so that the records fill whole periods
        // of any length: periods count from 1 January 1970, a Thursday.
        constexpr qint64 weekStart = 1797465600000; // 2026-12-17 00:00 UTC, a Thursday
        std::vector<line::BoardRecord> records;
        for (int n = 0; n < boards; ++n)
            records.push_back(
                n == 1 ? record(QStringLiteral("line-1"), QStringLiteral("fixture-a"),
                                QStringLiteral("SN%1").arg(n), weekStart + n * everyMs, 1200,
                                QStringLiteral("timed out"), 3, kGetId, kNoReply)
                       : record(n % 2 ? QStringLiteral("line-1") : QStringLiteral("line-2"),
                                QStringLiteral("fixture-a"), QStringLiteral("SN%1").arg(n),
                                weekStart + n * everyMs - 1200 + (n % 3) * 400, 1200,
                                QStringLiteral("passed")));
        const QString name = QStringLiteral("span-%1").arg(boards);
        const QString journalPath = m_dir.filePath(name + QStringLiteral(".sqlite"));
        QCOMPARE(journalOf(journalPath, records), QString());

        const Rendered shown = reportShown({QStringLiteral("--journal"), journalPath}, name);
        QVERIFY2(shown.problem.isEmpty(), qPrintable(shown.problem));
        QCOMPARE(scriptTrouble(shown), QString());
        QCOMPARE(byId(shown.dom, QStringLiteral("rates-heading")),
                 QStringLiteral("Boards per %1, per station").arg(period));
        QCOMPARE(
            attributeOf(shown.dom, QStringLiteral("rate-chart"), QStringLiteral("data-points")),
            QString::number(points));
        for (const char *chart : {"rate-chart", "cause-chart", "time-chart"}) {
            const QString ticks =
                attributeOf(shown.dom, QLatin1String(chart), QStringLiteral("data-ticks"));
            QVERIFY2(wholeTicks(ticks), qPrintable(QLatin1String(chart) + u':' + ticks));
        }
    }

    // A line of 3,000 stations of four fixtures makes a page of the same
    // order as one of a few: its tables show the worst fifty and sum the
    // rest, its charts the first rows; every record is still counted.
    void aLargeLineMakesAPageOfItsWorst()
    {
        constexpr int stations = 3000;
        const QString journalPath = m_dir.filePath(QStringLiteral("large.sqlite"));
        // Four records a fixture, one in seven failing.
        const QByteArray sql =
            QStringLiteral(
                "WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n + 1 < %1) "
                "INSERT INTO records (id, station, fixture, board_id, sequence_name, "
                "sequence_sha256, "
                "version, started_ms, ended_ms, result, exit_status, failed_line, failed_step, "
                "reason, "
                "blocks_sent, steps) "
                "SELECT printf('%08x-0000-4000-8000-%012x', n, n), 'line-' || (n % %2), "
                "'fixture-' || ((n / %2) % 4), 'SN' || n, 'board.seq', '', 'test', "
                "%3 + n * 100, %3 + n * 100 + 1000 + (n % 700) * 10, "
                "CASE WHEN n % 7 = 3 THEN 'failed' ELSE 'passed' END, "
                "CASE WHEN n % 7 = 3 THEN 1 ELSE 0 END, CASE WHEN n % 7 = 3 THEN 3 END, "
                "CASE WHEN n % 7 = 3 THEN 'send' ELSE '' END, "
                "CASE WHEN n % 7 = 3 THEN 'no reply' ELSE '' END, NULL, '[]' FROM s")
                .arg(stations * 16)
                .arg(stations)
                .arg(kMorningMs)
                .toUtf8();
        QCOMPARE(journalSql(journalPath, sql), QString());

        const Rendered shown =
            reportShown({QStringLiteral("--journal"), journalPath}, QStringLiteral("large"));
        QVERIFY2(shown.problem.isEmpty(), qPrintable(shown.problem));
        QCOMPARE(scriptTrouble(shown), QString());
        QCOMPARE(byId(shown.dom, QStringLiteral("records")), QString::number(stations * 16));
        const qint64 size = QFileInfo(m_dir.filePath(QStringLiteral("large.html"))).size();
        QVERIFY2(size < 1024 * 1024, qPrintable(QStringLiteral("a page of %1 bytes").arg(size)));

        for (const auto &[id, more, each] :
             {std::tuple{"station-table", "and 2950 more stations", 16},
              std::tuple{"fixture-table", "and 11950 more fixtures", 4}}) {
            const QList<QStringList> rows = tableRows(shown.dom, QLatin1String(id));
            QCOMPARE(rows.size(), 51);
            QCOMPARE(rows.last().value(0), QLatin1String(more));
            // The rest's sum holds every record the rows above leave out.
            qint64 shownRecords = 0;
            const int recordsColumn = rows.first().size() - 5;
            for (qsizetype r = 0; r < 50; ++r)
                shownRecords += rows[r].value(recordsColumn).toLongLong();
            QCOMPARE(shownRecords, qint64(50 * each));
            QCOMPARE(rows.last().value(1).toLongLong(), qint64(stations * 16) - shownRecords);
        }
        QCOMPARE(tableRows(shown.dom, QStringLiteral("time-table")).size(), 50);
    }
};

QTEST_GUILESS_MAIN(TstResultsReport)
#include "tst_resultsreport.moc"
