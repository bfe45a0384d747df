#include "StationReport.h"

#include "sequence/StepText.h"

#include <QJsonArray>

#include <algorithm>
#include <cstdio>

namespace lumaport::cli {

namespace {

std::string seconds(qint64 ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", double(ms) / 1000.0);
    return text;
}

// Where a board that ended early ended: the step and its reason, or the
// reason alone when no step ran.
std::string whereItEnded(const BoardState &board, const std::vector<Step> &steps)
{
    if (!board.stoppedAt)
        return board.reason;
    const Step &step = steps[*board.stoppedAt];
    return step.source.toStdString() + ": " + stepFailureText(step, board.result);
}

std::optional<int> endedLine(const BoardState &board, const std::vector<Step> &steps)
{
    if (board.stoppedAt)
        return steps[*board.stoppedAt].line;
    return std::nullopt;
}

} // namespace

void Tally::add(int status)
{
    switch (line::resultCount(boardResult(status))) {
    case line::ResultCount::Passed:
        ++passed;
        return;
    case line::ResultCount::Failed:
        ++failed;
        return;
    case line::ResultCount::Stopped:
        ++stopped;
        return;
    }
}

int stationStatus(const std::vector<int> &statuses)
{
    return statuses.empty() ? kExitDone : *std::max_element(statuses.begin(), statuses.end());
}

line::BoardResult boardResult(int status)
{
    switch (status) {
    case kExitDone:
        return line::BoardResult::Passed;
    case kExitTimedOut:
        return line::BoardResult::TimedOut;
    case kExitUsage:
    case kExitRefusedFile:
        return line::BoardResult::Refused;
    default:
        return status >= kExitSignalBase ? line::BoardResult::Stopped : line::BoardResult::Failed;
    }
}

std::string boardResultWord(int status)
{
    return std::string(line::resultWord(boardResult(status)));
}

std::string stepLogLine(const StationPort &port, const Step &step, const StepResult &result)
{
    std::string line = port.name.toStdString() + ": line " + std::to_string(step.line) + ": " +
                       step.source.toStdString() + ": " + jsonResult(result);
    if (exitStatusFor(result) != kExitDone)
        return line + ": " + stepFailureText(step, result) + "\n";
    line += ", " + std::to_string(result.sent) + " bytes sent";
    if (!result.received.isEmpty())
        line += ", " + std::to_string(result.received.size()) + " received \"" +
                escapeControls(QString::fromLatin1(result.received)).toStdString() + "\"";
    return line + ", " + std::to_string(result.ms) + " ms\n";
}

QByteArray withoutLineEnd(QByteArray reply)
{
    while (!reply.isEmpty() &&
           (reply.back() == '\r' || reply.back() == '\n' || reply.back() == ' '))
        reply.chop(1);
    return reply;
}

std::string boardName(const QByteArray &reply)
{
    const QByteArray text = withoutLineEnd(reply);
    // Built in place: a literal + a temporary string trips GCC 12's -Wrestrict
    // at -O3 (a false alarm in its inlined insert) in the Windows build.
    std::string name = "\"";
    name += escapeControls(QString::fromLatin1(text)).toStdString();
    name += '"';
    return name;
}

std::string boardLine(const BoardState &board, const std::vector<Step> &steps)
{
    std::string port = board.port.name.toStdString();
    if (!board.name.isEmpty())
        (port += ' ') += boardName(board.name);
    port += ": ";
    if (board.waiting)
        return port + "waiting for a board to answer";
    if (!board.ended) {
        if (board.done >= steps.size())
            return port + "ending";
        const Step &step = steps[board.done];
        std::string line = port + "line " + std::to_string(step.line) + " of " +
                           std::to_string(steps.back().line) + ": " + step.source.toStdString();
        if (board.percent >= 0)
            line += ": " + std::to_string(board.percent) + "%";
        return line;
    }
    if (board.status == kExitDone)
        return port + boardResultWord(board.status) + ", " + std::to_string(board.done) +
               " steps in " + seconds(board.ms);
    std::string line =
        port + boardResultWord(board.status) + " (" + std::to_string(board.status) + ")";
    if (const std::optional<int> at = endedLine(board, steps))
        line += " at line " + std::to_string(*at);
    return line + ": " + whereItEnded(board, steps);
}

std::string alignedColumns(const std::vector<std::vector<std::string>> &rows)
{
    std::vector<std::size_t> widths;
    for (const auto &row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], row[column].size());
    }
    std::string text;
    for (const auto &row : rows) {
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            line += row[column];
            if (column + 1 < row.size())
                line += std::string(widths[column] - row[column].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

std::string summaryTable(const std::vector<BoardState> &boards, const std::vector<Step> &steps)
{
    // The boards' ids, when a step or a probe named any.
    const bool named = std::any_of(boards.begin(), boards.end(),
                                   [](const BoardState &board) { return !board.name.isEmpty(); });
    std::vector<std::string> header{"PORT", "RESULT", "STATUS", "LINE", "TIME", "REASON"};
    if (named)
        header.insert(header.begin() + 1, "BOARD");
    std::vector<std::vector<std::string>> rows{header};
    Tally tally;
    std::vector<int> statuses;
    for (const BoardState &board : boards) {
        const std::optional<int> at = endedLine(board, steps);
        rows.push_back({board.port.name.toStdString(), boardResultWord(board.status),
                        std::to_string(board.status), at ? std::to_string(*at) : "-",
                        seconds(board.ms),
                        board.status == kExitDone ? std::string() : whereItEnded(board, steps)});
        if (named)
            rows.back().insert(rows.back().begin() + 1,
                               board.name.isEmpty()
                                   ? std::string("-")
                                   : escapeControls(QString::fromLatin1(withoutLineEnd(board.name)))
                                         .toStdString());
        tally.add(board.status);
        statuses.push_back(board.status);
    }
    return alignedColumns(rows) + tallyText(tally) + "; exit status " +
           std::to_string(stationStatus(statuses)) + "\n";
}

std::string tallyText(const Tally &tally)
{
    std::string text =
        std::to_string(tally.boards()) + (tally.boards() == 1 ? " board: " : " boards: ") +
        std::to_string(tally.passed) + " passed, " + std::to_string(tally.failed) + " failed";
    if (tally.stopped > 0)
        text += ", " + std::to_string(tally.stopped) + " stopped";
    return text;
}

QJsonObject boardJson(const BoardState &board, const std::vector<Step> &steps)
{
    QJsonObject object{
        {QStringLiteral("port"), board.port.name},
        {QStringLiteral("device"), board.port.device},
        {QStringLiteral("result"), QString::fromStdString(boardResultWord(board.status))},
        {QStringLiteral("status"), board.status},
        {QStringLiteral("done"), qint64(board.done)},
        {QStringLiteral("steps"), qint64(steps.size())},
        {QStringLiteral("ms"), board.ms}};
    if (!board.name.isEmpty())
        object.insert(QStringLiteral("reply"), QString::fromLatin1(board.name));
    if (const std::optional<int> at = endedLine(board, steps))
        object.insert(QStringLiteral("line"), *at);
    if (board.stoppedAt)
        object.insert(QStringLiteral("step"), steps[*board.stoppedAt].source);
    if (board.status != kExitDone)
        object.insert(QStringLiteral("reason"),
                      QString::fromStdString(
                          board.stoppedAt ? stepFailureText(steps[*board.stoppedAt], board.result)
                                          : board.reason));
    return object;
}

QJsonObject stepJson(const StationPort &port, const Step &step, const StepResult &result)
{
    QJsonObject object = jsonObject(step, result);
    object.insert(QStringLiteral("port"), port.name);
    return object;
}

QJsonObject summaryJson(const Tally &tally, int status, const std::vector<BoardState> *boards,
                        const std::vector<Step> *steps)
{
    QJsonObject summary{{QStringLiteral("boards"), tally.boards()},
                        {QStringLiteral("passed"), tally.passed},
                        {QStringLiteral("failed"), tally.failed},
                        {QStringLiteral("stopped"), tally.stopped},
                        {QStringLiteral("status"), status}};
    if (boards && steps) {
        QJsonArray each;
        for (const BoardState &board : *boards)
            each.append(boardJson(board, *steps));
        summary.insert(QStringLiteral("results"), each);
    }
    return {{QStringLiteral("summary"), summary}};
}

} // namespace lumaport::cli
