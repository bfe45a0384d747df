// The report's measurements and boards: what the records' measurements say
// of the process (each measurement's count, failures, marginal passes, mean,
// standard deviation and range against its limits, its process capability
// Cp and Cpk, a histogram and the value over time per station), the yields
// first time and in the end per station, fixture and sequence version, the
// latest failed boards' records whole, and the newest records for a search
// by board id. Counted by the engine that holds the records, as the line's
// report is (LineReport.h): only aggregates' rows come back, never every
// value.
//
// A measurement is its name, units and validators as recorded: one whose
// limits changed over the span is a row for each set of limits, since a
// capability means something only against one set. Every value of every
// attempt counts; a measurement with no numeric comparison (a text's) is
// left out.
#pragma once

#include "line/RecordQuery.h"
#include "line/ReportSource.h"

#include <QJsonArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace lumaport::line {

// The fewest values a capability is worked out from.
inline constexpr int kCapabilityLeastValues = 30;
// The measurements counted whole (the rest are summed), and those of them
// that get their charts (the worst first).
inline constexpr int kReportMeasurements = 50;
inline constexpr int kReportMeasurementCharts = 10;
// The most bins a measurement's histogram has.
inline constexpr int kReportHistogramBins = 40;
// The stations a measurement's run chart draws, those with the most values.
inline constexpr int kReportRunStations = 5;
// The latest failed records the page shows whole.
inline constexpr int kReportLatestFailuresWhole = 20;
// The newest records the page searches by board id.
inline constexpr int kReportSearchRecords = 1000;
// The most of one picture, and of every picture, that a page embeds.
inline constexpr qint64 kReportPictureBytes = 1024 * 1024;
inline constexpr qint64 kReportPicturesBytes = 6 * 1024 * 1024;

// A measurement's limits, read from its validators: --min or --above below,
// --max or --below above, --equals with its tolerance on both sides; the
// marginal band inside them.
struct MeasurementLimits
{
    std::optional<double> low;
    std::optional<double> high;
    std::optional<double> marginalLow;
    std::optional<double> marginalHigh;
};

// The limits that validators (a record's JSON array, as text) set.
MeasurementLimits limitsOf(const QString &validatorsJson);

// One period of a station's run chart: its values' count, mean and range.
struct RunPoint
{
    std::int64_t periodMs = 0; // the period's start, UTC
    std::int64_t values = 0;
    double mean = 0;
    double min = 0;
    double max = 0;
};

struct RunSeries
{
    QString station;
    std::int64_t values = 0;
    std::vector<RunPoint> points; // oldest first
};

struct MeasurementRow
{
    QString name;
    QString units;
    QString comparison; // GELE, LE, LOG ...
    QString validators; // as recorded, JSON text
    MeasurementLimits limits;
    std::int64_t count = 0;  // measurements taken
    std::int64_t values = 0; // of them with a number
    std::int64_t failures = 0;
    std::int64_t marginals = 0; // passed, outside the marginal band
    double mean = 0;
    double sd = 0; // the sample's (n - 1)
    double min = 0;
    double max = 0;
    // With at least kCapabilityLeastValues values: Cp against two limits,
    // Cpk against one or two. A deviation of 0 makes them infinite.
    std::optional<double> cp;
    std::optional<double> cpk;
    // The stations that measured it, and how many values each.
    std::vector<std::pair<QString, std::int64_t>> stations;
    // The histogram (the charted rows only): bin i holds [binFrom + i *
    // binWidth, + binWidth), the last its upper end too.
    double binFrom = 0;
    double binWidth = 0;
    std::vector<std::int64_t> bins;
    std::vector<RunSeries> runs; // the charted rows only
};

// A group's boards: a board is its board id within the group (a record
// without one a board of its own); its first record there (the earliest
// start) decides whether it passed first time, its last whether in the end.
struct BoardYield
{
    QString first;  // the station, or the sequence's name
    QString second; // the fixture, or the sequence's SHA-256
    std::int64_t boards = 0;
    std::int64_t firstPassed = 0;
    std::int64_t finalPassed = 0;
    std::int64_t retested = 0;
    double firstPassYield() const { return boards ? double(firstPassed) / double(boards) : 0; }
    double finalYield() const { return boards ? double(finalPassed) / double(boards) : 0; }
};

// A record as the search finds it.
struct SearchRow
{
    QString id;
    std::int64_t endedMs = 0;
    QString boardId;
    QString station;
    QString fixture;
    QString result;
};

// A failed record whole: its fields, and its steps as the record's JSON
// has them (each step's reply, measurements with their validators, and
// pictures). Each picture gains "src", a data: URI, when embedPictures()
// could read it beside the journal and its SHA-256 matched, or "missing",
// why not.
struct FullRecord
{
    QString id;
    std::int64_t startedMs = 0;
    std::int64_t endedMs = 0;
    QString boardId;
    QString station;
    QString fixture;
    QString sequence;
    QString sequenceSha256;
    QString version;
    QString operatorName;
    QString result;
    int exitStatus = 0;
    int failedLine = 0;
    QString failedStep;
    QString reason;
    QJsonArray steps;
};

struct MeasurementReport
{
    // Why the measurements could not be counted (a database of the first
    // schema, a role that may not read them); empty when they were.
    QString unmeasured;
    std::int64_t periodMs = 3600000;          // the run charts' period
    std::vector<MeasurementRow> measurements; // worst first, at most kReportMeasurements
    std::int64_t moreMeasurements = 0;        // left out
    std::vector<BoardYield> stations;         // worst first-pass yield first
    std::vector<BoardYield> fixtures;
    std::vector<BoardYield> sequences;
    std::vector<FullRecord> failed;  // the latest failures, newest first
    std::vector<SearchRow> searched; // the newest records, newest first
};

// Counts the measurements and boards from source over the records query
// keeps, the run charts in periods of periodMs. firstEndedMs: the oldest
// end of what the query keeps, which stands for query.last. Returns why it
// could not; empty when it could.
QString makeMeasurementReport(ReportSource &source, const RecordQuery &query, std::int64_t periodMs,
                              std::int64_t firstEndedMs, MeasurementReport *report);

// Embeds the failed records' pictures that lie beside the journal (folder:
// the journal's), each at most kReportPictureBytes and all together at most
// kReportPicturesBytes, when its SHA-256 is the record's; names the rest,
// with why.
void embedPictures(MeasurementReport *report, const QString &folder);

} // namespace lumaport::line
