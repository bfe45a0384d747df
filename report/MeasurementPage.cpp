/*
 * Turns a MeasurementReport into four pieces of the report page: yields per board, capability per
 * measurement, the board search and the latest failed records whole. Each section function walks
 * the report's rows in the order they come and returns finished markup; nothing here sorts. The
 * measurements and search sections also fill the figures object the caller hands in, which the
 * page's script reads. Two indexes tie markup to script: a chart's place in "measurements" is the
 * number in its canvas ids, and a searched row's last entry is the number in a failed record's id.
 */
#include "MeasurementPage.h"

#include "ReportPage.h"

#include <QDateTime>
#include <QJsonArray>

#include <cmath>

namespace lumaport::report {

namespace {

// As the line's yields: the worst fifty rows of a table, the rest summed.
constexpr std::size_t kTableRows = 50;

// Formats in the time zone of the machine that makes the page and drops the milliseconds.
// ReportPage.cpp keeps its own localTime, percent, fixtureShown and kTableRows in its unnamed
// namespace, so a change of form here has to be made there too, or the sections of one page
// disagree.
QString localTime(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Takes a fraction, not a percentage: 0.9734 gives "97.3 %". The rounding to one decimal can reach
// a full hundred before the share does: 0.9996 gives "100.0 %".
QString percent(double share)
{
    return QString::number(100.0 * share, 'f', 1) + QStringLiteral(" %");
}

// A measured number: six significant digits, as a limit is written.
QString figure(double value)
{
    // Infinity is caught first because QString::number would write it as "inf"; a capability can
    // be infinite, and capabilityText sends such a one here. The sign is kept.
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("\u221e") : QStringLiteral("-\u221e");
    // The 'g' form drops trailing zeros and turns to an exponent for large or tiny numbers: 3.30
    // gives "3.3", 1234567 gives "1.23457e+06". Nothing it writes needs escaping for HTML.
    return QString::number(value, 'g', 6);
}

// Cuts the folder only from the front; a fixture named in another way comes back whole. The result
// is still the record's raw text, so whoever puts it into markup has to pass it through htmlText.
QString fixtureShown(const QString &fixture)
{
    static const QString byId = QStringLiteral("/dev/serial/by-id/");
    return fixture.startsWith(byId) ? fixture.mid(byId.size()) : fixture;
}

// The limits as a line engineer reads them: "3 to 3.6", "at most 50", "at
// least 10", "none"; the marginal band after them.
QString limitsText(const line::MeasurementLimits &l)
{
    // Each of the four limits may be missing on its own, so the two halves of the text are chosen
    // separately. A limit of 0 counts as present, since the tests ask whether the optional holds a
    // value, not what the value is.
    QString text;
    if (l.low && l.high)
        text = figure(*l.low) + QStringLiteral(" to ") + figure(*l.high);
    else if (l.high)
        text = QStringLiteral("at most ") + figure(*l.high);
    else if (l.low)
        text = QStringLiteral("at least ") + figure(*l.low);
    else
        text = QStringLiteral("none");
    // With limits 3 and 3.6 and a marginal band of 3.1 to 3.5 the whole text is "3 to 3.6
    // (marginal outside 3.1 to 3.5)". With one marginal limit only that side is named, and with
    // none nothing is added.
    if (l.marginalLow && l.marginalHigh)
        text += QStringLiteral(" (marginal outside %1 to %2)")
                    .arg(figure(*l.marginalLow), figure(*l.marginalHigh));
    else if (l.marginalHigh)
        text += QStringLiteral(" (marginal above %1)").arg(figure(*l.marginalHigh));
    else if (l.marginalLow)
        text += QStringLiteral(" (marginal below %1)").arg(figure(*l.marginalLow));
    // The text is made of fixed words and numbers alone, which is why measurementsSection puts it
    // into its table without htmlText.
    return text;
}

// A missing limit goes to the script as null, so that it stays apart from a limit of 0.
QJsonValue optionalJson(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Draws one of the three yield tables of yieldsSection. The rows must come worst first, because
// the cut at kTableRows keeps the front of the list. names has to return one text for each entry
// of columns, or the figures slip under the wrong headings. The headings and what go in as they
// are, so they must be fixed texts of the program; the names are escaped here.
QString yieldTable(const std::vector<line::BoardYield> &rows, const QString &id,
                   const QStringList &columns, const char *what,
                   const std::function<QStringList(const line::BoardYield &)> &names)
{
    QString html = QStringLiteral("<table id=\"%1\"><tr>").arg(id);
    for (const QString &column : columns)
        html += QStringLiteral("<th>%1</th>").arg(column);
    html += QStringLiteral("<th class=\"n\">boards</th><th class=\"n\">passed first time</th>"
                           "<th class=\"n\">first-pass yield</th><th class=\"n\">passed in the "
                           "end</th><th class=\"n\">final yield</th><th class=\"n\">retested</th>"
                           "</tr>");
    // The six figures' cells are made in one place for the single rows and for the summed row, so
    // both keep the order of the headings above. Someone who adds a column changes the heading and
    // this.
    const auto cells = [](const line::BoardYield &row) {
        return QStringLiteral("<td class=\"n\">%1</td><td class=\"n\">%2</td><td class=\"n "
                              "yield\">%3</td><td class=\"n\">%4</td><td class=\"n\">%5</td>"
                              "<td class=\"n\">%6</td>")
            .arg(row.boards)
            .arg(row.firstPassed)
            .arg(percent(row.firstPassYield()))
            .arg(row.finalPassed)
            .arg(percent(row.finalYield()))
            .arg(row.retested);
    };
    for (std::size_t i = 0; i < rows.size() && i < kTableRows; ++i) {
        html += QStringLiteral("<tr>");
        for (const QString &name : names(rows[i]))
            html += QStringLiteral("<td class=\"text\">%1</td>").arg(htmlText(name));
        html += cells(rows[i]) + QStringLiteral("</tr>");
    }
    // The rows past the fiftieth become one line of sums: of 53 rows, fifty are drawn and the last
    // says "and 3 more". With exactly fifty there is no such line.
    if (rows.size() > kTableRows) {
        // Only the counts are added up. The yields of the summed row are asked of rest itself in
        // cells, so they weigh each row by its boards; an average of the rows' own percentages
        // would let a station with two boards count as much as one with two thousand.
        line::BoardYield rest;
        for (std::size_t i = kTableRows; i < rows.size(); ++i) {
            rest.boards += rows[i].boards;
            rest.firstPassed += rows[i].firstPassed;
            rest.finalPassed += rows[i].finalPassed;
            rest.retested += rows[i].retested;
        }
        // The text spans the name columns, one for stations and two for fixtures and sequences, so
        // that the six cells after it stand under their headings.
        html += QStringLiteral("<tr class=\"rest\"><td class=\"empty\" colspan=\"%1\">and %2 "
                               "more %3</td>%4</tr>")
                    .arg(columns.size())
                    .arg(rows.size() - kTableRows)
                    .arg(QLatin1String(what), cells(rest));
    }
    return html + QStringLiteral("</table>");
}

// A step's measurement as the record view shows it.
QString measurementLine(const QJsonObject &m)
{
    const QJsonValue value = m.value(QStringLiteral("value"));
    // A number is shown in six digits and a string as it was recorded. Whatever else stands there,
    // null or no value at all, shows as "none".
    const QString shown = value.isDouble()   ? figure(value.toDouble())
                          : value.isString() ? value.toString()
                                             : QStringLiteral("none");
    QStringList validators;
    // Each validator becomes its kind, a space and its limit, and the list is joined with commas
    // below. A limit that is a list has its entries joined too, without going through figure: 3
    // and 3.6 give "3, 3.6" after the kind.
    for (const QJsonValue v : m.value(QStringLiteral("validators")).toArray()) {
        const QJsonObject validator = v.toObject();
        const QJsonValue limit = validator.value(QStringLiteral("value"));
        QString text = validator.value(QStringLiteral("kind")).toString() + u' ';
        if (limit.isDouble())
            text += figure(limit.toDouble());
        else if (limit.isArray())
            text += limit.toVariant().toStringList().join(QStringLiteral(", "));
        else
            text += limit.toString();
        // Tested by presence and not by value, so a tolerance of 0 is still written out. A limit
        // of 5 with a tolerance of 0.1 ends as "5 ± 0.1".
        if (validator.contains(QStringLiteral("tolerance")))
            text += QStringLiteral(" \u00b1 ") +
                    figure(validator.value(QStringLiteral("tolerance")).toDouble());
        validators << text;
    }
    // A failure outranks the marginal mark: a measurement that carries both is coloured and worded
    // as failed, here and in the outcome column.
    const bool failed = m.value(QStringLiteral("outcome")).toString() == QLatin1String("fail");
    const bool marginal = m.value(QStringLiteral("marginal")).toBool();
    // All eight texts go in with one arg call, which fills the places in a single pass. In a chain
    // of calls a name or reason holding "%5" would itself be taken for a place and filled by the
    // next call. The attempt is turned into text beforehand because this form of arg takes only
    // strings.
    return QStringLiteral("<tr class=\"%1\"><td class=\"text\">%2</td><td class=\"n\">%3</td>"
                          "<td class=\"text\">%4</td><td class=\"text\">%5</td><td class=\"n\">"
                          "%6</td><td>%7</td><td class=\"text\">%8</td></tr>")
        .arg(failed     ? QStringLiteral("failing")
             : marginal ? QStringLiteral("marginal")
                        : QString(),
             htmlText(m.value(QStringLiteral("name")).toString()), htmlText(shown),
             htmlText(m.value(QStringLiteral("units")).toString()),
             htmlText(validators.join(QStringLiteral(", "))),
             QString::number(m.value(QStringLiteral("attempt")).toInt(1)),
             failed     ? QStringLiteral("failed")
             : marginal ? QStringLiteral("marginal")
                        : QStringLiteral("passed"),
             htmlText(m.value(QStringLiteral("reason")).toString()));
}

// Draws the pictures of one step, each as a figure that has its caption whether or not the picture
// itself is there. stepHtml calls it only for a list with something in it.
QString picturesHtml(const QJsonArray &pictures)
{
    QString html = QStringLiteral("<div class=\"pictures\">");
    for (const QJsonValue p : pictures) {
        const QJsonObject picture = p.toObject();
        const QString src = picture.value(QStringLiteral("src")).toString();
        const QString file = picture.value(QStringLiteral("file")).toString();
        const QString kind = picture.value(QStringLiteral("kind")).toString();
        html += QStringLiteral("<figure class=\"picture\">");
        // Only a data: URI the report made itself; the page's policy allows
        // no other picture.
        if (src.startsWith(QStringLiteral("data:image/png;base64,")))
            html += QStringLiteral("<img src=\"%1\" alt=\"%2\">").arg(src, htmlText(kind));
        else
            html +=
                QStringLiteral("<p class=\"empty\">not embedded: %1</p>")
                    .arg(htmlText(picture.contains(QStringLiteral("missing"))
                                      ? picture.value(QStringLiteral("missing")).toString()
                                      : QStringLiteral("it lies beside the station's journal "
                                                       "(a report from the journal embeds it)")));
        // The caption stands outside the choice above, so a picture that could not be embedded
        // still tells its kind and file name, by which it can be found.
        html += QStringLiteral("<figcaption>%1: %2</figcaption></figure>")
                    .arg(htmlText(kind), htmlText(file));
    }
    return html + QStringLiteral("</div>");
}

// Makes one or two table rows for a step: the step's own six cells and, if there is more to tell,
// a second row below it with earlier attempts, measurements and pictures. failedLine is the line
// at which the record failed; the step on that line is coloured.
QString stepHtml(const QJsonObject &step, int failedLine)
{
    const int line = step.value(QStringLiteral("line")).toInt();
    // A step without an attempt number counts as its first attempt, and the number is shown only
    // from the second on. The class and the line number are filled in first and the record's texts
    // all together after them, so a "%" in a reply is never read as a place to fill.
    const int attempt = step.value(QStringLiteral("attempt")).toInt(1);
    QString html =
        QStringLiteral("<tr class=\"%1\"><td class=\"n\">%2</td><td class=\"text\">%3</td>"
                       "<td>%4</td><td class=\"n\">%5</td><td class=\"text\">%6</td>"
                       "<td class=\"reply\">%7</td></tr>")
            .arg(line == failedLine ? QStringLiteral("failing") : QString())
            .arg(line)
            .arg(htmlText(step.value(QStringLiteral("step")).toString()),
                 htmlText(step.value(QStringLiteral("outcome")).toString()) +
                     (attempt > 1 ? QStringLiteral(" (attempt %1)").arg(attempt) : QString()),
                 QString::number(step.value(QStringLiteral("ms")).toInteger()) +
                     QStringLiteral(" ms"),
                 htmlText(step.value(QStringLiteral("reason")).toString()),
                 htmlText(step.value(QStringLiteral("reply")).toString()) +
                     (step.value(QStringLiteral("replyCut")).toBool() ? QStringLiteral(" \u2026")
                                                                      : QString()));
    // Collects the second row's content. Every piece is finished markup with its texts already
    // escaped, so it is inserted below as it stands; escaping it again would show the tags.
    QString more;
    for (const QJsonValue e : step.value(QStringLiteral("earlier")).toArray()) {
        const QJsonObject earlier = e.toObject();
        more += QStringLiteral("<p class=\"earlier\">attempt %1: %2, %3 ms, %4; reply <span "
                               "class=\"reply\">%5</span></p>")
                    .arg(earlier.value(QStringLiteral("attempt")).toInt())
                    .arg(htmlText(earlier.value(QStringLiteral("outcome")).toString()))
                    .arg(earlier.value(QStringLiteral("ms")).toInteger())
                    .arg(htmlText(earlier.value(QStringLiteral("reason")).toString()),
                         htmlText(earlier.value(QStringLiteral("reply")).toString()));
    }
    // The seven headings written here and the seven cells measurementLine returns have to stay in
    // the same order.
    const QJsonArray measurements = step.value(QStringLiteral("measurements")).toArray();
    if (!measurements.isEmpty()) {
        more += QStringLiteral("<table class=\"measured\"><tr><th>measurement</th><th "
                               "class=\"n\">value</th><th>units</th><th>limits</th><th "
                               "class=\"n\">attempt</th><th>outcome</th><th>reason</th></tr>");
        for (const QJsonValue m : measurements)
            more += measurementLine(m.toObject());
        more += QStringLiteral("</table>");
    }
    const QJsonArray pictures = step.value(QStringLiteral("pictures")).toArray();
    if (!pictures.isEmpty())
        more += picturesHtml(pictures);
    // One empty cell under the line number and one across five columns make up the six columns of
    // the steps table that failedRecordsSection opens. A column added there needs the span changed
    // here.
    if (!more.isEmpty())
        html +=
            QStringLiteral("<tr class=\"more\"><td></td><td colspan=\"5\">%1</td></tr>").arg(more);
    return html;
}

} // namespace

// The order of the tests decides what a reader is told. Without either limit the answer is "-",
// however few the values; too few values are named next; only then does a missing capability give
// "-" again, as for Cp with a single limit.
QString capabilityText(const line::MeasurementRow &row, const std::optional<double> &value)
{
    if (!row.limits.low && !row.limits.high)
        return QStringLiteral("-");
    if (row.values < line::kCapabilityLeastValues)
        return QStringLiteral("too few values");
    if (!value)
        return QStringLiteral("-");
    // An infinite capability is left to figure for its sign; a finite one gets two decimals, so
    // 1.4 shows as "1.40".
    return std::isinf(*value) ? figure(*value) : QString::number(*value, 'f', 2);
}

// Judges the exact value while capabilityText shows a rounded one, so the two can seem to differ
// at an edge: 0.996 shows as "1.00" and is "cap-poor", 1.0 and 1.33 are both "cap-fair". No value
// gives an empty class and so no colour. Positive infinity falls through to "cap-good".
QString capabilityClass(const std::optional<double> &value)
{
    if (!value)
        return {};
    if (*value < 1.0)
        return QStringLiteral("cap-poor");
    if (*value <= 1.33)
        return QStringLiteral("cap-fair");
    return QStringLiteral("cap-good");
}

// The same two fields of BoardYield, first and second, carry other things in each of the three
// lists: a station alone, a station and a fixture, a sequence and its SHA-256. The small functions
// handed to yieldTable say how each list is read.
QString yieldsSection(const line::MeasurementReport &report)
{
    QString html = QStringLiteral(
        "<section id=\"board-yields\"><h2>Boards first time and in the end</h2><p "
        "class=\"note\">A board is its board id within the group: its first record there "
        "(the earliest start) decides whether it passed first time, its last whether it passed "
        "in the end; a board tested again is a retest. A record without a board id is a board "
        "of its own, never retested. Worst first-pass yield first.</p>");
    html +=
        QStringLiteral("<h3>Per station</h3>") +
        yieldTable(report.stations, QStringLiteral("yield-stations"), {QStringLiteral("station")},
                   "stations", [](const line::BoardYield &r) { return QStringList{r.first}; });
    html += QStringLiteral("<h3>Per fixture</h3>") +
            yieldTable(report.fixtures, QStringLiteral("yield-fixtures"),
                       {QStringLiteral("station"), QStringLiteral("fixture")}, "fixtures",
                       [](const line::BoardYield &r) {
                           return QStringList{r.first, fixtureShown(r.second)};
                       });
    html += QStringLiteral("<h3>Per sequence version</h3>") +
            yieldTable(report.sequences, QStringLiteral("yield-sequences"),
                       {QStringLiteral("sequence"), QStringLiteral("SHA-256")}, "versions",
                       [](const line::BoardYield &r) {
                           // Twelve digits of the hash, as failedRecordsSection shows them too, so
                           // that a row here can be matched by eye with a failed record.
                           return QStringList{r.first, r.second.left(12)};
                       });
    return html + QStringLiteral("</section>");
}

// Builds the table and the chart panels in one walk over the rows. The table takes every row; a
// panel and an entry in the figures are made just for rows that have bins.
QString measurementsSection(const line::MeasurementReport &report, QJsonObject *figures)
{
    QString html =
        QStringLiteral("<section id=\"measurements\"><h2>Measurements, least capable first</h2>");
    QJsonArray charts;
    if (report.measurements.empty()) {
        // The empty list is still put in, so that the script finds "measurements" as an array when
        // nothing was measured.
        figures->insert(QStringLiteral("measurements"), charts);
        return html + QStringLiteral("<p class=\"empty\" id=\"unmeasured\">%1.</p></section>")
                          .arg(report.unmeasured.isEmpty()
                                   ? QStringLiteral("No record measured a number")
                                   : QStringLiteral("Not counted: ") + htmlText(report.unmeasured));
    }
    html += QStringLiteral(
                "<p class=\"note\">A measurement is its name, units and limits: one whose limits "
                "changed has a row for each. Every attempt's value counts. Standard deviation: "
                "the sample's. Cp = (upper - lower) / 6 s, with two limits; Cpk = the nearer "
                "limit's distance from the mean / 3 s; from %1 values on. Red below 1.0, amber "
                "1.0 to 1.33, green above.%2</p>")
                .arg(line::kCapabilityLeastValues)
                .arg(report.moreMeasurements
                         ? QStringLiteral(" The %1 least capable; %2 more are left out.")
                               .arg(report.measurements.size())
                               .arg(report.moreMeasurements)
                         : QString());
    html += QStringLiteral(
        "<table id=\"measurement-table\"><tr><th>measurement</th><th>units</th><th>limits</th>"
        "<th class=\"n\">count</th><th class=\"n\">failures</th><th class=\"n\">marginal</th>"
        "<th class=\"n\">mean</th><th class=\"n\">std dev</th><th class=\"n\">min</th>"
        "<th class=\"n\">max</th><th class=\"n\">Cp</th><th class=\"n\">Cpk</th></tr>");
    // The panels are gathered apart because the table is still open while the loop runs; they
    // follow once it is closed.
    QString panels;
    for (const line::MeasurementRow &row : report.measurements) {
        // Without a single value the mean, spread and extremes mean nothing, so they show as "-"
        // and not as a 0 that could be taken for a measured one.
        const bool valued = row.values > 0;
        html += QStringLiteral(
                    "<tr><td class=\"text\">%1</td><td class=\"text\">%2</td><td class=\"text\">"
                    "%3</td><td class=\"n\">%4</td><td class=\"n\">%5</td><td class=\"n\">%6</td>"
                    "<td class=\"n\">%7</td><td class=\"n\">%8</td><td class=\"n\">%9</td>")
                    .arg(htmlText(row.name), htmlText(row.units), limitsText(row.limits))
                    .arg(row.count)
                    .arg(row.failures)
                    .arg(row.marginals)
                    .arg(valued ? figure(row.mean) : QStringLiteral("-"),
                         valued ? figure(row.sd) : QStringLiteral("-"),
                         valued ? figure(row.min) : QStringLiteral("-"));
        html += QStringLiteral("<td class=\"n\">%1</td><td class=\"n %2\">%3</td>"
                               "<td class=\"n cpk %4\">%5</td></tr>")
                    .arg(valued ? figure(row.max) : QStringLiteral("-"), capabilityClass(row.cp),
                         capabilityText(row, row.cp), capabilityClass(row.cpk),
                         capabilityText(row, row.cpk));
        // A row without bins ends here, after its table row is written and before a chart number
        // is taken.
        if (row.bins.empty())
            continue;
        // The number of the chart is the place its entry will have in the JSON array, which is
        // appended at the end of this pass. If the second of three rows has no bins, the first
        // gets histogram-0 and run-0 and the third histogram-1 and run-1. A way out of the loop
        // between here and the append would leave canvases without their data.
        const int k = int(charts.size());
        panels += QStringLiteral(
                      "<div class=\"measurement\"><h3>%1%2 <span class=\"cpk %3\">Cpk %4</span>"
                      "</h3><div class=\"split\"><div class=\"chart\"><canvas "
                      "id=\"histogram-%5\"></canvas></div><div class=\"chart\"><canvas "
                      "id=\"run-%5\"></canvas></div></div></div>")
                      .arg(htmlText(row.name),
                           row.units.isEmpty() ? QString()
                                               : QStringLiteral(" (") + htmlText(row.units) + u')',
                           capabilityClass(row.cpk), capabilityText(row, row.cpk))
                      .arg(k);
        QJsonArray bins;
        for (const std::int64_t n : row.bins)
            bins.append(qint64(n));
        QJsonArray runs;
        for (const line::RunSeries &series : row.runs) {
            // A point is a list by position: period number, mean, least, greatest, count of
            // values. The period is sent as a whole number of periods since the epoch, so with
            // periods of 3600000 ms a point at 7200000 ms goes out as 2. The division needs
            // report.periodMs above zero.
            QJsonArray points;
            for (const line::RunPoint &p : series.points)
                points.append(QJsonArray{qint64(p.periodMs / report.periodMs), p.mean, p.min, p.max,
                                         qint64(p.values)});
            runs.append(QJsonObject{{QStringLiteral("station"), series.station},
                                    {QStringLiteral("points"), points}});
        }
        // Name and units go in raw, unlike in the panel above: the whole figures block is escaped
        // once by scriptJson when the page is put together, and the script would show HTML escapes
        // as they stand.
        charts.append(
            QJsonObject{{QStringLiteral("name"), row.name},
                        {QStringLiteral("units"), row.units},
                        {QStringLiteral("low"), optionalJson(row.limits.low)},
                        {QStringLiteral("high"), optionalJson(row.limits.high)},
                        {QStringLiteral("marginalLow"), optionalJson(row.limits.marginalLow)},
                        {QStringLiteral("marginalHigh"), optionalJson(row.limits.marginalHigh)},
                        {QStringLiteral("mean"), row.mean},
                        {QStringLiteral("from"), row.binFrom},
                        {QStringLiteral("width"), row.binWidth},
                        {QStringLiteral("bins"), bins},
                        {QStringLiteral("runs"), runs}});
    }
    html += QStringLiteral("</table>");
    figures->insert(QStringLiteral("measurements"), charts);
    // The length of a period, by which the script can turn the points' period numbers back into
    // times.
    figures->insert(QStringLiteral("runPeriodMs"), qint64(report.periodMs));
    if (!panels.isEmpty())
        html += QStringLiteral("<p class=\"note\">Each histogram against its limits (red) and "
                               "marginal band (amber); each run chart the mean per period of "
                               "the %1 stations with the most values, with the limits. The "
                               "first %2 measurements of the table that have values.</p>")
                    .arg(line::kReportRunStations)
                    .arg(line::kReportMeasurementCharts) +
                panels;
    return html + QStringLiteral("</section>");
}

QString searchSection(const line::MeasurementReport &report, QJsonObject *figures)
{
    QJsonArray searched;
    for (const line::SearchRow &row : report.searched) {
        // The place of the same record among the failed ones, or -1 if it is not there.
        // failedRecordsSection numbers its "record-" ids by the same list, so both must go through
        // report.failed in the same order.
        int whole = -1;
        for (std::size_t i = 0; i < report.failed.size(); ++i)
            if (report.failed[i].id == row.id)
                whole = int(i);
        // Texts for textContent: the script never makes markup of them.
        searched.append(QJsonArray{localTime(row.endedMs), row.boardId, row.station,
                                   fixtureShown(row.fixture), row.result, whole});
    }
    // Each row is a list in the order of the search table's six headings. The table itself is
    // returned with its headings alone; its rows come from this list.
    figures->insert(QStringLiteral("searched"), searched);
    return QStringLiteral(
               "<section id=\"search\"><h2>Find a board</h2><p class=\"note\">By its board id, "
               "or part of it, among the newest %1 records of the page (<code>results report "
               "--board "
               "ID</code> makes a page of one board's records). A failed board's record opens "
               "whole below.</p><p><input id=\"board-search\" type=\"search\" "
               "placeholder=\"board id\" autocomplete=\"off\"> <span id=\"search-count\"></span>"
               "</p><table id=\"search-table\"><tr><th>ended</th><th>board id</th><th>station"
               "</th><th>fixture</th><th>result</th><th>record</th></tr></table></section>")
        .arg(line::kReportSearchRecords);
}

QString failedRecordsSection(const line::MeasurementReport &report)
{
    QString html =
        QStringLiteral("<section id=\"failed-records\"><h2>The latest failed boards, whole</h2>");
    if (report.failed.empty())
        return html + QStringLiteral("<p class=\"empty\">No board failed.</p></section>");
    html += QStringLiteral("<p class=\"note\">Every step with its reply, every measurement with "
                           "its limits, and the pictures a picture check kept.</p>");
    // The index becomes part of the ids "record-" and "steps-", the first of which is what the
    // search refers to. Skipping or reordering records here without doing so in searchSection
    // would open the wrong board.
    for (std::size_t i = 0; i < report.failed.size(); ++i) {
        const line::FullRecord &r = report.failed[i];
        html +=
            QStringLiteral("<details class=\"record\" id=\"record-%1\"><summary>%2 "
                           "<span class=\"board\">%3</span> %4 / %5: %6%7</summary>")
                .arg(i)
                .arg(localTime(r.endedMs),
                     r.boardId.isEmpty() ? QStringLiteral("(no board id)") : htmlText(r.boardId),
                     htmlText(r.station), htmlText(fixtureShown(r.fixture)), htmlText(r.result),
                     r.failedLine
                         ? QStringLiteral(", line %1: %2").arg(r.failedLine).arg(htmlText(r.reason))
                         : QStringLiteral(": ") + htmlText(r.reason));
        html += QStringLiteral("<p class=\"fields\">record %1; sequence %2 (%3); version %4%5; "
                               "started %6, took %7 ms; exit status %8</p>")
                    .arg(htmlText(r.id), htmlText(r.sequence), htmlText(r.sequenceSha256.left(12)),
                         htmlText(r.version),
                         r.operatorName.isEmpty()
                             ? QString()
                             : QStringLiteral("; operator ") + htmlText(r.operatorName),
                         localTime(r.startedMs))
                    .arg(r.endedMs - r.startedMs)
                    .arg(r.exitStatus);
        html += QStringLiteral("<table class=\"steps\" id=\"steps-%1\"><tr><th class=\"n\">line"
                               "</th><th>step</th><th>outcome</th><th class=\"n\">time</th><th>"
                               "reason</th><th>reply</th></tr>")
                    .arg(i);
        // The steps keep the order of the record, and r.failedLine lets stepHtml colour the one
        // the board failed on.
        for (const QJsonValue step : r.steps)
            html += stepHtml(step.toObject(), r.failedLine);
        html += QStringLiteral("</table></details>");
    }
    return html + QStringLiteral("</section>");
}

} // namespace lumaport::report
