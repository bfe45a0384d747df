/*
 * Builds the line's report as one HTML page that holds its own style, scripts, chart library and
 * data. reportPage asks each section function for its markup while the figures for the charts are
 * gathered as JSON beside it, then writes a Content-Security-Policy with the hashes of exactly the
 * scripts and style it inlines. Record texts are made printable by visible and escaped by htmlText
 * for markup, while the JSON block is escaped as a whole by scriptJson. The caller fetches the
 * chart library first with chartLibrary and hands it in, since that step can fail.
 */
#include "ReportPage.h"

#include "MeasurementPage.h"
#include "line/BoardResult.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdlib>

namespace lumaport::report {

namespace {

// The page's own style and scripts, compiled in from report/page/ (the
// resources report/CMakeLists.txt names), each inlined as its file stands:
// - errors.js, the first script, shows the page's script errors on the page
//   (and to whoever checks the page in a browser), the library's too;
// - page.css, the page's style;
// - charts.js, the last, draws the charts from the figures block; it writes
//   when it is done, and how long the page took, into the body's
//   data-drawn, and on each chart's canvas how many points it has
//   (data-points) and the ticks of its axis of counts (data-ticks), for
//   whoever checks the page in a browser.
QByteArray pageFile(const char *name)
{
    QFile file(QStringLiteral(":/report/page/") + QLatin1String(name));
    // They are part of the program: only a build that left them out fails.
    const bool opened = file.open(QIODevice::ReadOnly);
    // Where asserts are compiled out, a missing resource gives an empty text: its script or style
    // block is then empty, and the rest of the page is still made.
    Q_ASSERT(opened);
    return opened ? file.readAll() : QByteArray();
}

// Gives the form in which a policy names an inline script or style: the Base64 of the SHA-256 of
// its content. The browser hashes everything between the tags, so text must be the same bytes that
// reportPage writes there. One added line break would make the browser refuse the block.
QString cspHash(const QByteArray &text)
{
    return QStringLiteral("'sha256-%1'")
        .arg(QString::fromLatin1(
            QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64()));
}

// Uses the time zone of the machine that makes the page; headingHtml prints that zone's offset so
// a reader elsewhere can place the times.
QString localTime(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString count(std::int64_t value)
{
    return QString::number(value);
}

QString percent(double share)
{
    return QString::number(100.0 * share, 'f', 1) + QStringLiteral(" %");
}

// Chooses the unit by size: 850 gives "850 ms", 2340 gives "2.34 s", 12340 gives "12.3 s" and
// 125000 gives "2 min 05 s". Seconds are rounded, so 59999 still takes the middle branch and shows
// "60.0 s"; from a minute on the rest is cut off, and 119999 shows "1 min 59 s".
QString duration(std::int64_t ms)
{
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    if (ms < 60000)
        return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', ms < 10000 ? 2 : 1);
    return QStringLiteral("%1 min %2 s")
        .arg(ms / 60000)
        .arg((ms % 60000) / 1000, 2, 10, QChar(u'0'));
}

QString causeLabel(const line::FailureCause &cause)
{
    if (cause.line == 0)
        return QStringLiteral("before the first step");
    return QStringLiteral("line %1: %2").arg(cause.line).arg(cause.step);
}

// A line of thousands of stations would make a page of megabytes that no
// one reads whole: a chart shows the first rows of its table (the worst),
// and a table its first fifty and a sum of the rest. `results list --csv`
// has every record.
constexpr std::size_t kChartRows = 20;
// How many stations get a line of their own in the rates chart and in the test time chart.
constexpr std::size_t kChartSeries = 10;
// Has to stay at least as large as kChartRows: yieldNote returns early when the chart shows every
// row, and would then say nothing of a table that was cut shorter.
constexpr std::size_t kTableRows = 50;

// A period of the boards-per-period chart as its heading names it: "minute",
// "15 minutes", "hour", "6 hours", "day", "week", "3 weeks".
QString periodName(std::int64_t ms)
{
    constexpr std::int64_t minute = 60000;
    constexpr std::int64_t hour = 60 * minute;
    constexpr std::int64_t day = 24 * hour;
    constexpr std::int64_t week = 7 * day;
    const auto named = [ms](std::int64_t unit, const char *one) {
        return ms == unit ? QString::fromLatin1(one)
                          : QStringLiteral("%1 %2s").arg(ms / unit).arg(QLatin1String(one));
    };
    // The units are tried from the largest down, because a week also divides evenly into days and
    // hours. 14 days come out as "2 weeks", 10 days as "10 days" and 90 minutes as "90 minutes".
    // The period must be a whole number of minutes, since the last division drops any rest.
    if (ms % week == 0)
        return named(week, "week");
    if (ms % day == 0)
        return named(day, "day");
    if (ms % hour == 0)
        return named(hour, "hour");
    return named(minute, "minute");
}

// What a yield chart and its table leave out of a line's many stations
// or fixtures (what: "stations"); empty when they show every one.
QString yieldNote(std::size_t rows, const char *what)
{
    // Up to 20 rows need no note. With 30 stations it reads "The chart: the worst 20 of 30
    // stations."; with 60 it also says that the table shows the worst 50. "Worst" holds as long as
    // the rows come sorted that way, for neither yieldJson nor yieldTable sorts them.
    if (rows <= kChartRows)
        return {};
    QString note = QStringLiteral("The chart: the worst %1 of %2 %3")
                       .arg(kChartRows)
                       .arg(rows)
                       .arg(QLatin1String(what));
    if (rows > kTableRows)
        note += QStringLiteral("; the table: the worst %1, the rest summed").arg(kTableRows);
    return QStringLiteral("<p class=\"note\">%1.</p>").arg(note);
}

// A record's text with its control characters as escapes, not yet escaped
// for HTML: what the charts' labels show.
QString visible(const QString &text)
{
    // A tab, line feed or carriage return gets its usual short form, and the other control
    // characters two hex digits: an escape character shows as "\x1b". Left as they are, they would
    // vanish or turn into spaces in a table, and a reply that differs only by them would look the
    // same.
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\r')
            shown += QStringLiteral("\\r");
        else if (c == u'\n')
            shown += QStringLiteral("\\n");
        else if (c == u'\t')
            shown += QStringLiteral("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            shown += c;
    }
    return shown;
}

// A fixture as the page names it: its by-id name without the folder every
// one of them shares.
QString fixtureShown(const QString &fixture)
{
    static const QString byId = QStringLiteral("/dev/serial/by-id/");
    return fixture.startsWith(byId) ? fixture.mid(byId.size()) : fixture;
}

// Draws the table of stations or, with fixtures set, of fixtures, which adds a second name column.
// It counts records, not boards, unlike the table of the same name in MeasurementPage.cpp.
QString yieldTable(const std::vector<line::YieldRow> &rows, bool fixtures, const QString &id)
{
    QString html = QStringLiteral("<table id=\"%1\"><tr><th>station</th>").arg(id);
    if (fixtures)
        html += QStringLiteral("<th>fixture</th>");
    html += QStringLiteral("<th class=\"n\">records</th><th class=\"n\">passed</th>"
                           "<th class=\"n\">failed</th><th class=\"n\">stopped</th>"
                           "<th class=\"n\">yield</th></tr>");
    // Sums the rows the table will not show; with fifty rows or fewer the loop does not run and
    // rest is not used.
    line::YieldRow rest;
    for (std::size_t i = kTableRows; i < rows.size(); ++i) {
        rest.records += rows[i].records;
        rest.passed += rows[i].passed;
        rest.failed += rows[i].failed;
        rest.stopped += rows[i].stopped;
    }
    for (const line::YieldRow &row : rows) {
        // The distance from the first row is the row's index, so at the fifty-first row the summed
        // line is written and the loop ends. The yield there is worked out from the summed counts
        // and not averaged over the rows. The line's first cell spans both name columns when there
        // is a fixture column.
        if (&row - rows.data() == std::ptrdiff_t(kTableRows)) {
            html += QStringLiteral("<tr class=\"rest\"><td class=\"empty\"%1>and %2 more %3</td>"
                                   "<td class=\"n\">%4</td><td class=\"n\">%5</td><td "
                                   "class=\"n\">%6</td><td class=\"n\">%7</td><td class=\"n "
                                   "yield\">%8</td></tr>")
                        .arg(fixtures ? QStringLiteral(" colspan=\"2\"") : QString())
                        .arg(rows.size() - kTableRows)
                        .arg(fixtures ? QStringLiteral("fixtures") : QStringLiteral("stations"),
                             count(rest.records), count(rest.passed), count(rest.failed),
                             count(rest.stopped), percent(rest.yield()));
            break;
        }
        html += QStringLiteral("<tr><td class=\"text\">%1</td>").arg(htmlText(row.station));
        if (fixtures)
            html += QStringLiteral("<td class=\"text\">%1</td>")
                        .arg(htmlText(fixtureShown(row.fixture)));
        html += QStringLiteral("<td class=\"n\">%1</td><td class=\"n\">%2</td><td class=\"n\">%3"
                               "</td><td class=\"n\">%4</td><td class=\"n yield\">%5</td></tr>")
                    .arg(count(row.records), count(row.passed), count(row.failed),
                         count(row.stopped), percent(row.yield()));
    }
    return html + QStringLiteral("</table>");
}

// Gives the chart the first kChartRows rows, in the table's order, so bars and table lines match
// from the top. The names go through visible but not htmlText: they travel in the JSON block,
// which scriptJson escapes as a whole.
QJsonArray yieldJson(const std::vector<line::YieldRow> &rows, bool fixtures)
{
    QJsonArray array;
    for (const line::YieldRow &row : rows) {
        if (std::size_t(array.size()) == kChartRows)
            break;
        array.append(QJsonObject{
            {QStringLiteral("name"),
             visible(fixtures ? row.station + QStringLiteral(" / ") + fixtureShown(row.fixture)
                              : row.station)},
            {QStringLiteral("records"), qint64(row.records)},
            {QStringLiteral("passed"), qint64(row.passed)},
            {QStringLiteral("failed"), qint64(row.failed)},
            {QStringLiteral("stopped"), qint64(row.stopped)}});
    }
    return array;
}

// Puts value into the page as it stands, so it may hold only figures made by the program. The id
// lets a card be found on the page; kind, "good" or "bad", is added as a class for its colour, and
// an empty one leaves the card plain.
QString card(const char *id, const QString &value, const char *label, const char *kind = "")
{
    return QStringLiteral("<div class=\"card %1\"><span class=\"value\" id=\"%2\">%3</span>"
                          "<span class=\"label\">%4</span></div>")
        .arg(QLatin1String(kind), QLatin1String(id), value, QLatin1String(label));
}

QString totalsSection(const line::LineReport &report)
{
    const line::ReportTotals &totals = report.totals;
    QString html = QStringLiteral("<section id=\"totals\" class=\"cards\">");
    html += card("boards", count(totals.boards), "boards tested");
    html += card("passed", count(totals.passed), "passed", "good");
    // No failures leave the card plain instead of red, and the card for stopped boards below is
    // left out altogether when there are none.
    html += card("failed", count(totals.failed), "failed", totals.failed ? "bad" : "");
    if (totals.stopped)
        html += card("stopped", count(totals.stopped), "stopped");
    // The colour follows the exact share, not the rounded text: 0.8996 shows as "90.0 %" and is
    // still marked bad.
    html += card("first-pass-yield", percent(totals.firstPassYield()), "first-pass yield",
                 totals.firstPassYield() < 0.9 ? "bad" : "good");
    html += card("retested", count(totals.retested), "boards retested");
    html += card("records", count(totals.records), "records");
    html += QStringLiteral(
                "</section><p class=\"note\">A board is its board id; a record without "
                "one is a board of its own. First-pass yield: the boards whose first "
                "record passed. Passed, failed and stopped: by each board's last "
                "record; failed: %1. Yield of a station or fixture: its records that passed. "
                "Fixtures by their /dev/serial/by-id/ names.</p>")
                .arg(QString::fromStdString(line::resultWords(line::ResultCount::Failed)));
    return html;
}

// Writes the table of causes and appends the same causes to json for the chart. When no board
// failed json is left as the caller made it, an empty list.
QString causesSection(const line::LineReport &report, QJsonArray *json)
{
    QString html =
        QStringLiteral("<section id=\"causes\"><h2>Failures by step</h2>"
                       "<div class=\"chart\"><canvas id=\"cause-chart\"></canvas></div>");
    if (report.causes.empty())
        return html + QStringLiteral("<p class=\"empty\">No board failed.</p></section>");
    html += QStringLiteral("<table id=\"cause-table\"><tr><th class=\"n\">line</th><th>step</th>"
                           "<th>reason</th><th class=\"n\">failures</th><th class=\"n\">share</th>"
                           "<th class=\"n\">cumulative</th></tr>");
    std::int64_t running = 0;
    for (const line::FailureCause &cause : report.causes) {
        // Adds up the causes so far for the cumulative column. With 40 failures and causes of 20
        // and 10, the shares are 50.0 % and 25.0 %, and the cumulative column reads 50.0 % and
        // 75.0 %. That column rises as a Pareto curve should only if the causes come largest
        // first.
        running += cause.count;
        // Keeps the divisor at 1 or more, so a report with causes but a failure count of 0 does
        // not divide by zero.
        const double failures = double(std::max<std::int64_t>(report.failures, 1));
        html +=
            QStringLiteral("<tr><td class=\"n\">%1</td><td class=\"text\">%2</td>"
                           "<td class=\"text\">%3</td><td class=\"n\">%4</td>"
                           "<td class=\"n\">%5</td><td class=\"n\">%6</td></tr>")
                .arg(cause.line ? count(cause.line) : QStringLiteral("-"), htmlText(cause.step),
                     htmlText(cause.reason), count(cause.count),
                     percent(double(cause.count) / failures), percent(double(running) / failures));
        json->append(QJsonObject{{QStringLiteral("label"), visible(causeLabel(cause))},
                                 {QStringLiteral("reason"), visible(cause.reason)},
                                 {QStringLiteral("count"), qint64(cause.count)}});
    }
    // The causes listed may not cover every failure; what is missing gets a line of its own. In
    // the example of 40 failures with 30 listed it shows 10. The chart is not given this line, but
    // reportPage sends the total as "failures".
    if (running < report.failures)
        html += QStringLiteral("<tr><td></td><td colspan=\"2\" class=\"empty\">other causes</td>"
                               "<td class=\"n\">%1</td><td></td><td></td></tr>")
                    .arg(count(report.failures - running));
    return html + QStringLiteral("</table></section>");
}

// The stations a chart of one line each draws: every one, or the
// kChartSeries that ended the most boards.
std::vector<const line::RateSeries *> rateStations(const line::LineReport &report)
{
    // Pairs each station with its sum over all periods. The pointers lead into report.rates, here
    // and in the returned list, so the report has to outlive the result. The loop must take each
    // series by reference, as a copy's address would be dead after its pass.
    std::vector<std::pair<std::int64_t, const line::RateSeries *>> boards;
    for (const line::RateSeries &rate : report.rates) {
        std::int64_t ended = 0;
        for (const auto &[start, n] : rate.counts)
            ended += n;
        boards.emplace_back(ended, &rate);
    }
    // Up to ten stations keep the report's order. Beyond that they are sorted by boards ended,
    // most first; the stable sort leaves stations with equal sums in the order they had, so the
    // same report always draws the same ten.
    if (boards.size() > kChartSeries) {
        std::stable_sort(boards.begin(), boards.end(),
                         [](const auto &a, const auto &b) { return a.first > b.first; });
        boards.resize(kChartSeries);
    }
    std::vector<const line::RateSeries *> shown;
    for (const auto &[ended, rate] : boards)
        shown.push_back(rate);
    return shown;
}

// The boards each station ended in each period, from the records' first
// period to their last: at most kReportMostPeriods and two, whatever their
// times.
QJsonObject ratesJson(const line::LineReport &report)
{
    QJsonArray labels;
    QJsonArray series;
    const std::int64_t period = report.periodMs;
    // Turns times into period numbers since the epoch. With periods of 3600000 ms, a first board
    // ended at 7300000 and a last at 14500000 give the periods 2 to 4, so three labels. The report
    // must hold records and a period above zero; reportPage calls this only when there are
    // records.
    const std::int64_t first = report.totals.firstEndedMs / period;
    const std::int64_t last = report.totals.lastEndedMs / period;
    const QString format =
        period < 24 * 3600000 ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("yyyy-MM-dd");
    for (std::int64_t at = first; at <= last; ++at)
        labels.append(QDateTime::fromMSecsSinceEpoch(at * period).toString(format));
    for (const line::RateSeries *rate : rateStations(report)) {
        // Starts with a zero for every label, so a period in which a station ended no board is
        // drawn as 0 and each series is as long as the labels.
        std::vector<std::int64_t> values(std::size_t(last - first + 1));
        for (const auto &[start, boards] : rate->counts) {
            const std::int64_t at = start / period - first;
            // A count whose period lies outside the records' first and last is passed over;
            // without the test it would be written outside the list.
            if (at >= 0 && at < std::int64_t(values.size()))
                values[std::size_t(at)] = boards;
        }
        QJsonArray array;
        for (const std::int64_t value : values)
            array.append(qint64(value));
        series.append(QJsonObject{{QStringLiteral("station"), visible(rate->station)},
                                  {QStringLiteral("values"), array}});
    }
    return {{QStringLiteral("period"), periodName(period)},
            {QStringLiteral("labels"), labels},
            {QStringLiteral("series"), series}};
}

QString timesSection(const line::LineReport &report, QJsonObject *json)
{
    QJsonArray labels;
    for (int bin = 0; bin < line::kReportTimeBins; ++bin) {
        // A bin is labelled by its lower edge: with a start of 1000 ms and a width of 500 ms the
        // fourth bin reads "2.50 s". If the last bin also takes in all longer times, its label
        // gets a "≥" in front.
        const std::int64_t from = report.binFromMs + bin * report.binWidthMs;
        labels.append(report.lastBinOpen && bin == line::kReportTimeBins - 1
                          ? QStringLiteral("\u2265 ") + duration(from)
                          : duration(from));
    }
    // Every station by its name; of a line of more, the slowest by p95.
    std::vector<const line::TimeSpread *> spreads;
    // Pointers are sorted instead of the rows themselves, since the report is const and its own
    // order serves the other cases.
    for (const line::TimeSpread &spread : report.times)
        spreads.push_back(&spread);
    // Decided before the list is cut, because afterwards its size no longer tells whether there
    // were more. The note below takes the total from report.times for the same reason. It has
    // three forms: above 50 stations it names both cuts, from 11 to 50 just the chart's, and up to
    // 10 there is none.
    const bool slowest = spreads.size() > kTableRows;
    if (slowest) {
        std::stable_sort(spreads.begin(), spreads.end(),
                         [](const auto *a, const auto *b) { return a->p95Ms > b->p95Ms; });
        spreads.resize(kTableRows);
    }
    QJsonArray series;
    QString html =
        QStringLiteral(
            "<section id=\"times\"><h2>Test time, start to end</h2>%1<div class=\"split\">"
            "<div class=\"chart\"><canvas id=\"time-chart\"></canvas></div>"
            "<table id=\"time-table\"><tr><th>station</th><th class=\"n\">boards</th>"
            "<th class=\"n\">shortest</th><th class=\"n\">median</th><th class=\"n\">p95</th>"
            "<th class=\"n\">longest</th></tr>")
            .arg(slowest ? QStringLiteral("<p class=\"note\">The %1 slowest of %2 "
                                          "stations, by p95; the chart: the first %3."
                                          "</p>")
                               .arg(kTableRows)
                               .arg(report.times.size())
                               .arg(kChartSeries)
                 : spreads.size() > kChartSeries
                     ? QStringLiteral("<p class=\"note\">The chart: the "
                                      "first %1 stations of the table.</p>")
                           .arg(kChartSeries)
                     : QString());
    for (const line::TimeSpread *each : spreads) {
        const line::TimeSpread &spread = *each;
        html += QStringLiteral("<tr><td class=\"text\">%1</td><td class=\"n\">%2</td>"
                               "<td class=\"n\">%3</td><td class=\"n median\">%4</td>"
                               "<td class=\"n p95\">%5</td><td class=\"n\">%6</td></tr>")
                    .arg(htmlText(spread.station), count(spread.boards), duration(spread.minMs),
                         duration(spread.medianMs), duration(spread.p95Ms), duration(spread.maxMs));
        // Past the tenth station the chart takes no more, but the loop has to go on, as the table
        // still needs its rows. The chart's stations are thus the first ten of the table, slowest
        // first only where the table was sorted.
        if (std::size_t(series.size()) == kChartSeries)
            continue;
        QJsonArray counts;
        for (const std::int64_t boards : spread.bins)
            counts.append(qint64(boards));
        // The median and p95 go to the script as finished texts, in the same form as in the table.
        series.append(QJsonObject{{QStringLiteral("station"), visible(spread.station)},
                                  {QStringLiteral("median"), duration(spread.medianMs)},
                                  {QStringLiteral("p95"), duration(spread.p95Ms)},
                                  {QStringLiteral("counts"), counts}});
    }
    *json = {{QStringLiteral("labels"), labels}, {QStringLiteral("series"), series}};
    return html + QStringLiteral("</table></div></section>");
}

QString latestSection(const line::LineReport &report)
{
    QString html = QStringLiteral("<section id=\"latest\"><h2>Latest failures</h2>");
    if (report.latest.empty())
        return html + QStringLiteral("<p class=\"empty\">No board failed.</p></section>");
    html += QStringLiteral("<table id=\"latest-table\"><tr><th>ended</th><th>board id</th>"
                           "<th>station</th><th>fixture</th><th>result</th><th class=\"n\">line"
                           "</th><th>step</th><th>reason</th><th>reply</th></tr>");
    // Nine texts from a record go in with one arg call, so a "%1" inside a board's reply is shown
    // as it is and not replaced. A missing board id is marked by a styled "none", which sets it
    // apart from a board whose id is that word.
    for (const line::FailureRow &row : report.latest)
        html +=
            QStringLiteral("<tr><td class=\"time\">%1</td><td class=\"text board\">%2</td>"
                           "<td class=\"text\">%3</td><td class=\"text\">%4</td><td>%5</td>"
                           "<td class=\"n\">%6</td><td class=\"text\">%7</td><td class=\"text\">"
                           "%8</td><td class=\"reply\">%9</td></tr>")
                .arg(localTime(row.endedMs),
                     row.boardId.isEmpty() ? QStringLiteral("<span class=\"empty\">none</span>")
                                           : htmlText(row.boardId),
                     htmlText(row.station), htmlText(fixtureShown(row.fixture)),
                     htmlText(row.result), row.line ? count(row.line) : QStringLiteral("-"),
                     htmlText(row.step), htmlText(row.reason), htmlText(row.reply));
    return html + QStringLiteral("</table></section>");
}

// Writes the top of the page: how many records from where, their time span, the filters if there
// were some, and when the page was made.
QString headingHtml(const line::LineReport &report, const PageHeading &heading)
{
    const QDateTime made = QDateTime::fromMSecsSinceEpoch(heading.madeMs);
    QString html = QStringLiteral("<header><h1>The line's report</h1><p id=\"scope\">");
    // Without records there is no first or last end to name, so the sentence leaves the times out.
    if (report.totals.records == 0)
        html += QStringLiteral("No records from %1.").arg(htmlText(heading.source));
    else
        html += QStringLiteral("%1 from %2, ended %3 to %4.")
                    .arg(report.totals.records == 1
                             ? QStringLiteral("1 record")
                             : count(report.totals.records) + QStringLiteral(" records"),
                         htmlText(heading.source), localTime(report.totals.firstEndedMs),
                         localTime(report.totals.lastEndedMs));
    html += QStringLiteral("</p>");
    if (!heading.filters.isEmpty())
        html += QStringLiteral("<p id=\"filters\">Only %1.</p>")
                    .arg(htmlText(heading.filters.join(QStringLiteral(", "))));
    // The offset in whole minutes. The sign is written by itself and the rest from the absolute
    // value: -210 minutes become "-", 03 and 30. Taking the sign from the hours would lose it for
    // an offset of less than one hour, where the division gives 0.
    const int offset = made.offsetFromUtc() / 60;
    html +=
        QStringLiteral("<p>Made %1; times are local, UTC%2%3:%4.</p></header>")
            .arg(localTime(heading.madeMs), offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
            .arg(std::abs(offset) / 60, 2, 10, QChar(u'0'))
            .arg(std::abs(offset) % 60, 2, 10, QChar(u'0'));
    return html;
}

} // namespace

// The one way for a record's text into the page's markup, shared with MeasurementPage.cpp.
// toHtmlEscaped covers <, >, & and the double quote, and the single quote is added so the result
// also fits an attribute in either quotes. That replacement comes last; earlier, the & of its
// escape would be escaped again. Call it once per text for the same reason.
QString htmlText(const QString &text)
{
    return visible(text).toHtmlEscaped().replace(u'\'', QStringLiteral("&#39;"));
}

QByteArray scriptJson(const QByteArray &json)
{
    QByteArray safe = json;
    safe.replace('<', "\\u003c").replace('>', "\\u003e").replace('&', "\\u0026");
    return safe;
}

QByteArray chartLibrary(QString *error)
{
    // The installed library is tried first, then a copy beside the program. A place that cannot be
    // opened is passed over without an error of its own.
    const QStringList places{QString::fromLatin1(kChartJsPath),
                             QCoreApplication::applicationDirPath() +
                                 QStringLiteral("/chart.min.js")};
    for (const QString &place : places) {
        QFile file(place);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.readAll();
        // Inline, a "</script" in it would end its block early.
        if (text.toLower().contains("</script")) {
            *error = QStringLiteral("%1 cannot be inlined: it holds \"</script\"").arg(place);
            // Gives up at once and does not try the next place: error already names the file that
            // cannot be used, and going on would hide it.
            return {};
        }
        // An empty file counts as none, so the search goes on. That lets callers read an empty
        // result as failure, with the reason in error; on success error is not touched.
        if (!text.isEmpty())
            return text;
    }
    *error = QStringLiteral("no Chart.js at %1 (Debian's libjs-chart.js installs it: apt install "
                            "libjs-chart.js)")
                 .arg(places.join(QStringLiteral(" or ")));
    return {};
}

// Puts the whole page together: body and figures first, then the policy, then the document around
// them. chartJs is inlined as it is given, so it should come from chartLibrary, which turns down a
// text that would end its script block.
QByteArray reportPage(const line::LineReport &report, const PageHeading &heading,
                      const QByteArray &chartJs)
{
    QString body = headingHtml(report, heading);
    body += QStringLiteral("<p id=\"page-errors\" class=\"errors\" hidden></p>");
    QJsonObject figures;
    if (report.totals.records == 0) {
        // Nothing to count: no yield of 0 % in red, no empty charts.
        body += QStringLiteral("<section id=\"no-records\"><h2>No records</h2><p>Nothing to "
                               "count yet: %1. The page fills in once a station has tested "
                               "boards.</p></section>")
                    .arg(heading.filters.isEmpty()
                             ? QStringLiteral("not one board's record")
                             : QStringLiteral("no board's record matches the filters"));
        // The lists the line's charts read are still there but empty, so the script meets the same
        // shape with or without records.
        figures = {
            {QStringLiteral("stations"), QJsonArray()},
            {QStringLiteral("fixtures"), QJsonArray()},
            {QStringLiteral("failures"), 0},
            {QStringLiteral("causes"), QJsonArray()},
            {QStringLiteral("rates"), QJsonObject{{QStringLiteral("series"), QJsonArray()}}},
            {QStringLiteral("times"), QJsonObject{{QStringLiteral("series"), QJsonArray()}}}};
    } else {
        QJsonArray causes;
        QJsonObject times;
        // Worked out before the sections because the heading of the rates section needs the
        // period's name from it; the same object goes into the figures later.
        const QJsonObject rates = ratesJson(report);
        body += totalsSection(report);
        body += yieldsSection(report.measured);
        body += measurementsSection(report.measured, &figures);
        // Opens the grid that holds two sections side by side; the closing tag is at the end of
        // the rates section below. Moving one of the two without the other leaves the grid open or
        // closes it twice.
        body += QStringLiteral("<div class=\"grid\"><section id=\"stations\"><h2>Yield per "
                               "station, worst first</h2>%1<div class=\"chart\"><canvas "
                               "id=\"station-chart\"></canvas></div>%2</section>")
                    .arg(yieldNote(report.stations.size(), "stations"),
                         yieldTable(report.stations, false, QStringLiteral("station-table")));
        body += QStringLiteral("<section id=\"rates\"><h2 id=\"rates-heading\">Boards per %1, "
                               "per station</h2>%2<div class=\"chart\"><canvas "
                               "id=\"rate-chart\"></canvas></div></section></div>")
                    .arg(htmlText(rates.value(QStringLiteral("period")).toString()),
                         report.rates.size() > kChartSeries
                             ? QStringLiteral("<p class=\"note\">The %1 stations that ended the "
                                              "most boards, of %2.</p>")
                                   .arg(kChartSeries)
                                   .arg(report.rates.size())
                             : QString());
        body += QStringLiteral("<section id=\"fixtures\"><h2>Yield per fixture, worst first</h2>"
                               "%1<div class=\"split wide-table\"><div class=\"chart\"><canvas "
                               "id=\"fixture-chart\"></canvas></div>%2</div></section>")
                    .arg(yieldNote(report.fixtures.size(), "fixtures"),
                         yieldTable(report.fixtures, true, QStringLiteral("fixture-table")));
        body += causesSection(report, &causes);
        body += timesSection(report, &times);
        body += latestSection(report);
        body += searchSection(report.measured, &figures);
        body += failedRecordsSection(report.measured);
        // measurementsSection and searchSection have already put their entries into figures, and
        // the assignment that follows replaces the whole object. They are kept here and put back
        // after it; without this the histograms, run charts and search would have no data.
        const QJsonObject measured = figures;
        figures = {{QStringLiteral("stations"), yieldJson(report.stations, false)},
                   {QStringLiteral("fixtures"), yieldJson(report.fixtures, true)},
                   {QStringLiteral("failures"), qint64(report.failures)},
                   {QStringLiteral("causes"), causes},
                   {QStringLiteral("rates"), rates},
                   {QStringLiteral("times"), times}};
        for (auto it = measured.begin(); it != measured.end(); ++it)
            figures.insert(it.key(), it.value());
    }

    // Each file is read once and the same bytes are hashed for the policy and written to the page,
    // so the two cannot differ.
    const QByteArray errors = pageFile("errors.js");
    const QByteArray charts = pageFile("charts.js");
    const QByteArray measurements = pageFile("measurements.js");
    const QByteArray style = pageFile("page.css");
    // Only these scripts and this style run; nothing is fetched or sent.
    const QString policy =
        QStringLiteral("default-src 'none'; script-src %1 %2 %3 %4; style-src %5; img-src data:; "
                       "base-uri 'none'; form-action 'none'")
            .arg(cspHash(errors), cspHash(chartJs), cspHash(measurements), cspHash(charts),
                 cspHash(style));

    QByteArray page;
    // Room set aside to spare repeated growing while the page is appended; it is no limit.
    page.reserve(chartJs.size() + body.size() * 2 + 64 * 1024);
    page += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    // The policy stands ahead of the style and all scripts, because a policy given in a meta tag
    // applies only to what follows it.
    page += policy.toUtf8();
    page += "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<meta name=\"generator\" content=\"lumaport-cli results report\">\n"
            "<title>The line's report</title>\n<style>";
    page += style;
    page += "</style>\n</head>\n<body>\n<script>";
    // Goes in ahead of the body and the other scripts, so that it is already running when one of
    // them fails.
    page += errors;
    page += "</script>\n";
    page += body.toUtf8();
    // A block of this type is data and is not run, so the policy needs no hash for it. It has to
    // stand before the scripts that read it, since each inline script runs as soon as the browser
    // reaches it.
    page += "\n<script type=\"application/json\" id=\"report-data\">";
    page += scriptJson(QJsonDocument(figures).toJson(QJsonDocument::Compact));
    page += "</script>\n<script>";
    // The library comes before the two scripts that draw with it, for the same reason of order. A
    // further script added here also needs its hash in the policy above.
    page += chartJs;
    // The measurements' charts before the line's, whose end marks the page drawn.
    page += "</script>\n<script>";
    page += measurements;
    page += "</script>\n<script>";
    page += charts;
    page += "</script>\n</body></html>\n";
    return page;
}

} // namespace lumaport::report
