// The line's report over many records: a journal (and, with --results, the
// line's PostgreSQL) filled with a generated line of four stations, each
// record with ten measurements (in its steps, and in the database's
// lumaport.measurements too), then `lumaport-cli results report` timed on
// each, over every record and over the last day, the page's size, and the
// time headless Chromium takes to show it (the page's own clock, from
// navigation to its last chart drawn, and the browser's whole run).
//
// Usage: report_bench [--records N] [--stations S] [--measurements M] [--runs R]
//                     [--results URI] [--keep] [--page FILE] [--journal FILE]
//                     [--cli PATH] [--no-browser]
//   --stations: how many stations the line has (4 unless told; a multiple of
//              4 keeps each station's failure rate); four fixtures each.
//   --measurements: how many measurements a record has (10 unless told, at
//              most 10; 0 for records without).
//   --results: a throwaway database whose lumaport.records is empty; the
//              bench fills it and empties it again at the end.
//   --keep:    leaves the database filled, and takes one that holds exactly
//              N records as filled already (a large line is filled once).
//   --page:    keeps the journal's page there (docs/report.png is of it).
//   --journal: the journal to fill and keep (filled only when it is new).
//   --cli:     the lumaport-cli to time (another build's, to compare).
//   --no-browser: times the report only; --no-journal: the database only.
#include "BenchSupport.h"
#include "line/Journal.h"
#include "line/PostgresLink.h"
#include "line/PostgresSql.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <sqlite3.h>

#include <cstdio>

using namespace lumaport;

namespace {

// 2026-12-01 06:00 UTC; a record every 1.4 s from then, over the four stations.
constexpr qint64 kStartMs = 1796104800000;

// Whether record x failed (by the station its number would have): about 2.5 % on line-1, 3.5 % on
// line-2, 6 % on line-3 but 18 % on its third fixture, 3 % on line-4 (and so on, by fours, on a
// line of more stations).
QString failing(const QString &x, qint64 stations)
{
    return QStringLiteral("CASE WHEN ((%1) * 2654435761) % 1000 < CASE (%1) % 4 WHEN 0 THEN 25 "
                          "WHEN 1 THEN 35 WHEN 2 THEN CASE WHEN ((%1) / %2) % 4 = 2 THEN 180 ELSE "
                          "60 END ELSE 30 END THEN 1 ELSE 0 END")
        .arg(x)
        .arg(stations);
}

// The measurements a record makes, as a step's JSON and the database's rows
// take them: a reply time, levels and supplies with two limits and a
// marginal band (a few fail, some are marginal), one with a single limit,
// and a logged value without any. Each value is about normal around its
// centre (four of a hash's uniform draws summed), the same for the same
// record n and measurement i in either engine.
const char *const kDefinitions = R"(
defs(i, name, units, comparison, validators, centre, sd, lo, hi, mlo, mhi, places) AS (VALUES
 (0, 'reply_ms', 'ms', 'LE', '[{"kind":"max","value":50},{"kind":"marginal-max","value":40}]',
  31.0, 7.0, NULL, 50.0, NULL, 40.0, 1),
 (1, 'supply_v', 'V', 'GELE', '[{"kind":"min","value":4.75},{"kind":"max","value":5.25},' ||
  '{"kind":"marginal-min","value":4.85},{"kind":"marginal-max","value":5.15}]',
  5.0, 0.06, 4.75, 5.25, 4.85, 5.15, 3),
 (2, 'current_ma', 'mA', 'GELE', '[{"kind":"min","value":80},{"kind":"max","value":160}]',
  121.0, 14.0, 80.0, 160.0, NULL, NULL, 1),
 (3, 'black_level', '', 'GELE', '[{"kind":"min","value":10},{"kind":"max","value":24}]',
  16.5, 1.6, 10.0, 24.0, NULL, NULL, 2),
 (4, 'white_level', '', 'GELE', '[{"kind":"min","value":220},{"kind":"max","value":250},' ||
  '{"kind":"marginal-min","value":225},{"kind":"marginal-max","value":245}]',
  235.0, 3.5, 220.0, 250.0, 225.0, 245.0, 2),
 (5, 'contrast', '', 'GE', '[{"kind":"min","value":180}]', 218.0, 6.0, 180.0, NULL, NULL, NULL, 2),
 (6, 'temp_c', 'C', 'LE', '[{"kind":"max","value":70},{"kind":"marginal-max","value":60}]',
  46.0, 5.0, NULL, 70.0, NULL, 60.0, 1),
 (7, 'lines_per_field', '', 'GELE', '[{"kind":"min","value":287},{"kind":"max","value":289}]',
  288.0, 0.2, 287.0, 289.0, NULL, NULL, 0),
 (8, 'worst_cell_similarity', '', 'GE',
  '[{"kind":"min","value":0.9},{"kind":"marginal-min","value":0.93}]',
  0.97, 0.012, 0.9, NULL, 0.93, NULL, 4),
 (9, 'firmware', '', 'LOG', '[]', 0.1, 0.0, NULL, NULL, NULL, NULL, 1))
)";

// A record n's measurements as the objects of its step's "measurements",
// separated by commas. {draw:k} is a uniform draw in [0, 1) for n and i.
const char *const kMeasured = R"(
(SELECT {joined} FROM (
    SELECT i, '{"attempt":1,"comparison":"' || comparison || '","marginal":' ||
        CASE WHEN outcome = 'pass' AND (value < mlo OR value > mhi) THEN 'true' ELSE 'false' END ||
        ',"name":"' || name || '","outcome":"' || outcome || '",' ||
        CASE WHEN outcome = 'fail' THEN '"reason":"' || name || ' ' || value || ' is outside its limits",'
             ELSE '' END ||
        '"units":"' || units || '","validators":' || validators || ',"value":' || value || '}' AS j
    FROM (SELECT i, name, units, comparison, validators, mlo, mhi, value,
              CASE WHEN value < lo OR value > hi THEN 'fail' ELSE 'pass' END AS outcome
          FROM (SELECT d.*, {round} AS value FROM defs AS d WHERE d.i < {measurements}) AS v) AS o
    ) AS m)
)";

// The generated records, in either dialect: {source} gives n from 0, {uuid}
// an id of n, {pad:x} x in seven digits, {seq} the database's station_seq,
// {json} the steps' cast, {measured} the measurements' objects.
const char *const kGenerate = R"(
INSERT INTO {table} (id, station, {seqColumn} fixture, board_id, sequence_name, sequence_sha256,
    version, started_ms, ended_ms, result, exit_status, failed_line, failed_step, reason,
    blocks_sent, steps)
SELECT {uuid}, 'line-' || (st + 1), {seqValue}
    '/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A90' || st || fx || '-if00-port0',
    CASE WHEN n % 50 = 7 THEN '' WHEN n % 10 = 3 AND again = 1 THEN 'ZQ4800 SN ' || {padBefore}
         ELSE 'ZQ4800 SN ' || {pad} END,
    'board.seq', 'c0ffee', 'report-bench', {start} + n * 1400, {start} + n * 1400 + ms,
    CASE WHEN f = 0 THEN 'passed' WHEN k < 60 THEN 'timed out' WHEN k < 95 THEN 'failed'
         ELSE 'stopped' END,
    CASE WHEN f = 0 THEN 0 WHEN k < 60 THEN 4 WHEN k < 95 THEN 1 ELSE 130 END,
    CASE WHEN f = 0 THEN NULL WHEN k < 60 THEN 3 WHEN k < 80 THEN 7 WHEN k < 95 THEN 5
         ELSE 4 END,
    CASE WHEN f = 0 THEN '' WHEN k < 60 THEN 'send "get device id" --until "\r" --names-board'
         WHEN k < 80 THEN 'font upload 1 fonts/main.bmp'
         WHEN k < 95 THEN 'send "self test" --until "PASS" --timeout 3000'
         ELSE 'send "show pattern 3" --idle 500' END,
    CASE WHEN f = 0 THEN '' WHEN k < 60 THEN 'no "\r" within 500 ms'
         WHEN k < 80 THEN 'Data not send'
         WHEN k < 95 THEN 'no "PASS" within 3000 ms'
         ELSE 'stopped by signal 2' END,
    CASE WHEN f = 1 AND k >= 60 AND k < 80 THEN 12 END,
    ('[{"line":2,"step":"send \"get device id\"","outcome":"ok","reason":"","ms":40,' ||
     '"reply":"ZQ4800 SN ' || {pad} || '\r","replyHex":"","replyCut":false}' ||
     CASE WHEN f = 1 AND k >= 80 AND k < 95 THEN
         ',{"line":5,"step":"send \"self test\"","outcome":"timeout","reason":"","ms":3000,' ||
         '"reply":"SELF TEST: RAM OK, FONT ROM FAIL 3\r\n","replyHex":"","replyCut":false}'
     WHEN {measurements} > 0 THEN
         ',{"line":6,"step":"send \"measure\" --measure ...","outcome":"ok","reason":"","ms":120,' ||
         '"reply":"M OK\r","replyHex":"","replyCut":false,"measurements":[' || {measured} || ']}'
     ELSE '' END || ']'){json}
FROM (SELECT n, {station} AS st, (n / {stations}) % 4 AS fx, {failing} AS f, {failingBefore} AS again,
          (n * 40503) % 100 AS k,
          3800 + (({station}) % 4) * 350 + (n * 7919) % 700 + (n * 104729) % 700 +
              CASE WHEN n % 997 = 0 THEN 25000 ELSE 0 END AS ms
      FROM {source}) AS g
)";

// Records from to to - 1, over a line of stations, each with measurements
// of its own (at most ten); the database's go into its measurements' rows
// too, by the station's own insert.
QString generated(bool postgres, qint64 from, qint64 to, qint64 stations, int measurements)
{
    QString sql = QString::fromLatin1(kGenerate);
    sql.replace(QStringLiteral("{measured}"), QString::fromLatin1(kMeasured));
    if (postgres) {
        // The station's insert takes its records' measurements apart from
        // "taken", the records it inserted.
        const QString insert = QString::fromLatin1(line::kInsert);
        sql = QStringLiteral("WITH %1, taken AS (%2 RETURNING id, station, ended_ms, steps) %3")
                  .arg(QString::fromLatin1(kDefinitions), sql,
                       insert.mid(
                           insert.indexOf(QStringLiteral("INSERT INTO lumaport.measurements"))));
    } else {
        sql = QStringLiteral("WITH %1 %2").arg(QString::fromLatin1(kDefinitions), sql);
    }
    QString z;
    for (const char *multiplier : {"2654435761", "2246822519", "3266489917", "668265263"})
        z +=
            QStringLiteral("CAST(((n * 16 + d.i) * %1) % 1000003 AS DOUBLE PRECISION) / 1000003 + ")
                .arg(QLatin1String(multiplier));
    const QString drawn =
        QStringLiteral("d.centre + d.sd * (%1 - 2.0) * 1.7320508").arg(z.chopped(3));
    sql.replace(QStringLiteral("{round}"),
                postgres ? QStringLiteral("round((%1)::numeric, d.places)").arg(drawn)
                         : QStringLiteral("round(%1, d.places)").arg(drawn));
    sql.replace(QStringLiteral("{joined}"), postgres
                                                ? QStringLiteral("string_agg(j, ',' ORDER BY i)")
                                                : QStringLiteral("group_concat(j, ',')"));
    sql.replace(QStringLiteral("{measurements}"), QString::number(measurements));
    const auto set = [&sql](const char *name, const QString &value) {
        sql.replace(QStringLiteral("{%1}").arg(QLatin1String(name)), value);
    };
    // line-2 stops for about four hours in every twenty, and line-1 takes
    // its boards meanwhile.
    set("station",
        QStringLiteral("CASE WHEN (n / 10000) % 5 = 2 AND n % %1 = 1 THEN 0 ELSE n % %1 END")
            .arg(stations));
    set("stations", QString::number(stations));
    set("failing", failing(QStringLiteral("n"), stations));
    set("failingBefore", failing(QStringLiteral("n - 3"), stations));
    set("start", QString::number(kStartMs));
    if (postgres) {
        set("table", QStringLiteral("lumaport.records"));
        set("source", QStringLiteral("(SELECT generate_series(%1, %2 - 1)::bigint AS n) AS s")
                          .arg(from)
                          .arg(to));
        set("uuid", QStringLiteral("md5(n::text)::uuid"));
        set("seqColumn", QStringLiteral("station_seq,"));
        set("seqValue", QStringLiteral("n,"));
        set("padBefore", QStringLiteral("lpad((n - 3)::text, 7, '0')"));
        set("pad", QStringLiteral("lpad(n::text, 7, '0')"));
        set("json", QStringLiteral("::jsonb"));
    } else {
        set("table", QStringLiteral("records"));
        set("source", QStringLiteral("(WITH RECURSIVE s(n) AS (SELECT %1 UNION ALL SELECT n + 1 "
                                     "FROM s WHERE n + 1 < %2) SELECT n FROM s)")
                          .arg(from)
                          .arg(to));
        set("uuid", QStringLiteral("printf('%08x-0000-4000-8000-%012x', n, n)"));
        set("seqColumn", QString());
        set("seqValue", QString());
        set("padBefore", QStringLiteral("printf('%07d', n - 3)"));
        set("pad", QStringLiteral("printf('%07d', n)"));
        set("json", QString());
    }
    return sql;
}

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

struct Shown
{
    double drawnMs = -1; // the page's clock: navigation to the last chart
    double wallS = 0;    // chromium's whole run, its start included
    int charts = 0;
};

Shown show(const QString &page, const QString &profile)
{
    Shown shown;
    QProcess browser;
    QElapsedTimer timer;
    timer.start();
    browser.start(QStandardPaths::findExecutable(QStringLiteral("chromium")),
                  {QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                   QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                   QStringLiteral("--user-data-dir=") + profile, QStringLiteral("--dump-dom"),
                   QUrl::fromLocalFile(page).toString()});
    if (!browser.waitForFinished(120000))
        return shown;
    shown.wallS = seconds(timer);
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
    const auto drawn = QRegularExpression(QStringLiteral("data-drawn=\"([0-9.]+)\"")).match(dom);
    const auto charts = QRegularExpression(QStringLiteral("data-charts=\"([0-9]+)\"")).match(dom);
    if (drawn.hasMatch())
        shown.drawnMs = drawn.captured(1).toDouble();
    if (charts.hasMatch())
        shown.charts = charts.captured(1).toInt();
    return shown;
}

// How a report is timed: which program, how often, and whether the page is
// shown in Chromium after.
struct Timing
{
    QString cli;
    int runs = 3;
    bool browser = true;
};

// Times the report `runs` times and shows the last page as many times.
bool measure(const char *what, const QStringList &source, const QString &page, const Timing &timing,
             const QString &profile)
{
    std::vector<double> made;
    for (int run = 0; run < timing.runs; ++run) {
        QProcess cli;
        QElapsedTimer timer;
        timer.start();
        cli.start(timing.cli, QStringList{QStringLiteral("results"), QStringLiteral("report"),
                                          QStringLiteral("--html"), page} +
                                  source);
        if (!cli.waitForFinished(600000) || cli.exitCode() != 0) {
            std::fprintf(stderr, "report_bench: %s: results report failed: %s\n", what,
                         cli.readAllStandardError().constData());
            return false;
        }
        made.push_back(seconds(timer));
        std::fprintf(stderr, "  %s report %d: %.3f s\n", what, run + 1, made.back());
    }
    std::printf("%-16s report: %.3f s (median of %d)\n", what, bench::median(made), timing.runs);
    std::printf("%-16s page: %.0f KiB (goal at most 2048 KiB)\n", what,
                double(QFileInfo(page).size()) / 1024.0);
    if (!timing.browser)
        return true;
    std::vector<double> drawn;
    std::vector<double> walls;
    int charts = 0;
    for (int run = 0; run < timing.runs; ++run) {
        const Shown shown = show(page, profile);
        drawn.push_back(shown.drawnMs);
        walls.push_back(shown.wallS);
        charts = shown.charts;
    }
    std::printf("%-16s shown: %.0f ms to its last chart, page's clock (median of %d; goal at "
                "most 1000 ms); chromium's whole run %.2f s; %d charts\n",
                what, bench::median(drawn), timing.runs, bench::median(walls), charts);
    return true;
}

// The report over every record (its page kept as kept, when named), then
// over the last day's (--since).
bool measureBoth(const char *engine, const QStringList &source, const QString &page,
                 const QString &kept, const Timing &timing, const QString &profile,
                 qint64 lastEndedMs)
{
    if (!measure(QStringLiteral("%1 whole").arg(QLatin1String(engine)).toLatin1().constData(),
                 source, page, timing, profile))
        return false;
    if (!kept.isEmpty()) {
        QFile::remove(kept);
        QFile::copy(page, kept);
    }
    const QString since = QDateTime::fromMSecsSinceEpoch(lastEndedMs - 24 * 3600 * 1000, Qt::UTC)
                              .toString(Qt::ISODateWithMs);
    Timing day = timing;
    day.browser = false;
    return measure(QStringLiteral("%1 day").arg(QLatin1String(engine)).toLatin1().constData(),
                   source + QStringList{QStringLiteral("--since"), since}, page, day, profile);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&args](const char *name, const QString &fallback) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at > 0 && at + 1 < args.size() ? args[at + 1] : fallback;
    };
    const qint64 count = option("--records", QStringLiteral("1000000")).toLongLong();
    const qint64 stations = option("--stations", QStringLiteral("4")).toLongLong();
    const int measurements = option("--measurements", QStringLiteral("10")).toInt();
    Timing timing{.cli = option("--cli", QStringLiteral(LUMAPORT_CLI_PATH)),
                  .runs = option("--runs", QStringLiteral("3")).toInt(),
                  .browser = !args.contains(QStringLiteral("--no-browser"))};
    const QString results = option("--results", QString());
    const bool keep = args.contains(QStringLiteral("--keep"));
    const QString kept = option("--page", QString());
    QTemporaryDir dir;
    if (!dir.isValid() || count <= 0 || timing.runs <= 0 || stations <= 0 || measurements < 0 ||
        measurements > 10) {
        std::fprintf(stderr, "usage: report_bench [--records N] [--stations S] [--measurements M] "
                             "[--runs R] [--results URI] [--keep] [--page FILE] [--journal FILE] "
                             "[--cli PATH] [--no-browser]\n");
        return 2;
    }
    std::printf("report_bench: %lld records of %d measurements, a line of %lld stations of 4 "
                "fixtures\n",
                static_cast<long long>(count), measurements, static_cast<long long>(stations));
    // The last record ends within 30 s of its start.
    const qint64 lastEndedMs = kStartMs + count * 1400;

    const QString journalPath = option("--journal", dir.filePath(QStringLiteral("journal.sqlite")));
    const bool journalToo = !args.contains(QStringLiteral("--no-journal"));
    if (journalToo && !QFileInfo::exists(journalPath)) {
        QString error;
        std::unique_ptr<line::Journal> journal = line::Journal::open(journalPath, &error);
        if (!journal) {
            std::fprintf(stderr, "report_bench: %s\n", qPrintable(error));
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        const QByteArray sql =
            "BEGIN; " + generated(false, 0, count, stations, measurements).toUtf8() + "; COMMIT;";
        char *message = nullptr;
        if (sqlite3_exec(journal->handle(), sql.constData(), nullptr, nullptr, &message) !=
            SQLITE_OK) {
            std::fprintf(stderr, "report_bench: journal: %s\n", message);
            sqlite3_free(message);
            return 1;
        }
        std::fprintf(stderr, "  journal filled in %.1f s\n", seconds(timer));
    }
    const QString page = dir.filePath(QStringLiteral("report.html"));
    const QString profile = dir.filePath(QStringLiteral("profile"));
    if (journalToo && !measureBoth("journal", {QStringLiteral("--journal"), journalPath}, page,
                                   kept, timing, profile, lastEndedMs))
        return 1;

    if (results.isEmpty()) {
        std::printf("postgresql: not measured (give --results URI of a throwaway database)\n");
        return 0;
    }
    line::PostgresLink link(results);
    QString error;
    qint64 there = -1;
    const auto run = [&](const QString &sql) {
        return link.query(
                   sql, {},
                   [&](const std::vector<QString> &row) { there = row.at(0).toLongLong(); },
                   &error) == line::PostgresLink::Answer::Done;
    };
    if (link.connect(&error) != line::PostgresLink::Answer::Done ||
        !run(QStringLiteral("SELECT count(*) FROM lumaport.records"))) {
        std::fprintf(stderr, "report_bench: %s: %s\n", qPrintable(link.shownAddress()),
                     qPrintable(error));
        return 1;
    }
    if (there != 0 && !(keep && there == count)) {
        std::fprintf(stderr, "report_bench: %s holds %lld records: give an empty one\n",
                     qPrintable(link.shownAddress()), static_cast<long long>(there));
        return 1;
    }
    if (there == 0) {
        QElapsedTimer timer;
        timer.start();
        // In statements of a chunk each, every one well within the link's
        // time limit for a statement.
        const qint64 chunk = measurements > 0 ? 20000 : 100000;
        for (qint64 from = 0; from < count; from += chunk) {
            // Each chunk vacuumed as autovacuum would a table of inserts,
            // so that the report reads its indexes alone, as it does on a
            // line's database.
            if (!run(
                    generated(true, from, std::min(count, from + chunk), stations, measurements)) ||
                !run(QStringLiteral("VACUUM lumaport.records")) ||
                !run(QStringLiteral("VACUUM lumaport.measurements"))) {
                std::fprintf(stderr, "report_bench: filling the database: %s\n", qPrintable(error));
                return 1;
            }
        }
        run(QStringLiteral("ANALYZE lumaport.records"));
        run(QStringLiteral("ANALYZE lumaport.measurements"));
        std::fprintf(stderr, "  database filled in %.1f s\n", seconds(timer));
    }
    const bool measured = measureBoth("postgresql", {QStringLiteral("--results"), results}, page,
                                      QString(), timing, profile, lastEndedMs);
    if (!keep)
        run(QStringLiteral("TRUNCATE lumaport.records, lumaport.measurements"));
    return measured ? 0 : 1;
}
