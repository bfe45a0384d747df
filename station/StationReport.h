// How a station tells its boards: the line of each step in a log, a board's
// line (its progress while it runs, its result once it has ended), the
// summary table, the tally of a station loop, their JSON objects, and the
// status the station ends with. Pure functions of the boards' states.
#pragma once

#include "line/BoardResult.h"
#include "sequence/SerialPorts.h"
#include "sequence/StepReport.h"
#include "sequence/Steps.h"

#include <QJsonObject>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lumaport::cli {

// One board of a station, as its thread last reported it.
struct BoardState
{
    StationPort port;
    bool ended = false;
    std::size_t done = 0; // steps done so far
    int percent = -1;     // of the font upload running; -1 for none
    int status = kExitDone;
    // The step that ended the board early, and how it went.
    std::optional<std::size_t> stoppedAt;
    StepResult result;
    // Why it ended without a step that failed: the port did not open, or a
    // signal came first.
    std::string reason;
    qint64 ms = 0;
    // A station loop with a probe: waiting for a board to answer it; the
    // reply that named the board (the probe's, or a step's with
    // --names-board).
    bool waiting = false;
    QByteArray name;
};

// A reply without the line end (and spaces) it came with: the board's id a
// reply names.
QByteArray withoutLineEnd(QByteArray reply);

// The reply that names a board as its line shows it: quoted, without the
// line end it came with, control characters as escapes.
std::string boardName(const QByteArray &reply);

// How the boards of a station ended.
struct Tally
{
    int passed = 0;
    int failed = 0;  // failed, timed out or refused (line::ResultCount::Failed)
    int stopped = 0; // by a signal
    void add(int status);
    int boards() const { return passed + failed + stopped; }
};

// The status of a station: 0 when every board passed, else the highest of
// the boards' statuses (128 + N after signal N, 4 a wait that timed out, 1 a
// failure).
int stationStatus(const std::vector<int> &statuses);

// How a board that ended with status ended: passed (0), timed out (4),
// refused (2, 3), stopped (128 + N), else failed.
line::BoardResult boardResult(int status);
// Its word (line::resultWord): "passed", "timed out", ...
std::string boardResultWord(int status);

// A step's line in a log: the port, the line, the step, how it went.
//   sim-a: line 3: send "get device id" --until "\r": ok, 2 bytes sent, 26 received, 3 ms
std::string stepLogLine(const StationPort &port, const Step &step, const StepResult &result);

// A board's line: while it runs the step it is on (and the upload's
// percentage), once it has ended its result and where it ended.
//   sim-a: line 2 of 7: font upload 1 fonts/main.bmp: 43%
//   sim-a: passed, 6 steps in 1.62 s
//   sim-b: timed out (4) at line 3: send "get device id" ...: no "\r" within 500 ms
//   fixture-1 "ZQ4800 SN 0017": passed, 6 steps in 1.62 s    (named by a probe or a step)
std::string boardLine(const BoardState &board, const std::vector<Step> &steps);

// The summary table (port, the board's id when any board was named, result,
// status, line, time, reason) and a last line with the tally and the
// station's status.
std::string summaryTable(const std::vector<BoardState> &boards, const std::vector<Step> &steps);

// Rows of cells as lines, each column two spaces wider than its widest cell.
std::string alignedColumns(const std::vector<std::vector<std::string>> &rows);

// "3 boards: 2 passed, 1 failed" (", 1 stopped" when a signal stopped any).
std::string tallyText(const Tally &tally);

// --json: a board's object (port, result, status, done, steps, ms, the
// reply that named it, and where it ended: line, step, reason), a step's object with its port, and
// the closing {"summary": {...}} with the tally, the status and, when given,
// the boards.
QJsonObject boardJson(const BoardState &board, const std::vector<Step> &steps);
QJsonObject stepJson(const StationPort &port, const Step &step, const StepResult &result);
QJsonObject summaryJson(const Tally &tally, int status,
                        const std::vector<BoardState> *boards = nullptr,
                        const std::vector<Step> *steps = nullptr);

} // namespace lumaport::cli
