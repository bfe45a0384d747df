#include "MeasurementReport.h"

#include "line/BoardResult.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <thread>
#include <tuple>

namespace lumaport::line {

namespace {

using Dialect = ReportSource::Dialect;
using Row = std::vector<QString>;

// The statements, each as SQLite and PostgreSQL take it (the same text for
// both when postgres is none). {filters} is the query's conditions on the
// records; {measured} the numeric measurements of the records kept, one row
// each (station, ended_ms, name, units, comparison, validators, value: a
// number or NULL, failed and marginal: 1 or 0); {table}, {started},
// {passed}, {failed} as in LineReport.cpp; {charted} the parameter that
// holds the charted measurements as JSON; other {names} whole numbers.
//
// The journal keeps a record's measurements as rows of their own beside its
// steps' JSON, with the record's fields the filters name (its table
// measurements, JournalSchema.h); the database has them as rows of their
// own too (lumaport.measurements), joined to the records the filters keep.
// SQLite's text of a real has 15 digits: the sums are printed with 17, so
// that the deviation worked out from them keeps every digit there is.
struct Statement
{
    const char *sqlite;
    const char *postgres = nullptr;
};

const char *const kMeasuredSqlite = R"((
SELECT station, ended_ms, name, units, comparison, validators, value, failed, marginal
FROM measurements{window} WHERE comparison IS NOT NULL {filters}))";

const char *const kMeasuredPostgres = R"((
SELECT m.station AS station, r.ended_ms AS ended_ms, m.name AS name, m.units AS units,
    m.comparison AS comparison, m.validators::text AS validators, m.value AS value,
    CASE WHEN m.outcome = 'fail' THEN 1 ELSE 0 END AS failed,
    CASE WHEN m.marginal THEN 1 ELSE 0 END AS marginal
FROM lumaport.measurements AS m
JOIN (SELECT id, ended_ms FROM lumaport.records WHERE true {filters}) AS r
    ON r.id = m.record_id
WHERE m.comparison IS NOT NULL))";

// Whether the database has its measurements as rows (schema version 2), and
// whether the report's role may read them: a database of version 1, read as
// it stands, has neither them nor an operator.
const Statement kHasMeasurements{"", R"(
SELECT to_regclass('lumaport.measurements') IS NOT NULL,
    coalesce(has_table_privilege(to_regclass('lumaport.measurements'), 'SELECT'), false)
)"};

// Each measurement's figures per station, in one pass: the stations' are
// summed into the measurement's here, where SQLite's sums of values and
// of their squares, or PostgreSQL's mean and variance, make its deviation.
const Statement kFigures{
    R"(
SELECT name, units, comparison, validators, station, count(*), count(value), sum(failed),
    sum(marginal), printf('%!.17g', sum(value)), printf('%!.17g', sum(value * value)),
    printf('%!.17g', min(value)), printf('%!.17g', max(value))
FROM {measured} AS v
GROUP BY name, units, comparison, validators, station
)",
    R"(
SELECT name, units, comparison, validators, station, count(*), count(value), sum(failed),
    sum(marginal), avg(value), var_pop(value), min(value), max(value)
FROM {measured} AS v
GROUP BY name, units, comparison, validators, station
)"};

// The charted measurements' histograms: each value in its measurement's
// bin, the bins chosen from its figures. SQLite takes the few charted keys
// out of their JSON once, into a table of the statement's own, and goes
// through the values once ({valuesAndCharted}: over a window of time the
// window's values the outer loop, else the charted keys, each reading its
// values in the order of their index; CROSS JOIN keeps the order).
const Statement kBins{
    R"(
WITH g AS MATERIALIZED (SELECT json_extract(value, '$.k') AS k, json_extract(value, '$.name') AS name,
          json_extract(value, '$.units') AS units,
          json_extract(value, '$.validators') AS validators,
          json_extract(value, '$.lo') AS lo, json_extract(value, '$.width') AS width,
          json_extract(value, '$.last') AS last
    FROM json_each({charted}))
SELECT g.k, min(max(CAST((v.value - g.lo) / g.width AS INTEGER), 0), g.last), count(*)
FROM {valuesAndCharted}
WHERE g.name = v.name AND g.units = v.units AND g.validators = v.validators
    AND v.value IS NOT NULL
GROUP BY 1, 2
)",
    R"(
SELECT g.k, least(greatest(floor((v.value - g.lo) / g.width), 0), g.last)::integer, count(*)
FROM {measured} AS v
JOIN jsonb_to_recordset({charted}::jsonb) AS g(k integer, name text, units text,
    validators text, lo double precision, width double precision, last integer)
    ON g.name = v.name AND g.units = v.units AND g.validators = v.validators
WHERE v.value IS NOT NULL
GROUP BY 1, 2
)"};

// The charted measurements' run charts: each charted station's values per
// period, their count, mean and range.
const Statement kRuns{
    R"(
WITH g AS MATERIALIZED (SELECT json_extract(value, '$.k') AS k, json_extract(value, '$.name') AS name,
          json_extract(value, '$.units') AS units,
          json_extract(value, '$.validators') AS validators,
          json_extract(value, '$.station') AS station
    FROM json_each({charted}))
SELECT g.k, v.station, v.ended_ms / {period}, count(*), printf('%!.17g', avg(v.value)),
    printf('%!.17g', min(v.value)), printf('%!.17g', max(v.value))
FROM {valuesAndCharted}
WHERE g.name = v.name AND g.units = v.units AND g.validators = v.validators
    AND g.station = v.station AND v.value IS NOT NULL
GROUP BY g.k, v.station, v.ended_ms / {period}
)",
    R"(
SELECT g.k, v.station, v.ended_ms / {period}, count(*), avg(v.value), min(v.value),
    max(v.value)
FROM {measured} AS v
JOIN jsonb_to_recordset({charted}::jsonb) AS g(k integer, name text, units text,
    validators text, station text)
    ON g.name = v.name AND g.units = v.units AND g.validators = v.validators
        AND g.station = v.station
WHERE v.value IS NOT NULL
GROUP BY g.k, v.station, v.ended_ms / {period}
)"};

// The boards of each group ({keys}: the group's two columns, as k1 and k2):
// a board's first and last record there found in one pass, as the line's
// totals find them, each record's start and result folded into one number
// (start * 4 + 0 passed, 1 otherwise), the start moved up by 2^60 first so
// that a time before 1970 leaves the result its remainder. As the line's
// totals do, the records with a board id are grouped by it first (in the
// order of the boards' index), and each record without one is a board of
// its own, counted apart.
const Statement kYields{R"(
SELECT k1, k2, sum(boards), sum(first_passed), sum(final_passed), sum(retested)
FROM (SELECT k1, k2, count(*) AS boards,
          sum(CASE WHEN first_mark % 4 = 0 THEN 1 ELSE 0 END) AS first_passed,
          sum(CASE WHEN last_mark % 4 = 0 THEN 1 ELSE 0 END) AS final_passed,
          sum(CASE WHEN n > 1 THEN 1 ELSE 0 END) AS retested
      FROM (SELECT board_id, k1, k2, count(*) AS n, min(mark) AS first_mark,
                max(mark) AS last_mark
            FROM (SELECT {keys}, board_id, {mark} AS mark
                  FROM {table} WHERE board_id <> '' {filters}) AS r
            GROUP BY board_id, k1, k2) AS boards
      GROUP BY k1, k2
      UNION ALL
      SELECT k1, k2, count(*), sum(CASE WHEN mark % 4 = 0 THEN 1 ELSE 0 END),
          sum(CASE WHEN mark % 4 = 0 THEN 1 ELSE 0 END), 0
      FROM (SELECT {keys}, {mark} AS mark FROM {table} WHERE board_id = '' {filters}) AS own
      GROUP BY k1, k2) AS parts
GROUP BY k1, k2
)"};

// The latest failures whole.
const Statement kFailed{R"(
SELECT id, started_ms, ended_ms, board_id, station, fixture, sequence_name, sequence_sha256,
    version, {operator}, result, exit_status, coalesce(failed_line, 0), failed_step, reason,
    steps
FROM {table} WHERE {failed} {filters}
ORDER BY ended_ms DESC LIMIT {latest}
)"};

// The newest records, for the page's search by board id.
const Statement kSearched{R"(
SELECT id, ended_ms, board_id, station, fixture, result
FROM {table} WHERE true {filters}
ORDER BY ended_ms DESC LIMIT {newest}
)"};

std::int64_t number(const QString &cell)
{
    return cell.toLongLong();
}

double real(const QString &cell)
{
    return cell.toDouble();
}

// Runs statements on one source with one query's conditions on the
// records (LineReport's Counter does the same for the line's report).
class Runner
{
public:
    Runner(ReportSource &source, const RecordQuery &query, std::int64_t firstEndedMs)
        : m_source(source)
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
        // --last keeps the records that ended with or after the newest
        // last's oldest end.
        std::optional<std::int64_t> since = query.sinceMs;
        if (query.last > 0)
            since = std::max(since.value_or(firstEndedMs), firstEndedMs);
        if (since)
            fits("ended_ms >=", qint64(*since));
        if (query.untilMs)
            fits("ended_ms <", qint64(*query.untilMs));
        m_window = since || query.untilMs;
    }

    // Runs statement with these numbers in it, and charted as its JSON
    // parameter; false (and the reason) when it failed.
    bool run(const Statement &statement, const std::vector<std::pair<const char *, QString>> &words,
             const std::function<void(const Row &)> &row, const QString &charted = {})
    {
        const bool postgres = m_source.dialect() == Dialect::Postgres;
        QString sql = QString::fromLatin1(postgres && statement.postgres ? statement.postgres
                                                                         : statement.sqlite);
        if (sql.isEmpty())
            return true;
        sql.replace(QStringLiteral("{valuesAndCharted}"),
                    m_window ? QStringLiteral("{measured} AS v CROSS JOIN g")
                             : QStringLiteral("g CROSS JOIN {measured} AS v"));
        sql.replace(QStringLiteral("{measured}"),
                    QLatin1String(postgres ? kMeasuredPostgres : kMeasuredSqlite));
        // A window of time reads its measurements by their end; SQLite,
        // which cannot tell how few that is, would read every one in the
        // order of the figures rather than sort the window's.
        sql.replace(QStringLiteral("{window}"), m_window ? QStringLiteral(" INDEXED BY "
                                                                          "measurements_ended")
                                                         : QString());
        sql.replace(QStringLiteral("{mark}"),
                    QStringLiteral("({started} + 1152921504606846976) * 4 + CASE WHEN {passed} "
                                   "THEN 0 ELSE 1 END"));
        sql.replace(QStringLiteral("{started}"),
                    QStringLiteral("(CASE WHEN started_ms > %1 THEN %1 WHEN started_ms < -%1 "
                                   "THEN -%1 ELSE started_ms END)")
                        .arg(kHeldMs));
        sql.replace(QStringLiteral("{table}"), m_source.table());
        for (const auto &[name, count] : {std::pair{"{passed}", ResultCount::Passed},
                                          std::pair{"{failed}", ResultCount::Failed}})
            sql.replace(QLatin1String(name),
                        QStringLiteral("result IN (%1)").arg(sqlResultList(count)));
        // A statement of no filters takes no parameters (PostgreSQL counts them).
        std::vector<QVariant> parameters;
        if (sql.contains(QStringLiteral("{filters}")))
            parameters = m_parameters;
        sql.replace(QStringLiteral("{filters}"), m_filters);
        for (const auto &[name, word] : words)
            sql.replace(u'{' + QLatin1String(name) + u'}', word);
        if (!charted.isNull()) {
            parameters.push_back(charted);
            sql.replace(QStringLiteral("{charted}"), QStringLiteral("$%1").arg(parameters.size()));
        }
        m_error = m_source.rows(sql, parameters, row);
        return m_error.isEmpty();
    }
    const QString &error() const { return m_error; }

private:
    // As the line's report holds a time: within 2^60 - 1 ms of 1970.
    static constexpr std::int64_t kHeldMs = (std::int64_t(1) << 60) - 1;

    ReportSource &m_source;
    QString m_filters;
    std::vector<QVariant> m_parameters;
    bool m_window = false; // the query keeps a window of time
    QString m_error;
};

// A measurement's figures, summed over its stations (Chan's pairwise
// combination of means and sums of squared deviations, which keeps the
// digits a plain sum of squares would cancel).
struct Summed
{
    std::int64_t n = 0;
    double mean = 0;
    double m2 = 0;

    void add(std::int64_t count, double mean2, double m2more)
    {
        if (count == 0)
            return;
        const std::int64_t total = n + count;
        const double delta = mean2 - mean;
        mean += delta * double(count) / double(total);
        m2 += m2more + delta * delta * double(n) * double(count) / double(total);
        n = total;
    }
};

// The capability against the row's limits, from its figures.
void capability(MeasurementRow &row)
{
    const MeasurementLimits &l = row.limits;
    if (row.values < kCapabilityLeastValues || (!l.low && !l.high))
        return;
    const double infinity = std::numeric_limits<double>::infinity();
    if (row.sd == 0) {
        const bool inside = (!l.low || row.mean >= *l.low) && (!l.high || row.mean <= *l.high);
        if (l.low && l.high)
            row.cp = *l.high > *l.low ? infinity : 0;
        row.cpk = inside ? infinity : -infinity;
        return;
    }
    if (l.low && l.high)
        row.cp = (*l.high - *l.low) / (6 * row.sd);
    std::optional<double> cpk;
    if (l.high)
        cpk = (*l.high - row.mean) / (3 * row.sd);
    if (l.low)
        cpk = std::min(cpk.value_or(infinity), (row.mean - *l.low) / (3 * row.sd));
    row.cpk = cpk;
}

// Worst first: the least capable, then (without a capability) the most
// failing, then the most measured.
bool worseFirst(const MeasurementRow &a, const MeasurementRow &b)
{
    if (a.cpk.has_value() != b.cpk.has_value())
        return a.cpk.has_value();
    if (a.cpk && *a.cpk != *b.cpk)
        return *a.cpk < *b.cpk;
    // a.failures / a.count > b.failures / b.count, without division.
    const double left = double(a.failures) * double(b.count);
    const double right = double(b.failures) * double(a.count);
    if (left != right)
        return left > right;
    if (a.count != b.count)
        return a.count > b.count;
    return std::tie(a.name, a.units, a.validators) < std::tie(b.name, b.units, b.validators);
}

// The least of 1, 2 and 5 times a power of ten that is at least raw.
double roundWidth(double raw)
{
    const double scale = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double step : {1.0, 2.0, 5.0, 10.0})
        if (step * scale >= raw)
            return step * scale;
    return 10 * scale;
}

// A histogram's bins: over the values, and over the limits and the band
// when they lie within a span of the values, so that the chart shows how
// near the values come to them; of a round width.
void chooseBins(MeasurementRow &row)
{
    double low = row.min;
    double high = row.max;
    const double reach = high > low ? high - low : std::max(std::abs(low) * 0.01, 1e-9);
    const MeasurementLimits &l = row.limits;
    for (const std::optional<double> &limit : {l.low, l.high, l.marginalLow, l.marginalHigh})
        if (limit && *limit >= row.min - reach && *limit <= row.max + reach) {
            low = std::min(low, *limit);
            high = std::max(high, *limit);
        }
    if (high == low) {
        low -= reach / 2;
        high += reach / 2;
    }
    const double width = roundWidth((high - low) / 30);
    row.binWidth = width;
    row.binFrom = std::floor(low / width) * width;
    const double bins = std::floor((high - row.binFrom) / width) + 1;
    row.bins.assign(std::size_t(std::clamp(bins, 1.0, double(kReportHistogramBins))), 0);
}

std::vector<BoardYield> worstYieldsFirst(std::vector<BoardYield> rows)
{
    std::sort(rows.begin(), rows.end(), [](const BoardYield &a, const BoardYield &b) {
        const double left = double(a.firstPassed) * double(b.boards);
        const double right = double(b.firstPassed) * double(a.boards);
        if (left != right)
            return left < right;
        if (a.boards != b.boards)
            return a.boards > b.boards;
        return std::tie(a.first, a.second) < std::tie(b.first, b.second);
    });
    return rows;
}

// The latest failed records whole, and the newest for the search.
QString findRecords(Runner &own, bool measuredAsRows, MeasurementReport *report)
{
    if (!own.run(kFailed,
                 {{"latest", QString::number(kReportLatestFailuresWhole)},
                  {"operator", measuredAsRows ? QStringLiteral("operator") : QStringLiteral("''")}},
                 [&](const Row &row) {
                     report->failed.push_back(
                         {.id = row[0],
                          .startedMs = number(row[1]),
                          .endedMs = number(row[2]),
                          .boardId = row[3],
                          .station = row[4],
                          .fixture = row[5],
                          .sequence = row[6],
                          .sequenceSha256 = row[7],
                          .version = row[8],
                          .operatorName = row[9],
                          .result = row[10],
                          .exitStatus = int(number(row[11])),
                          .failedLine = int(number(row[12])),
                          .failedStep = row[13],
                          .reason = row[14],
                          .steps = QJsonDocument::fromJson(row[15].toUtf8()).array()});
                 }))
        return own.error();

    if (!own.run(kSearched, {{"newest", QString::number(kReportSearchRecords)}},
                 [&](const Row &row) {
                     report->searched.push_back({.id = row[0],
                                                 .endedMs = number(row[1]),
                                                 .boardId = row[2],
                                                 .station = row[3],
                                                 .fixture = row[4],
                                                 .result = row[5]});
                 }))
        return own.error();
    return {};
}

} // namespace

MeasurementLimits limitsOf(const QString &validatorsJson)
{
    MeasurementLimits limits;
    const auto tighter = [](std::optional<double> &limit, double value, bool below) {
        limit = limit ? (below ? std::max(*limit, value) : std::min(*limit, value)) : value;
    };
    for (const QJsonValue entry : QJsonDocument::fromJson(validatorsJson.toUtf8()).array()) {
        const QJsonObject validator = entry.toObject();
        const QString kind = validator.value(QStringLiteral("kind")).toString();
        const QJsonValue value = validator.value(QStringLiteral("value"));
        if (!value.isDouble())
            continue;
        const double v = value.toDouble();
        if (kind == QLatin1String("min") || kind == QLatin1String("above"))
            tighter(limits.low, v, true);
        else if (kind == QLatin1String("max") || kind == QLatin1String("below"))
            tighter(limits.high, v, false);
        else if (kind == QLatin1String("marginal-min"))
            limits.marginalLow = v;
        else if (kind == QLatin1String("marginal-max"))
            limits.marginalHigh = v;
        else if (kind == QLatin1String("equals")) {
            const double tolerance = validator.value(QStringLiteral("tolerance")).toDouble();
            tighter(limits.low, v - tolerance, true);
            tighter(limits.high, v + tolerance, false);
        }
    }
    return limits;
}

QString makeMeasurementReport(ReportSource &source, const RecordQuery &query, std::int64_t periodMs,
                              std::int64_t firstEndedMs, MeasurementReport *report)
{
    *report = MeasurementReport();
    report->periodMs = periodMs;
    Runner runner(source, query, firstEndedMs);
    bool measuredAsRows = true;
    bool readable = true;
    if (source.dialect() == Dialect::Postgres &&
        !runner.run(kHasMeasurements, {}, [&](const Row &row) {
            measuredAsRows = row[0] == QLatin1String("t");
            readable = row[1] == QLatin1String("t");
        }))
        return runner.error();
    if (!measuredAsRows)
        report->unmeasured = QStringLiteral("the database's records are of schema version 1, "
                                            "which kept no measurements");
    else if (!readable)
        report->unmeasured = QStringLiteral("this role may not read lumaport.measurements (GRANT "
                                            "SELECT ON lumaport.measurements TO it)");

    // The boards' yields, the failed records and the newest need none of
    // the measurements' figures: they are counted beside them, each on a
    // connection of its own where the source gives one (LineReport.cpp).
    const std::pair<const char *, std::vector<BoardYield> *> groups[] = {
        {"station AS k1, '' AS k2", &report->stations},
        {"station AS k1, fixture AS k2", &report->fixtures},
        {"sequence_name AS k1, sequence_sha256 AS k2", &report->sequences}};
    std::vector<QString> errors(std::size(groups));
    const auto countYields = [&](ReportSource &on, std::size_t group) {
        Runner own(on, query, firstEndedMs);
        std::vector<BoardYield> found;
        if (!own.run(kYields, {{"keys", QLatin1String(groups[group].first)}}, [&](const Row &row) {
                found.push_back({.first = row[0],
                                 .second = row[1],
                                 .boards = number(row[2]),
                                 .firstPassed = number(row[3]),
                                 .finalPassed = number(row[4]),
                                 .retested = number(row[5])});
            })) {
            errors[group] = own.error();
            return;
        }
        *groups[group].second = worstYieldsFirst(std::move(found));
        if (group == 0)
            errors[group] = findRecords(own, measuredAsRows, report);
    };
    QString binsError; // the histograms', counted beside the run charts below
    std::vector<std::thread> threads;
    // Every return waits for them: they fill this report.
    struct Joined
    {
        std::vector<std::thread> &threads;
        ~Joined()
        {
            for (std::thread &thread : threads)
                if (thread.joinable())
                    thread.join();
        }
    } joined{threads};
    for (std::size_t group = 0; group < std::size(groups); ++group) {
        QString unused;
        ReportSource *other = source.another(&unused);
        if (other) {
            threads.emplace_back(countYields, std::ref(*other), group);
        } else {
            countYields(source, group);
        }
    }

    if (readable && measuredAsRows) {
        // Summed per measurement, in the order the engine gave them.
        std::map<std::tuple<QString, QString, QString>, std::size_t> index;
        std::vector<Summed> sums;
        const bool postgres = source.dialect() == Dialect::Postgres;
        if (!runner.run(kFigures, {}, [&](const Row &row) {
                const auto key = std::tuple{row[0], row[1], row[3]};
                auto [at, added] = index.try_emplace(key, report->measurements.size());
                if (added) {
                    MeasurementRow made;
                    made.name = row[0];
                    made.units = row[1];
                    made.comparison = row[2];
                    made.validators = row[3];
                    made.limits = limitsOf(row[3]);
                    report->measurements.push_back(std::move(made));
                    sums.emplace_back();
                }
                MeasurementRow &m = report->measurements[at->second];
                const std::int64_t values = number(row[6]);
                m.stations.emplace_back(row[4], values);
                m.count += number(row[5]);
                m.failures += number(row[7]);
                m.marginals += number(row[8]);
                if (values == 0)
                    return;
                // Values all alike have no deviation, whatever the sums'
                // last digits say (SQLite's sum of squares less the square
                // of the sum keeps a deviation to about 1e-8 of the mean).
                const bool alike = real(row[11]) == real(row[12]);
                const double mean = alike      ? real(row[11])
                                    : postgres ? real(row[9])
                                               : real(row[9]) / double(values);
                const double m2 = alike      ? 0
                                  : postgres ? real(row[10]) * double(values)
                                             : std::max(0.0, real(row[10]) - real(row[9]) * mean);
                m.min = m.values ? std::min(m.min, real(row[11])) : real(row[11]);
                m.max = m.values ? std::max(m.max, real(row[12])) : real(row[12]);
                m.values += values;
                sums[at->second].add(values, mean, m2);
            }))
            return runner.error();
        for (std::size_t i = 0; i < report->measurements.size(); ++i) {
            MeasurementRow &m = report->measurements[i];
            m.mean = sums[i].mean;
            m.sd = m.values > 1 ? std::sqrt(sums[i].m2 / double(m.values - 1)) : 0;
            capability(m);
        }
        std::sort(report->measurements.begin(), report->measurements.end(), worseFirst);
        if (report->measurements.size() > std::size_t(kReportMeasurements)) {
            report->moreMeasurements =
                std::int64_t(report->measurements.size()) - kReportMeasurements;
            report->measurements.resize(std::size_t(kReportMeasurements));
        }
    }

    // The charted: the worst with values. Their keys go to the engine as
    // one JSON parameter, never as text of the statement.
    QJsonArray binsWanted;
    QJsonArray runsWanted;
    std::vector<MeasurementRow *> charted;
    for (MeasurementRow &m : report->measurements) {
        if (m.values == 0 || charted.size() == std::size_t(kReportMeasurementCharts))
            continue;
        const int k = int(charted.size());
        charted.push_back(&m);
        chooseBins(m);
        const QJsonObject key{{QStringLiteral("k"), k},
                              {QStringLiteral("name"), m.name},
                              {QStringLiteral("units"), m.units},
                              {QStringLiteral("validators"), m.validators}};
        QJsonObject bins = key;
        bins.insert(QStringLiteral("lo"), m.binFrom);
        bins.insert(QStringLiteral("width"), m.binWidth);
        bins.insert(QStringLiteral("last"), qint64(m.bins.size()) - 1);
        binsWanted.append(bins);
        // The run chart draws the stations with the most values.
        std::vector<std::pair<QString, std::int64_t>> most = m.stations;
        std::stable_sort(most.begin(), most.end(), [](const auto &a, const auto &b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        if (most.size() > std::size_t(kReportRunStations))
            most.resize(std::size_t(kReportRunStations));
        for (const auto &[station, values] : most) {
            QJsonObject run = key;
            run.insert(QStringLiteral("station"), station);
            runsWanted.append(run);
        }
    }
    if (!charted.empty()) {
        const auto json = [](const QJsonArray &array) {
            return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
        };
        // The histograms beside the run charts, on a connection of their
        // own where the source gives one; each fills only its own figures.
        const auto countBins = [&](ReportSource &on) {
            Runner own(on, query, firstEndedMs);
            own.run(
                kBins, {},
                [&](const Row &row) {
                    MeasurementRow &m = *charted.at(std::size_t(number(row[0])));
                    const std::int64_t bin =
                        std::clamp<std::int64_t>(number(row[1]), 0, qint64(m.bins.size()) - 1);
                    m.bins[std::size_t(bin)] += number(row[2]);
                },
                json(binsWanted));
            binsError = own.error();
        };
        // Joined before what it reads goes, however this block ends.
        std::vector<std::thread> binning;
        const Joined binned{binning};
        QString unused;
        if (ReportSource *other = source.another(&unused))
            binning.emplace_back(countBins, std::ref(*other));
        else
            countBins(source);
        std::map<std::pair<std::int64_t, QString>, RunSeries> runs;
        if (!runner.run(
                kRuns, {{"period", QString::number(periodMs)}},
                [&](const Row &row) {
                    RunSeries &series = runs[{number(row[0]), row[1]}];
                    series.station = row[1];
                    const RunPoint point{.periodMs = number(row[2]) * periodMs,
                                         .values = number(row[3]),
                                         .mean = real(row[4]),
                                         .min = real(row[5]),
                                         .max = real(row[6])};
                    series.values += point.values;
                    series.points.push_back(point);
                },
                json(runsWanted)))
            return runner.error();
        for (auto &[key, series] : runs) {
            std::sort(series.points.begin(), series.points.end(),
                      [](const RunPoint &a, const RunPoint &b) { return a.periodMs < b.periodMs; });
            charted.at(std::size_t(key.first))->runs.push_back(std::move(series));
        }
        for (MeasurementRow *m : charted) {
            std::stable_sort(
                m->runs.begin(), m->runs.end(), [](const RunSeries &a, const RunSeries &b) {
                    return a.values != b.values ? a.values > b.values : a.station < b.station;
                });
        }
    }

    for (std::thread &thread : threads)
        thread.join();
    for (const QString &error : errors)
        if (!error.isEmpty())
            return error;
    if (!binsError.isEmpty())
        return binsError;
    return {};
}

void embedPictures(MeasurementReport *report, const QString &folder)
{
    const QDir dir(folder);
    qint64 embedded = 0;
    for (FullRecord &record : report->failed) {
        for (qsizetype s = 0; s < record.steps.size(); ++s) {
            QJsonObject step = record.steps[s].toObject();
            QJsonArray pictures = step.value(QStringLiteral("pictures")).toArray();
            if (pictures.isEmpty())
                continue;
            for (qsizetype p = 0; p < pictures.size(); ++p) {
                QJsonObject picture = pictures[p].toObject();
                const QString file = picture.value(QStringLiteral("file")).toString();
                const QString sha256 = picture.value(QStringLiteral("sha256")).toString();
                const QString clean = QDir::cleanPath(file);
                QString missing;
                QByteArray bytes;
                // Only a file in the journal's folder: a record names its
                // pictures there, and no other file of the machine is
                // carried into a page that may be mailed.
                if (file.isEmpty() || QDir::isAbsolutePath(clean) ||
                    clean.startsWith(QStringLiteral("..")))
                    missing = QStringLiteral("not a file beside the journal");
                QFile read(dir.filePath(clean));
                if (missing.isEmpty() && !read.open(QIODevice::ReadOnly))
                    missing = QStringLiteral("not beside the journal: ") + read.errorString();
                if (missing.isEmpty() && read.size() > kReportPictureBytes)
                    missing = QStringLiteral("larger than %1 KiB").arg(kReportPictureBytes / 1024);
                if (missing.isEmpty() && embedded + read.size() > kReportPicturesBytes)
                    missing = QStringLiteral("the page holds %1 MiB of pictures already")
                                  .arg(kReportPicturesBytes / (1024 * 1024));
                if (missing.isEmpty()) {
                    bytes = read.readAll();
                    if (QString::fromLatin1(
                            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()) !=
                        sha256.toLower())
                        missing = QStringLiteral("its SHA-256 is not the record's: the file "
                                                 "changed since");
                    else if (!bytes.startsWith("\x89PNG\r\n\x1a\n"))
                        missing = QStringLiteral("not a PNG picture");
                }
                if (missing.isEmpty()) {
                    embedded += bytes.size();
                    picture.insert(QStringLiteral("src"),
                                   QStringLiteral("data:image/png;base64,") +
                                       QString::fromLatin1(bytes.toBase64()));
                } else {
                    picture.insert(QStringLiteral("missing"), missing);
                }
                pictures[p] = picture;
            }
            step.insert(QStringLiteral("pictures"), pictures);
            record.steps[s] = step;
        }
    }
}

} // namespace lumaport::line
