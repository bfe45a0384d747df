// The line's report: what the boards' records say at a glance (how many
// boards passed, which station or fixture fails more than the others, which
// step fails most, how long a board takes, how many boards an hour), counted
// by the engine that holds the records, the station's journal or the line's
// database. Only the aggregates' rows come back: a report over a million
// records holds a few hundred figures, never the records.
//
// A board is a board id; a record without one is a board of its own. A
// board's first record (the earliest start) decides whether it passed first
// time, its last whether it passed in the end. Every figure counts only the
// records the query keeps (station, fixture, board, result, time).
#pragma once

#include "line/MeasurementReport.h"
#include "line/RecordQuery.h"
#include "line/ReportSource.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace lumaport::line {

// How many failure causes, latest failures and test-time bins a report holds.
inline constexpr int kReportCauses = 15;
inline constexpr int kReportLatestFailures = 20;
inline constexpr int kReportTimeBins = 24;
// The most periods the boards-per-period chart has, whatever the span.
inline constexpr int kReportMostPeriods = 200;
// The most of a failing step's reply the latest failures show.
inline constexpr int kReportReplyChars = 300;

struct ReportTotals
{
    std::int64_t records = 0;
    std::int64_t boards = 0;
    std::int64_t passed = 0;       // boards whose last record passed
    std::int64_t failed = 0;       // whose last record is counted failed (ResultCount)
    std::int64_t stopped = 0;      // whose last record was stopped
    std::int64_t firstPassed = 0;  // boards whose first record passed
    std::int64_t retested = 0;     // boards with more than one record
    std::int64_t firstEndedMs = 0; // the records' span, UTC
    std::int64_t lastEndedMs = 0;

    // Boards that passed first time, of every board; 0 without boards.
    double firstPassYield() const { return boards ? double(firstPassed) / double(boards) : 0; }
};

// The records of one station, or of one fixture of a station (fixture set).
struct YieldRow
{
    QString station;
    QString fixture;
    std::int64_t records = 0;
    std::int64_t passed = 0;
    std::int64_t failed = 0; // counted failed: failed, timed out, refused
    std::int64_t stopped = 0;

    // Records that passed, of every record.
    double yield() const { return records ? double(passed) / double(records) : 0; }
};

// A failing step and why it failed, and how many records it ended.
struct FailureCause
{
    int line = 0; // 0: before any step (the port did not open)
    QString step;
    QString reason;
    std::int64_t count = 0;
};

// How many boards a station ended in each period.
struct RateSeries
{
    QString station;
    std::vector<std::pair<std::int64_t, std::int64_t>> counts; // period's start (UTC ms), boards
};

// How long a station's boards took, start to end.
struct TimeSpread
{
    QString station;
    std::int64_t boards = 0;
    std::int64_t minMs = 0;
    std::int64_t medianMs = 0;
    std::int64_t p95Ms = 0;
    std::int64_t p99Ms = 0;
    std::int64_t maxMs = 0;
    std::vector<std::int64_t> bins; // kReportTimeBins counts, on the report's bins
};

// A record counted failed (failed, timed out, refused), as the latest
// failures show it.
struct FailureRow
{
    std::int64_t endedMs = 0;
    QString boardId;
    QString station;
    QString fixture;
    QString result;
    int line = 0;
    QString step;
    QString reason;
    QString reply; // the failing step's, at most kReportReplyChars
};

struct LineReport
{
    ReportTotals totals;
    std::vector<YieldRow> stations;   // worst yield first
    std::vector<YieldRow> fixtures;   // worst yield first
    std::int64_t failures = 0;        // records counted failed
    std::vector<FailureCause> causes; // the most frequent first, at most kReportCauses
    // Boards per period: a minute, a quarter of an hour, an hour, ... a few
    // weeks, the shortest that keeps the records' span to at most
    // kReportMostPeriods of them, however far apart the records' times are.
    std::int64_t periodMs = 3600000;
    std::vector<RateSeries> rates;
    // Test times: bin i holds [binFromMs + i * binWidthMs, + binWidthMs); the
    // last also holds everything longer when lastBinOpen.
    std::int64_t binFromMs = 0;
    std::int64_t binWidthMs = 1;
    bool lastBinOpen = false;
    std::vector<TimeSpread> times;
    std::vector<FailureRow> latest; // newest first
    // The measurements' capability, the yields first time and in the end,
    // the latest failures whole and the newest records (MeasurementReport.h).
    MeasurementReport measured;
};

// Counts the report from source, over the records query keeps (with last,
// those that ended with or after the last newest's oldest). Returns why it
// could not; empty when it could.
QString makeReport(ReportSource &source, const RecordQuery &query, LineReport *report);

} // namespace lumaport::line
