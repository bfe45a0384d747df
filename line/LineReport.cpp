#include "LineReport.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <thread>

namespace lumaport::line {

namespace {

using Dialect = ReportSource::Dialect;
using Row = std::vector<QString>;

// The statements, each as SQLite and PostgreSQL take it. {table} is the
// records' table, {filters} the query's conditions (" AND station = $1 ...");
// {passed}, {failed} and {stopped} each hold when a record's result is
// counted so (line/BoardResult: the words come from its table, and a result
// added there is counted here without a word written twice); other {names}
// are whole numbers the report worked out. Where one text
// serves both, it is written once; an empty text is a statement the other
// engine needs and this one does not.
struct Statement
{
    const char *sqlite;
    const char *postgres = nullptr; // the same as sqlite's when none
};

// A board's first and last record, found in one pass: each record's start
// time and result folded into one number ((start + 2^60) * 4 + 0 passed, 1
// failed, 2 stopped), whose minimum is the first record's and maximum the
// last's, the result in its remainder. Neither engine has to sort the
// records of a board, and SQLite, which has no ordered aggregate, needs
// none. The records with a board id are grouped by it (in the order of the
// boards' index, which both engines read without a sort); each record
// without one is a board of its own, counted apart. {started} is the start
// held within a range whose four times still fit (see Counter).
const Statement kTotals{R"(
SELECT coalesce(sum(boards), 0), coalesce(sum(records), 0), coalesce(sum(first_passed), 0),
    coalesce(sum(passed), 0), coalesce(sum(failed), 0), coalesce(sum(stopped), 0),
    coalesce(sum(retested), 0)
FROM (SELECT count(*) AS boards, sum(n) AS records,
          sum(CASE WHEN first_mark % 4 = 0 THEN 1 ELSE 0 END) AS first_passed,
          sum(CASE WHEN last_mark % 4 = 0 THEN 1 ELSE 0 END) AS passed,
          sum(CASE WHEN last_mark % 4 = 1 THEN 1 ELSE 0 END) AS failed,
          sum(CASE WHEN last_mark % 4 = 2 THEN 1 ELSE 0 END) AS stopped,
          sum(CASE WHEN n > 1 THEN 1 ELSE 0 END) AS retested
      FROM (SELECT count(*) AS n, min(mark) AS first_mark, max(mark) AS last_mark
            FROM (SELECT board_id, {mark} AS mark
                  FROM {table} WHERE board_id <> '' {filters}) AS r
            GROUP BY board_id) AS boards
      UNION ALL
      SELECT count(*), count(*), sum(CASE WHEN mark % 4 = 0 THEN 1 ELSE 0 END),
          sum(CASE WHEN mark % 4 = 0 THEN 1 ELSE 0 END),
          sum(CASE WHEN mark % 4 = 1 THEN 1 ELSE 0 END),
          sum(CASE WHEN mark % 4 = 2 THEN 1 ELSE 0 END), 0
      FROM (SELECT {mark} AS mark FROM {table} WHERE board_id = '' {filters}) AS own) AS parts
)"};

// The records' span: each end of it from the index on ended_ms.
const Statement kSpan{R"(
SELECT (SELECT min(ended_ms) FROM {table} WHERE true {filters}),
    (SELECT max(ended_ms) FROM {table} WHERE true {filters})
)"};

// SQLite groups by sorting every row it groups, where PostgreSQL hashes. So
// SQLite counts the records once by station, fixture, period and result into
// a table of its connection's own (a few thousand rows), and sums the yields
// and the boards per period from that; and the test times likewise, once by
// station and time. The database counts each straight from the records.
const Statement kForget{"DROP TABLE IF EXISTS temp.report_counts", ""};
const Statement kForgetTimes{"DROP TABLE IF EXISTS temp.report_times", ""};
const Statement kCounts{R"(
CREATE TEMP TABLE report_counts AS
SELECT station, fixture, ended_ms / {period} AS period, count(*) AS records,
    sum(CASE WHEN {passed} THEN 1 ELSE 0 END) AS passed,
    sum(CASE WHEN {stopped} THEN 1 ELSE 0 END) AS stopped
FROM {table} WHERE true {filters}
GROUP BY station, fixture, ended_ms / {period}
)",
                        ""};
const Statement kTimes{R"(
CREATE TEMP TABLE report_times AS
SELECT station, {took} AS ms, count(*) AS n
FROM {table} WHERE true {filters}
GROUP BY station, {took}
)",
                       ""};

// Records by station and fixture; the stations' rows are their sums.
const Statement kYields{R"(
SELECT station, fixture, sum(records), sum(passed), sum(stopped)
FROM temp.report_counts
GROUP BY station, fixture
)",
                        R"(
SELECT station, fixture, count(*),
    sum(CASE WHEN {passed} THEN 1 ELSE 0 END),
    sum(CASE WHEN {stopped} THEN 1 ELSE 0 END)
FROM {table} WHERE true {filters}
GROUP BY station, fixture
)"};

const Statement kRates{R"(
SELECT station, period, sum(records) FROM temp.report_counts GROUP BY station, period
)",
                       R"(
SELECT station, ended_ms / {period}, count(*)
FROM {table} WHERE true {filters}
GROUP BY station, ended_ms / {period}
)"};

// Each station's test times: the least, the median, the 95th and 99th
// percentile and the most. A percentile is the first time at or below which
// that share of the boards ended (as PostgreSQL's percentile_disc, whose
// ceil(share * boards) in floating point is the whole-number comparison
// here for these shares): each engine adds up the boards of each time in
// order, and takes the first time whose running count reaches the share,
// from the journal's table of times or the records' times grouped, without
// sorting every record.
const Statement kSpreads{R"(
{withTimes}
SELECT station, total, min(ms),
    min(CASE WHEN below * 2 >= total THEN ms END),
    min(CASE WHEN below * 100 >= total * 95 THEN ms END),
    min(CASE WHEN below * 100 >= total * 99 THEN ms END),
    max(ms)
FROM (SELECT station, ms, sum(n) OVER (PARTITION BY station ORDER BY ms) AS below,
          sum(n) OVER (PARTITION BY station) AS total
      FROM {times}) AS running
GROUP BY station, total
)"};

// Test times in the report's bins; the last bin, when open, takes every
// longer one.
const Statement kBins{R"(
SELECT station, CASE WHEN ms >= {open} THEN {last} ELSE (ms - {from}) / {width} END AS bin,
    sum(n)
FROM temp.report_times
GROUP BY station, CASE WHEN ms >= {open} THEN {last} ELSE (ms - {from}) / {width} END
)",
                      R"(
SELECT station, CASE WHEN ms >= {open} THEN {last} ELSE (ms - {from}) / {width} END AS bin,
    count(*)
FROM (SELECT station, {took} AS ms FROM {table} WHERE true {filters}) AS r
GROUP BY station, CASE WHEN ms >= {open} THEN {last} ELSE (ms - {from}) / {width} END
)"};

const Statement kCauses{R"(
SELECT coalesce(failed_line, 0), failed_step, reason, count(*)
FROM {table} WHERE {failed} {filters}
GROUP BY failed_line, failed_step, reason
ORDER BY count(*) DESC, coalesce(failed_line, 0)
LIMIT {causes}
)"};

// The newest failures, each with the reply of the step that failed (its last
// run, should the line have run more than once). The steps are JSON text in
// the journal and jsonb in the database.
const Statement kLatest{
    R"(
SELECT ended_ms, board_id, station, fixture, result, coalesce(failed_line, 0), failed_step,
    reason,
    coalesce((SELECT substr(json_extract(s.value, '$.reply'), 1, {replyChars})
              FROM json_each(r.steps) AS s
              WHERE json_extract(s.value, '$.line') = r.failed_line
              ORDER BY s.key DESC LIMIT 1), '')
FROM {table} AS r WHERE {failed} {filters}
ORDER BY ended_ms DESC LIMIT {latest}
)",
    R"(
SELECT ended_ms, board_id, station, fixture, result, coalesce(failed_line, 0), failed_step,
    reason,
    coalesce((SELECT left(s.step ->> 'reply', {replyChars})
              FROM jsonb_array_elements(r.steps) WITH ORDINALITY AS s(step, n)
              WHERE (s.step ->> 'line')::integer = r.failed_line
              ORDER BY s.n DESC LIMIT 1), '')
FROM {table} AS r WHERE {failed} {filters}
ORDER BY ended_ms DESC LIMIT {latest}
)"};

const Statement kNewest{R"(
SELECT coalesce(min(ended_ms), 0)
FROM (SELECT ended_ms FROM {table} WHERE true {filters} ORDER BY ended_ms DESC LIMIT {last})
    AS newest
)"};

std::int64_t number(const QString &cell)
{
    return cell.toLongLong();
}

// Runs statements on one source with one query's conditions.
class Counter
{
public:
    // The conditions of another counter, on another source.
    Counter(const Counter &other, ReportSource &source)
        : m_source(source), m_filters(other.m_filters), m_parameters(other.m_parameters)
    {
    }

    Counter(ReportSource &source, const RecordQuery &query) : m_source(source)
    {
        const auto fits = [this](const char *condition, QVariant value) {
            m_parameters.push_back(std::move(value));
            m_filters += QStringLiteral(" AND %1 $%2")
                             .arg(QLatin1String(condition))
                             .arg(m_parameters.size());
        };
        if (!query.station.isEmpty())
            fits("station =", query.station);
        if (!query.fixture.isEmpty())
            fits("fixture =", query.fixture);
        if (!query.boardId.isEmpty())
            fits("board_id =", query.boardId);
        if (query.result)
            fits("result =", resultText(*query.result));
        if (query.sinceMs)
            fits("ended_ms >=", qint64(*query.sinceMs));
        if (query.untilMs)
            fits("ended_ms <", qint64(*query.untilMs));
    }

    // Keeps only the records that ended with or after the newest last's
    // oldest (the few that ended in the same millisecond too).
    bool keepNewest(int last)
    {
        std::int64_t from = 0;
        if (!run(kNewest, {{"last", last}}, [&](const Row &row) { from = number(row[0]); }))
            return false;
        m_parameters.push_back(qint64(from));
        m_filters += QStringLiteral(" AND ended_ms >= $%1").arg(m_parameters.size());
        return true;
    }

    // Runs statement with these numbers in it; false (and the reason) when
    // it failed.
    bool run(const Statement &statement,
             const std::vector<std::pair<const char *, std::int64_t>> &numbers,
             const std::function<void(const Row &)> &row)
    {
        QString sql = QString::fromLatin1(
            m_source.dialect() == Dialect::Postgres && statement.postgres ? statement.postgres
                                                                          : statement.sqlite);
        if (sql.isEmpty())
            return true;
        // The database groups the records' times on their own, as a
        // table of the statement's own, lest the planner, taking them for
        // as many groups as records, sort every record to hand the sums on
        // in order.
        const bool postgres = m_source.dialect() == Dialect::Postgres;
        sql.replace(QStringLiteral("{withTimes}"),
                    postgres ? QStringLiteral("WITH times AS MATERIALIZED (SELECT station, {took} "
                                              "AS ms, count(*) AS n FROM {table} WHERE true "
                                              "{filters} GROUP BY station, {took})")
                             : QString());
        sql.replace(QStringLiteral("{times}"),
                    postgres ? QStringLiteral("times") : QStringLiteral("temp.report_times"));
        // The start moved up by 2^60 first: held, it is then above 0, so the
        // remainder is the result's even for a clock that stood before 1970
        // (the remainder of a negative number is negative in both engines).
        sql.replace(QStringLiteral("{mark}"),
                    QStringLiteral("(%1 + %2) * 4 + CASE WHEN {passed} THEN 0 WHEN {stopped} THEN "
                                   "2 ELSE 1 END")
                        .arg(held("started_ms"))
                        .arg(kHeldMs + 1));
        sql.replace(QStringLiteral("{took}"),
                    QStringLiteral("(%1 - %2)").arg(held("ended_ms"), held("started_ms")));
        sql.replace(QStringLiteral("{started}"), held("started_ms"));
        sql.replace(QStringLiteral("{table}"), m_source.table());
        for (const auto &[name, count] : {std::pair{"{passed}", ResultCount::Passed},
                                          std::pair{"{failed}", ResultCount::Failed},
                                          std::pair{"{stopped}", ResultCount::Stopped}})
            sql.replace(QLatin1String(name),
                        QStringLiteral("result IN (%1)").arg(sqlResultList(count)));
        sql.replace(QStringLiteral("{filters}"), m_filters);
        for (const auto &[name, value] : numbers)
            sql.replace(u'{' + QLatin1String(name) + u'}', QString::number(value));
        m_error = m_source.rows(sql, m_parameters, row);
        return m_error.isEmpty();
    }
    const QString &error() const { return m_error; }

private:
    // A time as the statements count with it: held within 2^60 - 1 ms (36
    // million years) either side of 1970, so that a start times four plus
    // its result, and an end less its start, stay whole numbers in both
    // engines (SQLite would go over to floating point, PostgreSQL refuse the
    // statement), and the test time's bins, two dozen of them, fit too. Only
    // a record whose clock went wrong is that far out.
    static QString held(const char *column)
    {
        return QStringLiteral("(CASE WHEN %1 > %2 THEN %2 WHEN %1 < -%2 THEN -%2 ELSE %1 END)")
            .arg(QLatin1String(column))
            .arg(kHeldMs);
    }
    static constexpr std::int64_t kHeldMs = (std::int64_t(1) << 60) - 1;

    ReportSource &m_source;
    QString m_filters;
    std::vector<QVariant> m_parameters;
    QString m_error;
};

bool worseFirst(const YieldRow &a, const YieldRow &b)
{
    // a.passed / a.records < b.passed / b.records, without division.
    const auto left = a.passed * b.records;
    const auto right = b.passed * a.records;
    if (left != right)
        return left < right;
    if (a.records != b.records)
        return a.records > b.records;
    return std::tie(a.station, a.fixture) < std::tie(b.station, b.fixture);
}

// The span from first to last, which may not fit a signed number when the
// records' clocks went far apart.
std::uint64_t spanOf(std::int64_t first, std::int64_t last)
{
    return last > first ? std::uint64_t(last) - std::uint64_t(first) : 0;
}

// The least of 1, 2 and 5 times a power of ten that is at least raw.
std::int64_t roundWidth(std::int64_t raw)
{
    for (std::int64_t scale = 1;; scale *= 10)
        for (const std::int64_t step : {1, 2, 5})
            if (step * scale >= raw)
                return step * scale;
}

// A period for the boards-per-period chart: the shortest of a few round
// ones that keeps the chart to at most kReportMostPeriods points, so that
// eight minutes of records get minutes and a day quarters of an hour; past a
// week, 2, 5, 10, 20, 50 ... weeks, as many as it takes, whatever the span.
std::int64_t periodFor(std::uint64_t spanMs)
{
    constexpr std::int64_t minute = 60000;
    constexpr std::int64_t hour = 60 * minute;
    constexpr std::int64_t week = 7 * 24 * hour;
    constexpr std::int64_t kPeriods[] = {minute,    5 * minute, 15 * minute, 30 * minute,
                                         hour,      2 * hour,   3 * hour,    6 * hour,
                                         12 * hour, 24 * hour,  week};
    constexpr std::uint64_t most = kReportMostPeriods;
    for (const std::int64_t period : kPeriods)
        if (spanMs / std::uint64_t(period) < most)
            return period;
    return roundWidth(std::int64_t(spanMs / most / std::uint64_t(week)) + 1) * week;
}

// The test times' bins: from the shortest time, kReportTimeBins of a round
// width, over every time when the longest are not far out; else over the
// 99th percentile, the last bin open for the rest.
void chooseBins(LineReport &report)
{
    std::int64_t least = report.times.front().minMs;
    std::int64_t most = 0;
    std::int64_t p99 = 0;
    for (const TimeSpread &spread : report.times) {
        least = std::min(least, spread.minMs);
        most = std::max(most, spread.maxMs);
        p99 = std::max(p99, spread.p99Ms);
    }
    least = std::max<std::int64_t>(least, 0);
    report.lastBinOpen = most - least > 2 * (p99 - least) + 1;
    const std::int64_t covered = report.lastBinOpen ? p99 : most;
    const int closedBins = report.lastBinOpen ? kReportTimeBins - 1 : kReportTimeBins;
    std::int64_t width = roundWidth((covered - least) / closedBins + 1);
    // The round start may leave the top out by a bin: widen till it fits.
    while ((covered - (least / width) * width) / width >= closedBins)
        width = roundWidth(width + 1);
    report.binWidthMs = width;
    report.binFromMs = (least / width) * width;
}

} // namespace

namespace {

// The report's parts, each a few statements on one connection, filling a
// part of the report of its own.
QString countTotals(Counter &counter, LineReport &report)
{
    ReportTotals &totals = report.totals;
    counter.run(kTotals, {}, [&](const Row &row) {
        totals.boards = number(row[0]);
        totals.records = number(row[1]);
        totals.firstPassed = number(row[2]);
        totals.passed = number(row[3]);
        totals.failed = number(row[4]);
        totals.stopped = number(row[5]);
        totals.retested = number(row[6]);
    });
    return counter.error();
}

// The journal counts the records by station, fixture and period into a
// table of its own first, and both yields and periods from it.
QString countFixtures(Counter &counter, LineReport &report)
{
    const std::vector<std::pair<const char *, std::int64_t>> period{{"period", report.periodMs}};
    if (!counter.run(kForget, {}, {}) || !counter.run(kCounts, period, {}))
        return counter.error();
    std::map<QString, YieldRow> stations;
    if (!counter.run(kYields, {}, [&](const Row &row) {
            YieldRow fixture{.station = row[0],
                             .fixture = row[1],
                             .records = number(row[2]),
                             .passed = number(row[3]),
                             .failed = number(row[2]) - number(row[3]) - number(row[4]),
                             .stopped = number(row[4])};
            YieldRow &station = stations[fixture.station];
            station.station = fixture.station;
            station.records += fixture.records;
            station.passed += fixture.passed;
            station.failed += fixture.failed;
            station.stopped += fixture.stopped;
            report.failures += fixture.failed;
            report.fixtures.push_back(std::move(fixture));
        }))
        return counter.error();
    for (auto &[name, station] : stations)
        report.stations.push_back(station);
    std::sort(report.stations.begin(), report.stations.end(), worseFirst);
    std::sort(report.fixtures.begin(), report.fixtures.end(), worseFirst);
    return {};
}

QString countRates(Counter &counter, LineReport &report)
{
    std::map<QString, RateSeries> rates;
    if (!counter.run(kRates, {{"period", report.periodMs}}, [&](const Row &row) {
            RateSeries &series = rates[row[0]];
            series.station = row[0];
            series.counts.emplace_back(number(row[1]) * report.periodMs, number(row[2]));
        }))
        return counter.error();
    for (auto &[name, series] : rates) {
        std::sort(series.counts.begin(), series.counts.end());
        report.rates.push_back(std::move(series));
    }
    return {};
}

// The journal counts the records by station and test time into a table of
// its own first, and the spreads and bins from it.
QString countTimes(Counter &counter, LineReport &report)
{
    if (!counter.run(kForgetTimes, {}, {}) || !counter.run(kTimes, {}, {}))
        return counter.error();
    if (!counter.run(kSpreads, {}, [&](const Row &row) {
            report.times.push_back(
                TimeSpread{.station = row[0],
                           .boards = number(row[1]),
                           .minMs = number(row[2]),
                           .medianMs = number(row[3]),
                           .p95Ms = number(row[4]),
                           .p99Ms = number(row[5]),
                           .maxMs = number(row[6]),
                           .bins = std::vector<std::int64_t>(std::size_t(kReportTimeBins))});
        }))
        return counter.error();
    if (report.times.empty())
        return {};
    std::sort(report.times.begin(), report.times.end(),
              [](const TimeSpread &a, const TimeSpread &b) { return a.station < b.station; });
    chooseBins(report);
    const std::int64_t open = report.lastBinOpen
                                  ? report.binFromMs + report.binWidthMs * (kReportTimeBins - 1)
                                  : std::numeric_limits<std::int64_t>::max();
    counter.run(kBins,
                {{"open", open},
                 {"last", kReportTimeBins - 1},
                 {"from", report.binFromMs},
                 {"width", report.binWidthMs}},
                [&](const Row &row) {
                    const auto found = std::find_if(
                        report.times.begin(), report.times.end(),
                        [&](const TimeSpread &spread) { return spread.station == row[0]; });
                    const std::int64_t bin =
                        std::clamp<std::int64_t>(number(row[1]), 0, kReportTimeBins - 1);
                    if (found != report.times.end())
                        found->bins[std::size_t(bin)] += number(row[2]);
                });
    return counter.error();
}

QString countCauses(Counter &counter, LineReport &report)
{
    counter.run(kCauses, {{"causes", kReportCauses}}, [&](const Row &row) {
        report.causes.push_back({.line = int(number(row[0])),
                                 .step = row[1],
                                 .reason = row[2],
                                 .count = number(row[3])});
    });
    return counter.error();
}

QString findLatest(Counter &counter, LineReport &report)
{
    counter.run(kLatest, {{"latest", kReportLatestFailures}, {"replyChars", kReportReplyChars}},
                [&](const Row &row) {
                    report.latest.push_back({.endedMs = number(row[0]),
                                             .boardId = row[1],
                                             .station = row[2],
                                             .fixture = row[3],
                                             .result = row[4],
                                             .line = int(number(row[5])),
                                             .step = row[6],
                                             .reason = row[7],
                                             .reply = row[8]});
                });
    return counter.error();
}

using Part = QString (*)(Counter &, LineReport &);

} // namespace

QString makeReport(ReportSource &source, const RecordQuery &query, LineReport *report)
{
    *report = LineReport();
    Counter counter(source, query);
    if (query.last > 0 && !counter.keepNewest(query.last))
        return counter.error();
    ReportTotals &totals = report->totals;
    if (!counter.run(kSpan, {}, [&](const Row &row) {
            totals.firstEndedMs = number(row[0]);
            totals.lastEndedMs = number(row[1]);
        }))
        return counter.error();
    report->periodMs = periodFor(spanOf(totals.firstEndedMs, totals.lastEndedMs));

    // The parts, each on a connection of its own, run side by side: each is
    // a pass or two over the records, and the engine counts each on a core
    // of its own (the journal's tables of counts are its connection's). The
    // longest are the boards' and the test times', so they go first; in the
    // database, where the yields and the periods are a pass each, those
    // two go apart, and the failures' causes beside the yields.
    std::vector<std::vector<Part>> parts =
        source.dialect() == Dialect::Sqlite
            ? std::vector<std::vector<Part>>{{countTotals},
                                             {countTimes},
                                             {countFixtures, countRates},
                                             {countCauses, findLatest}}
            : std::vector<std::vector<Part>>{{countTotals},
                                             {countTimes},
                                             {countFixtures, countCauses},
                                             {countRates, findLatest}};
    // The measurements' figures and the boards' yields (MeasurementReport)
    // are counted beside the line's, on a connection of their own.
    MeasurementReport measured;
    QString measuredError;
    std::thread measuring;
    QString unusedError;
    if (ReportSource *other = source.another(&unusedError))
        measuring = std::thread([&, other] {
            measuredError = makeMeasurementReport(*other, query, report->periodMs,
                                                  totals.firstEndedMs, &measured);
        });
    std::vector<ReportSource *> sources{&source};
    for (std::size_t i = 1; i < parts.size(); ++i) {
        QString unused;
        ReportSource *other = source.another(&unused);
        if (!other)
            break;
        sources.push_back(other);
    }
    // Without other connections, every part runs on this one, in turn.
    while (parts.size() > sources.size()) {
        parts.front().insert(parts.front().end(), parts.back().begin(), parts.back().end());
        parts.pop_back();
    }
    std::vector<LineReport> partial(parts.size());
    std::vector<QString> errors(parts.size());
    const auto runPart = [&](std::size_t i) {
        Counter own(counter, *sources[i]);
        partial[i].periodMs = report->periodMs;
        for (const Part part : parts[i]) {
            errors[i] = part(own, partial[i]);
            if (!errors[i].isEmpty())
                return;
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < parts.size(); ++i)
        threads.emplace_back(runPart, i);
    runPart(0);
    for (std::thread &thread : threads)
        thread.join();
    if (measuring.joinable())
        measuring.join();
    else
        measuredError =
            makeMeasurementReport(source, query, report->periodMs, totals.firstEndedMs, &measured);
    for (const QString &error : errors)
        if (!error.isEmpty())
            return error;
    if (!measuredError.isEmpty())
        return measuredError;

    // Each part filled what it counted; the report takes them together.
    const std::int64_t firstEndedMs = totals.firstEndedMs;
    const std::int64_t lastEndedMs = totals.lastEndedMs;
    totals = partial.front().totals; // the boards' part is the first
    totals.firstEndedMs = firstEndedMs;
    totals.lastEndedMs = lastEndedMs;
    for (LineReport &part : partial) {
        for (YieldRow &row : part.stations)
            report->stations.push_back(std::move(row));
        for (YieldRow &row : part.fixtures)
            report->fixtures.push_back(std::move(row));
        report->failures += part.failures;
        for (FailureCause &cause : part.causes)
            report->causes.push_back(std::move(cause));
        for (RateSeries &series : part.rates)
            report->rates.push_back(std::move(series));
        if (!part.times.empty()) {
            report->times = std::move(part.times);
            report->binFromMs = part.binFromMs;
            report->binWidthMs = part.binWidthMs;
            report->lastBinOpen = part.lastBinOpen;
        }
        for (FailureRow &row : part.latest)
            report->latest.push_back(std::move(row));
    }
    if (report->totals.records == 0) {
        *report = LineReport();
        return {};
    }
    report->measured = std::move(measured);
    return {};
}

} // namespace lumaport::line
