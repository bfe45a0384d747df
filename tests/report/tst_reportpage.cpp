// The line's report in process, below the command and the browser: a
// morning's records kept in a journal through line::Journal, counted by
// line::makeReport, and the page report::reportPage makes of them, its
// figures read back from the page's HTML and from the figures block its
// charts draw from, and held to what the records say, worked out here
// without SQL. And the page carries its own style and scripts whole, each
// allowed by the hash of what it carries.
#include "line/BoardResult.h"
#include "line/Journal.h"
#include "line/LineReport.h"
#include "line/ReportSource.h"
#include "report/ReportPage.h"
#include "support/JournalRecords.h"
#include "support/PageText.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <functional>
#include <map>

using namespace lumaport;
using namespace lumaport::test;

namespace {

using Keep = std::function<bool(const line::BoardRecord &)>;

// A station whose name would be markup, and a script's end, were it not
// escaped; its fixture is no by-id name, so the page shows it whole.
const QString kMarkupStation = QStringLiteral("line-4 <b>&amp;</b></script>");
const QString kMarkupFixture = QStringLiteral("/dev/ttyUSB<7>");
const QByteArray kChartStandIn = "window.Chart = function () {}; /* the library's place */";

// A record that failed before its first step: no line, no step.
line::BoardRecord failedToOpen(const QString &station, const QString &fixture,
                               const QString &boardId, qint64 startedMs)
{
    line::BoardRecord made =
        record(station, fixture, boardId, startedMs, 300, QStringLiteral("failed"));
    made.steps.clear();
    made.reason = QStringLiteral("could not open the port");
    return made;
}

// A fixture as the page names it: its by-id name without the folder they
// all share.
QString fixtureName(const line::BoardRecord &r)
{
    const QString byId = QStringLiteral("/dev/serial/by-id/");
    return r.station + QStringLiteral(" / ") +
           (r.fixture.startsWith(byId) ? r.fixture.mid(byId.size()) : r.fixture);
}

bool failedOrTimedOut(const line::BoardRecord &r)
{
    return r.result == QLatin1String("failed") || r.result == QLatin1String("timed out");
}

using Name = std::function<QString(const line::BoardRecord &)>;

// A yield as a line: "name: records, passed, failed or timed out, stopped".
QString yieldLine(const QString &name, qint64 records, qint64 passed, qint64 failed, qint64 stopped)
{
    return QStringLiteral("%1: %2, %3, %4, %5")
        .arg(name)
        .arg(records)
        .arg(passed)
        .arg(failed)
        .arg(stopped);
}

// The records' yields by the name each record is counted under, by name.
QStringList yieldsBy(const std::vector<line::BoardRecord> &records, const Name &name)
{
    std::map<QString, std::array<qint64, 4>> yields;
    for (const line::BoardRecord &r : records) {
        std::array<qint64, 4> &y = yields[name(r)];
        ++y[0];
        y[1] += r.result == QLatin1String("passed");
        y[2] += failedOrTimedOut(r);
        y[3] += r.result == QLatin1String("stopped");
    }
    QStringList lines;
    for (const auto &[shown, y] : yields)
        lines << yieldLine(shown, y[0], y[1], y[2], y[3]);
    return lines;
}

// The figures block's yield rows, by name; shares: each row's yield, in the
// block's order.
QStringList yieldsShown(const QJsonArray &array, QList<double> *shares)
{
    QStringList lines;
    for (const QJsonValue &value : array) {
        const QJsonObject row = value.toObject();
        const qint64 records = row[QStringLiteral("records")].toInteger();
        const qint64 passed = row[QStringLiteral("passed")].toInteger();
        lines << yieldLine(row[QStringLiteral("name")].toString(), records, passed,
                           row[QStringLiteral("failed")].toInteger(),
                           row[QStringLiteral("stopped")].toInteger());
        *shares << double(passed) / double(records);
    }
    lines.sort();
    return lines;
}

// A query of the fields set sets.
line::RecordQuery queryWhere(const std::function<void(line::RecordQuery &)> &set)
{
    line::RecordQuery query;
    set(query);
    return query;
}

QStringList sorted(QStringList lines)
{
    lines.sort();
    return lines;
}

// The figures the page's charts draw from.
QJsonObject figuresOf(const QByteArray &page)
{
    const QByteArray open = "<script type=\"application/json\" id=\"report-data\">";
    const qsizetype from = page.indexOf(open);
    if (from < 0)
        return {};
    const qsizetype start = from + open.size();
    const QByteArray block = page.mid(start, page.indexOf("</script>", start) - start);
    // No text of a record may end the block early.
    if (block.contains("</") || block.contains("<!--"))
        return {};
    return QJsonDocument::fromJson(block).object();
}

QString cspHash(const QByteArray &text)
{
    return QStringLiteral("'sha256-%1'")
        .arg(QString::fromLatin1(
            QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64()));
}

QByteArray sourceFile(const char *name)
{
    QFile file(QStringLiteral(LUMAPORT_REPORT_PAGE_DIR "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unread>");
}

} // namespace

Q_DECLARE_METATYPE(lumaport::line::RecordQuery)
Q_DECLARE_METATYPE(Keep)

class TstReportPage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::vector<line::BoardRecord> m_records;
    std::unique_ptr<line::Journal> m_journal;

    // The report of what query keeps, and its page.
    QByteArray pageOf(const line::RecordQuery &query, const QStringList &filters,
                      line::LineReport *report = nullptr)
    {
        line::LineReport made;
        const QString failed = line::makeReport(*line::journalSource(*m_journal), query, &made);
        if (!failed.isEmpty())
            return "makeReport: " + failed.toUtf8();
        if (report)
            *report = made;
        return report::reportPage(made,
                                  {.source = QStringLiteral("the journal ") + m_journal->path(),
                                   .filters = filters,
                                   .madeMs = kMorningMs + 12 * 3600000},
                                  kChartStandIn);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_records = morning();
        // Between the morning's records (each on a 20 s mark): a board
        // stopped, and a station of a markup name whose board failed to
        // open its port, then passed.
        const qint64 at = kMorningMs + 100 * 20000 + 7000;
        m_records.push_back(record(QStringLiteral("line-1"), QStringLiteral("fixture-x"),
                                   QStringLiteral("SN-STOP"), at, 800, QStringLiteral("stopped")));
        m_records.push_back(
            failedToOpen(kMarkupStation, kMarkupFixture, QStringLiteral("SN-MARKUP"), at + 20000));
        m_records.push_back(record(kMarkupStation, kMarkupFixture, QStringLiteral("SN-MARKUP"),
                                   at + 40000, 2100, QStringLiteral("passed")));
        QString error;
        m_journal = line::Journal::open(m_dir.filePath(QStringLiteral("journal.sqlite")), &error);
        QVERIFY2(m_journal, qPrintable(error));
        for (line::BoardRecord &made : m_records)
            QCOMPARE(m_journal->add(made), QString());
    }

    // Every figure the page shows is the records' that the query keeps: the
    // totals, the yields of each station and fixture, the failures by
    // cause, the boards per minute, the test times and the latest failures.
    void figuresAreTheRecords_data()
    {
        QTest::addColumn<line::RecordQuery>("query");
        QTest::addColumn<Keep>("kept");
        std::vector<qint64> ends;
        for (const line::BoardRecord &r : m_records)
            ends.push_back(r.endedMs);
        std::sort(ends.rbegin(), ends.rend());
        const qint64 tenthNewest = ends[9];
        const qint64 since = kMorningMs + 90 * 20000;
        const qint64 until = kMorningMs + 250 * 20000;

        QTest::newRow("every record counted, each board once")
            << line::RecordQuery{} << Keep([](const line::BoardRecord &) { return true; });
        QTest::newRow("a station's records only") << queryWhere([&](line::RecordQuery &q) {
            q.station = QStringLiteral("line-2");
        }) << Keep([](const line::BoardRecord &r) { return r.station == QLatin1String("line-2"); });
        QTest::newRow("a fixture's records only, of every station")
            << queryWhere([&](line::RecordQuery &q) {
                   q.fixture = QStringLiteral("/dev/serial/by-id/usb-fixture-b");
               })
            << Keep([](const line::BoardRecord &r) {
                   return r.fixture == QLatin1String("/dev/serial/by-id/usb-fixture-b");
               });
        QTest::newRow("a board's records, its first failure and its retest")
            << queryWhere([&](line::RecordQuery &q) { q.boardId = QStringLiteral("SN00040"); })
            << Keep([](const line::BoardRecord &r) {
                   return r.boardId == QLatin1String("SN00040");
               });
        QTest::newRow("a result's records only")
            << queryWhere([&](line::RecordQuery &q) { q.result = line::BoardResult::TimedOut; })
            << Keep([](const line::BoardRecord &r) {
                   return r.result == QLatin1String("timed out");
               });
        QTest::newRow("what ended since one time and before another")
            << queryWhere([&](line::RecordQuery &q) {
                   q.sinceMs = since;
                   q.untilMs = until;
               })
            << Keep([since, until](const line::BoardRecord &r) {
                   return r.endedMs >= since && r.endedMs < until;
               });
        QTest::newRow("the newest ten, not the first ten")
            << queryWhere([&](line::RecordQuery &q) { q.last = 10; })
            << Keep([tenthNewest](const line::BoardRecord &r) { return r.endedMs >= tenthNewest; });
        QTest::newRow("a station of a markup name, escaped and read back")
            << queryWhere([&](line::RecordQuery &q) { q.station = kMarkupStation; })
            << Keep([](const line::BoardRecord &r) { return r.station == kMarkupStation; });
    }
    void figuresAreTheRecords()
    {
        QFETCH(line::RecordQuery, query);
        QFETCH(Keep, kept);
        std::vector<line::BoardRecord> records;
        std::copy_if(m_records.begin(), m_records.end(), std::back_inserter(records), kept);
        QVERIFY(!records.empty());
        const Expected e = expected(records);
        const QByteArray bytes = pageOf(query, {QStringLiteral("as the test asks")});
        const QString page = QString::fromUtf8(bytes);
        const QJsonObject figures = figuresOf(bytes);
        QVERIFY2(!figures.isEmpty(), "no figures block, or one a record's text ends early");

        // The totals' cards.
        QCOMPARE(byId(page, QStringLiteral("records")), QString::number(e.records));
        QCOMPARE(byId(page, QStringLiteral("boards")), QString::number(e.boards));
        QCOMPARE(byId(page, QStringLiteral("passed")), QString::number(e.passed));
        QCOMPARE(byId(page, QStringLiteral("failed")), QString::number(e.failed));
        QCOMPARE(byId(page, QStringLiteral("retested")), QString::number(e.retested));
        QCOMPARE(byId(page, QStringLiteral("first-pass-yield")),
                 percentText(e.firstPassed, e.boards));
        QCOMPARE(byId(page, QStringLiteral("stopped")),
                 e.stopped ? QString::number(e.stopped) : QStringLiteral("<no #stopped>"));

        // The yields, each station's and fixture's, worst first.
        const Name station = [](const line::BoardRecord &r) { return r.station; };
        for (const auto &[key, name] :
             {std::pair{"stations", station}, std::pair{"fixtures", Name(fixtureName)}}) {
            QList<double> shares;
            QCOMPARE(yieldsShown(figures[QLatin1String(key)].toArray(), &shares),
                     sorted(yieldsBy(records, name)));
            QVERIFY2(std::is_sorted(shares.begin(), shares.end()), key);
        }

        // The failures by their cause: its line and step, and its reason.
        std::map<QString, qint64> causes;
        qint64 failures = 0;
        for (const line::BoardRecord &r : records)
            if (failedOrTimedOut(r)) {
                ++failures;
                const int line = r.failedLine.value_or(0);
                ++causes[(line ? QStringLiteral("line %1: %2").arg(line).arg(r.failedStep)
                               : QStringLiteral("before the first step")) +
                         QStringLiteral(" (") + r.reason + u')'];
            }
        QCOMPARE(figures[QStringLiteral("failures")].toInteger(), failures);
        QStringList causesExpected;
        for (const auto &[cause, count] : causes)
            causesExpected << QStringLiteral("%1: %2").arg(cause).arg(count);
        QStringList causesShown;
        for (const QJsonValue &value : figures[QStringLiteral("causes")].toArray()) {
            const QJsonObject cause = value.toObject();
            causesShown << QStringLiteral("%1 (%2): %3")
                               .arg(cause[QStringLiteral("label")].toString(),
                                    cause[QStringLiteral("reason")].toString())
                               .arg(cause[QStringLiteral("count")].toInteger());
        }
        QCOMPARE(sorted(causesShown), sorted(causesExpected));

        // The boards per minute: one point a minute from the first record's
        // end to the last's, and every record of a station among its points.
        const auto [first, last] =
            std::minmax_element(records.begin(), records.end(),
                                [](const auto &a, const auto &b) { return a.endedMs < b.endedMs; });
        const QJsonObject rates = figures[QStringLiteral("rates")].toObject();
        QCOMPARE(rates[QStringLiteral("period")].toString(), QStringLiteral("minute"));
        const qsizetype minutes = last->endedMs / 60000 - first->endedMs / 60000 + 1;
        QCOMPARE(rates[QStringLiteral("labels")].toArray().size(), minutes);
        std::map<QString, qint64> ended;
        for (const line::BoardRecord &r : records)
            ++ended[r.station];
        QStringList endedExpected;
        for (const auto &[name, boards] : ended)
            endedExpected << QStringLiteral("%1: %2").arg(name).arg(boards);
        QStringList endedShown;
        for (const QJsonValue &value : rates[QStringLiteral("series")].toArray()) {
            const QJsonArray values = value.toObject()[QStringLiteral("values")].toArray();
            QCOMPARE(values.size(), minutes);
            qint64 sum = 0;
            for (const QJsonValue &n : values)
                sum += n.toInteger();
            endedShown << QStringLiteral("%1: %2")
                              .arg(value.toObject()[QStringLiteral("station")].toString())
                              .arg(sum);
        }
        QCOMPARE(sorted(endedShown), endedExpected);

        // Each station's test times, in the table and the chart's legend.
        const QList<QStringList> times = tableRows(page, QStringLiteral("time-table"));
        const QJsonArray series =
            figures[QStringLiteral("times")].toObject()[QStringLiteral("series")].toArray();
        QCOMPARE(times.size(), e.times.size());
        QCOMPARE(series.size(), e.times.size());
        for (qsizetype n = 0; n < times.size(); ++n) {
            const QString name = times[n].value(0);
            QVERIFY2(e.times.contains(name), qPrintable(name));
            QCOMPARE(times[n].value(1), QString::number(ended[name]));
            QCOMPARE(times[n].value(3), durationText(e.times[name].first));
            QCOMPARE(times[n].value(4), durationText(e.times[name].second));
            const QJsonObject legend = series[n].toObject();
            QCOMPARE(legend[QStringLiteral("station")].toString(), name);
            QCOMPARE(legend[QStringLiteral("median")].toString(), times[n].value(3));
            QCOMPARE(legend[QStringLiteral("p95")].toString(), times[n].value(4));
        }

        // The latest failures, newest first, with the reply their step got.
        std::vector<const line::BoardRecord *> failed;
        for (const line::BoardRecord &r : records)
            if (failedOrTimedOut(r))
                failed.push_back(&r);
        std::sort(failed.begin(), failed.end(),
                  [](auto *a, auto *b) { return a->endedMs > b->endedMs; });
        failed.resize(std::min<std::size_t>(failed.size(), line::kReportLatestFailures));
        QStringList latestExpected;
        for (const line::BoardRecord *r : failed)
            latestExpected << QStringList{r->boardId.isEmpty() ? QStringLiteral("none")
                                                               : r->boardId,
                                          r->station, r->result,
                                          r->steps.size() > 1
                                              ? QString::fromLatin1(r->steps.back().reply)
                                              : QString()}
                                  .join(u'|');
        QStringList latestShown;
        for (const QStringList &row : tableRows(page, QStringLiteral("latest-table")))
            latestShown << QStringList{row.value(1), row.value(2), row.value(4), row.value(8)}.join(
                u'|');
        QCOMPARE(latestShown, latestExpected);
    }

    // The page's style and scripts are its files, carried whole, in their
    // order (the error handler before everything, the charts' script after
    // the library), and its policy allows each by the hash of what it
    // carries, and nothing else; with records to show or none.
    void pageCarriesItsFilesWhole_data()
    {
        QTest::addColumn<line::RecordQuery>("query");
        QTest::newRow("a page of records") << line::RecordQuery{};
        QTest::newRow("a page of no records")
            << queryWhere([&](line::RecordQuery &q) { q.station = QStringLiteral("nowhere"); });
    }
    void pageCarriesItsFilesWhole()
    {
        QFETCH(line::RecordQuery, query);
        const QString page = QString::fromUtf8(pageOf(query, {}));
        const QByteArray style = sourceFile("page.css");
        const QByteArray errors = sourceFile("errors.js");
        const QByteArray charts = sourceFile("charts.js");
        const QByteArray measurements = sourceFile("measurements.js");

        static const QRegularExpression styles(QStringLiteral("<style>(.*?)</style>"),
                                               QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression scripts(QStringLiteral("<script>(.*?)</script>"),
                                                QRegularExpression::DotMatchesEverythingOption);
        QStringList styleShown;
        for (const QRegularExpressionMatch &m : styles.globalMatch(page))
            styleShown << m.captured(1);
        QCOMPARE(styleShown, QStringList{QString::fromUtf8(style)});
        QStringList scriptsShown;
        for (const QRegularExpressionMatch &m : scripts.globalMatch(page))
            scriptsShown << m.captured(1);
        QCOMPARE(scriptsShown,
                 (QStringList{QString::fromUtf8(errors), QString::fromUtf8(kChartStandIn),
                              QString::fromUtf8(measurements), QString::fromUtf8(charts)}));

        const QString policy =
            QRegularExpression(QStringLiteral("http-equiv=\"Content-Security-Policy\" "
                                              "content=\"([^\"]*)\""))
                .match(page)
                .captured(1);
        const auto sources = [&policy](const QString &directive) {
            return sorted(QRegularExpression(u' ' + directive + QStringLiteral(" ([^;]*)"))
                              .match(policy)
                              .captured(1)
                              .split(u' ', Qt::SkipEmptyParts));
        };
        QCOMPARE(sources(QStringLiteral("script-src")),
                 sorted({cspHash(errors), cspHash(kChartStandIn), cspHash(measurements),
                         cspHash(charts)}));
        QCOMPARE(sources(QStringLiteral("style-src")), QStringList{cspHash(style)});
        QVERIFY2(policy.startsWith(QStringLiteral("default-src 'none';")), qPrintable(policy));
    }
};

QTEST_GUILESS_MAIN(TstReportPage)
#include "tst_reportpage.moc"
