// lumaport-cli results report: the page made from a journal of known records,
// and from the line's PostgreSQL those records were forwarded to, rendered in
// headless Chromium, its figures read back from the rendered DOM and held to
// what the records say; and the page's own scripts run without an error, the
// charts' library inlined and allowed by the page's policy.
#include "line/BoardRecord.h"
#include "line/Journal.h"
#include "support/PostgresServer.h"
#include "support/ProgramRun.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <map>

using namespace lumaport;

namespace {

// 2026-12-16 06:00 UTC: the morning the records start.
constexpr qint64 kMorningMs = 1797400800000;

// Raw strings keep \r as a backslash and an r, the way a sequence file has it, so no carriage
// return gets into a step's text or a reason.
const QString kGetId = QStringLiteral(R"(send "get device id" --until "\r" --names-board)");
const QString kNoReply = QStringLiteral(R"(no "\r" within 500 ms)");
const QString kUpload = QStringLiteral("font upload 1 fonts/main.bmp");
const QString kUploadCut = QStringLiteral("the chip stopped answering after block 12");

// Makes a record of one good step, the reading of the board id, and, when failedLine is not 0, a
// second step that failed. With failedLine 0 the step, reason and reply given are not used. The
// end is startedMs + ms, so ms is the time a board took, which expected() reads back as the
// difference.
line::BoardRecord record(const QString &station, const QString &fixture, const QString &boardId,
                         qint64 startedMs, qint64 ms, const QString &result, int failedLine = 0,
                         const QString &step = {}, const QString &reason = {},
                         const QByteArray &reply = {})
{
    line::BoardRecord made = line::BoardRecord::made();
    made.station = station;
    made.fixture = fixture;
    made.boardId = boardId;
    made.sequenceName = QStringLiteral("board.seq");
    made.version = QStringLiteral("test");
    made.startedMs = startedMs;
    made.endedMs = startedMs + ms;
    made.result = result;
    made.exitStatus = result == QLatin1String("passed")      ? 0
                      : result == QLatin1String("timed out") ? 4
                                                             : 1;
    line::StepRecord first;
    first.line = 2;
    first.text = kGetId;
    first.outcome = QStringLiteral("ok");
    first.setReply(boardId.toLatin1() + "\r");
    made.steps.push_back(first);
    if (failedLine) {
        made.failedLine = failedLine;
        made.failedStep = step;
        made.reason = reason;
        line::StepRecord failing;
        failing.line = failedLine;
        failing.text = step;
        failing.outcome = result == QLatin1String("timed out") ? QStringLiteral("timeout")
                                                               : QStringLiteral("failed");
        failing.reason = reason;
        failing.setReply(reply);
        made.steps.push_back(failing);
    }
    return made;
}

// A morning of three stations, two fixtures each: 300 boards with ids, one
// in eight failing first time (line 3 mostly, the font upload at every 24th),
// retested at the next station, and every 40th failing again; and 20 records
// without a board id, 5 of them failed.
std::vector<line::BoardRecord> morning()
{
    // The figures to expect: 300 first runs, 38 retests and 20 records without an id make 358
    // records of 320 boards. First runs passed for 262 + 15 = 277, a yield of 86.6 %. The last run
    // failed for 8 + 5 = 13 and passed for 307. The missing reply is the reason 25 + 8 + 5 = 38
    // times, the cut upload 13 times.
    std::vector<line::BoardRecord> records;
    const QStringList stations{QStringLiteral("line-1"), QStringLiteral("line-2"),
                               QStringLiteral("line-3")};
    // The remainder by 3 picks the station and that by 2 the fixture, so six numbers in a row
    // cover the six pairs; n = 4 gives line-2 with fixture a.
    const auto placeOf = [&](int n) {
        return std::pair{stations[n % 3], QStringLiteral("/dev/serial/by-id/usb-fixture-%1")
                                              .arg(n % 2 ? QLatin1Char('b') : QLatin1Char('a'))};
    };
    // Runs on through the three loops, so that starts are 20 s apart and a retest starts later
    // than the first run it follows.
    qint64 at = kMorningMs;
    for (int i = 0; i < 300; ++i) {
        const QString id = QStringLiteral("SN%1").arg(i, 5, 10, QLatin1Char('0'));
        const auto [station, fixture] = placeOf(i);
        // Station line-3 is the slow one; times spread over half a second.
        const qint64 ms = 1200 + (i * 37) % 500 + (station == QLatin1String("line-3") ? 800 : 0);
        if (i % 8 != 0) {
            records.push_back(record(station, fixture, id, at, ms, QStringLiteral("passed")));
        } else if (i % 24 == 0) {
            records.push_back(record(station, fixture, id, at, ms, QStringLiteral("failed"), 7,
                                     kUpload, kUploadCut));
        } else {
            records.push_back(record(station, fixture, id, at, ms, QStringLiteral("timed out"), 3,
                                     kGetId, kNoReply, "ZQ48"));
        }
        at += 20000;
    }
    for (int i = 0; i < 300; i += 8) {
        const QString id = QStringLiteral("SN%1").arg(i, 5, 10, QLatin1Char('0'));
        // i + 1 moves on to the next station, and as i is even here, from fixture a to b.
        const auto [station, fixture] = placeOf(i + 1);
        // Of the 38 retests the 8 at 0, 40 and so on to 280 fail again.
        records.push_back(i % 40 == 0
                              ? record(station, fixture, id, at, 1500, QStringLiteral("timed out"),
                                       3, kGetId, kNoReply)
                              : record(station, fixture, id, at, 1500, QStringLiteral("passed")));
        at += 20000;
    }
    for (int i = 0; i < 20; ++i) {
        const auto [station, fixture] = placeOf(i);
        records.push_back(
            i % 4 == 0 ? record(station, fixture, QString(), at, 900, QStringLiteral("timed out"),
                                3, kGetId, kNoReply)
                       : record(station, fixture, QString(), at, 900, QStringLiteral("passed")));
        at += 20000;
    }
    return records;
}

// What a page should show for records, worked out here without SQL.
struct Expected
{
    qint64 records = 0;
    qint64 boards = 0;
    qint64 passed = 0;
    qint64 failed = 0;
    qint64 firstPassed = 0;
    qint64 retested = 0;
    QString topLine;
    qint64 topCount = 0;
    QMap<QString, std::pair<qint64, qint64>> times; // station: median, p95
};

// Works in one pass over the records, which groups them by board, cause and station, and then in
// one pass over each group. Takes what a filter kept, so a board whose first run was filtered out
// counts its retest as the first.
Expected expected(const std::vector<line::BoardRecord> &records)
{
    Expected e;
    std::map<QString, std::vector<const line::BoardRecord *>> boards;
    std::map<std::pair<int, QString>, qint64> causes;
    std::map<QString, std::vector<qint64>> times;
    for (const line::BoardRecord &r : records) {
        ++e.records;
        // A record without a board id counts as a board of its own under its record id. The first
        // character keeps the two kinds of key apart.
        boards[r.boardId.isEmpty() ? u'#' + r.id : u'B' + r.boardId].push_back(&r);
        // A cause is the failed line with its reason, so one line with two reasons makes two
        // causes.
        if (r.result == QLatin1String("failed") || r.result == QLatin1String("timed out"))
            ++causes[{r.failedLine.value_or(0), r.reason}];
        times[r.station].push_back(r.endedMs - r.startedMs);
    }
    for (auto &[key, own] : boards) {
        // After the sort the first entry is the board's first try and the last one its latest. own
        // is not empty, as an entry is made with its first record.
        std::sort(own.begin(), own.end(),
                  [](auto *a, auto *b) { return a->startedMs < b->startedMs; });
        ++e.boards;
        e.firstPassed += own.front()->result == QLatin1String("passed");
        e.passed += own.back()->result == QLatin1String("passed");
        e.failed += own.back()->result != QLatin1String("passed");
        e.retested += own.size() > 1;
    }
    // With equal counts the first in map order stays, so the lower line, then the lesser reason.
    for (const auto &[cause, count] : causes)
        if (count > e.topCount) {
            e.topCount = count;
            e.topLine = QString::number(cause.first);
        }
    // The first time at or below which that share of the boards ended.
    for (auto &[station, spread] : times) {
        std::sort(spread.begin(), spread.end());
        // The + 99 rounds the division up. With 20 times, 95 percent is (1900 + 99) / 100 = 19, so
        // index 18, and 50 percent is 10, index 9; a single time is index 0 for both.
        const auto at = [&](qint64 percent) {
            return spread[std::size_t((percent * qint64(spread.size()) + 99) / 100 - 1)];
        };
        e.times[station] = {at(50), at(95)};
    }
    return e;
}

// One decimal: 277 of 320 is 86.5625 and gives 86.6 %. whole must not be 0; the filters used here
// keep some boards.
QString percentText(qint64 part, qint64 whole)
{
    return QString::number(100.0 * double(part) / double(whole), 'f', 1) + QStringLiteral(" %");
}

// As the page shows a time: "850 ms", "1.25 s".
QString durationText(qint64 ms)
{
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    // Two decimals below 10 s and one from there on, so 12340 ms is "12.3 s".
    return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', ms < 10000 ? 2 : 1);
}

// Text as the DOM's serialisation has it, back to plain text.
QString decoded(QString html)
{
    // Tags go first: once the entities are decoded, a record's own angle brackets would look like
    // tags and be removed. The ampersand's entity comes last, so that text showing an entity is
    // not decoded twice.
    html.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return html.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
        .replace(QStringLiteral("&nbsp;"), QStringLiteral(" "))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

// The text of the element with this id.
QString byId(const QString &dom, const QString &id)
{
    // Reads up to the first closing tag, so it fits elements that hold plain text on one line, the
    // dot matching no line break.
    const QRegularExpression element(
        QStringLiteral("id=\"%1\"[^>]*>(.*?)</").arg(QRegularExpression::escape(id)));
    const QRegularExpressionMatch match = element.match(dom);
    // A missing element gives a text of its own, so that a comparison fails with the id in sight
    // and is not taken for an empty element.
    return match.hasMatch() ? decoded(match.captured(1)) : QStringLiteral("<no #%1>").arg(id);
}

// The rows of the table with this id, each as its cells' text (the header
// row left out).
QList<QStringList> tableRows(const QString &dom, const QString &id)
{
    QList<QStringList> rows;
    const qsizetype from = dom.indexOf(QStringLiteral("id=\"%1\"").arg(id));
    if (from < 0)
        return rows;
    const QString table = dom.mid(from, dom.indexOf(QStringLiteral("</table>"), from) - from);
    static const QRegularExpression row(QStringLiteral("<tr>(.*?)</tr>"),
                                        QRegularExpression::DotMatchesEverythingOption);
    // A row without td cells, such as one of th cells, ends up empty and is dropped below.
    static const QRegularExpression cell(QStringLiteral("<td[^>]*>(.*?)</td>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    for (const QRegularExpressionMatch &r : row.globalMatch(table)) {
        QStringList cells;
        for (const QRegularExpressionMatch &c : cell.globalMatch(r.captured(1)))
            cells << decoded(c.captured(1));
        if (!cells.isEmpty())
            rows << cells;
    }
    return rows;
}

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

} // namespace

// initTestCase() puts one set of records into a journal and, through the client's own results
// forward, into a database. A figures test has the client write a page from either, lets Chromium
// run it and compares the rendered DOM with what expected() works out from m_records. Both stores
// are filled once and then read; the tests that need other records, or none, make a journal of
// their own in m_dir.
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

    // A journal without records makes a page that says so, not one that
    // breaks.
    void emptyJournalSaysSo()
    {
        const QString journalPath = m_dir.filePath(QStringLiteral("empty.sqlite"));
        {
            QString error;
            // open() makes the file, and the pointer it returns is dropped at once, so the client
            // finds a journal with nothing in it.
            QVERIFY2(line::Journal::open(journalPath, &error), qPrintable(error));
        }
        const Rendered shown =
            reportShown({QStringLiteral("--journal"), journalPath}, QStringLiteral("empty"));
        QVERIFY2(shown.problem.isEmpty(), qPrintable(shown.problem));
        QCOMPARE(scriptTrouble(shown), QString());
        QVERIFY2(byId(shown.dom, QStringLiteral("scope")).startsWith(QStringLiteral("No records")),
                 qPrintable(byId(shown.dom, QStringLiteral("scope"))));
        QCOMPARE(byId(shown.dom, QStringLiteral("boards")), QStringLiteral("0"));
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
        // The journal is a good one, so the mistake in the row's words is what stops the run.
        const test::Run run =
            test::runProgram(QStringLiteral(LUMAPORT_CLI_PATH),
                             QStringList{QStringLiteral("results"), QStringLiteral("report"),
                                         QStringLiteral("--journal"), m_journal} +
                                 words);
        QCOMPARE(run.code, 2);
        QVERIFY2(QString::fromLocal8Bit(run.err).contains(told), run.err.constData());
    }
};

QTEST_GUILESS_MAIN(TstResultsReport)
#include "tst_resultsreport.moc"
