/*
 * Passes each event of a station's boards to a list of observers, and holds the observers that
 * record, publish, count and print them. An event enters through BoardObservers, whose each()
 * calls the observers one after another on the caller's thread. They share the StationBoard:
 * RecordKeeping fills its record and may change its status and reason, and FixtureStatus,
 * BoardTally and BoardLines read what it left. That is why the order in which they were added
 * matters, most of all in boardEnded. boardBegan has to come first for a board, since it makes the
 * record and starts the clock that the later events use.
 */
#include "BoardObservers.h"

#include "LineRecords.h"
#include "LiveLines.h"
#include "sequence/CliTerminal.h"
#include "sequence/GlobalOptions.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace lumaport::cli {

BoardObservers::BoardObservers(std::function<void(const std::string &)> tellFailure)
    : m_tellFailure(std::move(tellFailure))
{
}

// The list holds plain pointers, so an observer has to outlive its last event here.
template <typename Tell> void BoardObservers::each(const QString &where, const Tell &tell)
{
    for (BoardObserver *observer : m_observers) {
        // One observer's failure is its own: it is told, and the next
        // observer is told the event as if nothing had happened.
        std::string failure;
        try {
            tell(*observer);
            continue;
        } catch (const std::exception &error) {
            failure = error.what();
        } catch (...) {
            failure = "an unknown failure";
        }
        // Reached after a failure alone, as success continues above. With where "A1" and a tally
        // that throws "disk full" the line reads "A1: the tally: disk full".
        m_tellFailure(where.toStdString() + ": " + observer->name() + ": " + failure);
    }
}

void BoardObservers::boardBegan(StationBoard &board)
{
    each(board.state.port.name, [&](BoardObserver &observer) { observer.boardBegan(board); });
}

void BoardObservers::boardNamed(StationBoard &board, const QByteArray &reply)
{
    each(board.state.port.name,
         [&](BoardObserver &observer) { observer.boardNamed(board, reply); });
}

void BoardObservers::stepEnded(StationBoard &board, std::size_t step, const StepResult &result)
{
    each(board.state.port.name,
         [&](BoardObserver &observer) { observer.stepEnded(board, step, result); });
}

void BoardObservers::boardEnded(StationBoard &board)
{
    each(board.state.port.name, [&](BoardObserver &observer) { observer.boardEnded(board); });
}

void BoardObservers::fixtureFreed(const QString &name, const QString &fixture)
{
    each(name, [&](BoardObserver &observer) { observer.fixtureFreed(name, fixture); });
}

void RecordKeeping::boardBegan(StationBoard &board)
{
    // Replaces whatever record the board held before, so this has to run before a step or a name
    // is added.
    board.record = m_records.begin(board.state.port.device);
    if (!board.recordId.isEmpty())
        board.record.id = board.recordId;
    // boardEnded reads this clock, and the elapsed time of a QElapsedTimer that was not started is
    // undefined.
    board.recordClock.start();
}

// Latin-1 turns every byte into one character, so a reply with bytes outside ASCII still gives a
// name.
void RecordKeeping::boardNamed(StationBoard &board, const QByteArray &reply)
{
    // The probe's reply names the board unless a step of the sequence
    // does.
    if (board.record.boardId.isEmpty())
        board.record.boardId = QString::fromLatin1(withoutLineEnd(reply));
}

void RecordKeeping::stepEnded(StationBoard &board, std::size_t step, const StepResult &result)
{
    // step counts from 0 and is not checked here: it must be below the number of steps.
    m_records.addStep(board.record, m_steps[step], result);
}

void RecordKeeping::boardEnded(StationBoard &board)
{
    // The board is done once its record is kept; a record that cannot be
    // kept fails the board.
    BoardState &state = board.state;
    // stoppedAt is an index into the sequence: 2 hands over the third step together with the
    // state's result. Without it both pointers are null.
    const Step *failedStep = state.stoppedAt ? &m_steps[*state.stoppedAt] : nullptr;
    m_records.end(board.record, board.recordClock.elapsed(), state.status, state.reason, failedStep,
                  state.stoppedAt ? &state.result : nullptr);
    // The record is ended before it is kept, so that what is kept has its time, status and reason.
    // An empty text means that it was kept.
    if (const std::string lost = m_records.keep(board.record); !lost.empty()) {
        // A board that had already failed keeps its own status; the reason is replaced in either
        // case. The observers after this one then count and print the board as failed.
        if (state.status == kExitDone)
            state.status = kExitFailed;
        state.reason = lost;
    }
}

void FixtureStatus::boardBegan(StationBoard &board)
{
    // The sequence must have at least one step. A name from the probe is not in this status yet,
    // as boardNamed follows boardBegan; the next step's status carries it.
    m_records.status(board.state.port.device, QStringLiteral("testing"), m_steps.front().line,
                     board.record.boardId);
}

void FixtureStatus::stepEnded(StationBoard &board, std::size_t step, const StepResult &result)
{
    // Announces the step about to run. Of three steps, 0 and 1 announce the lines of 1 and 2; the
    // last step and a failed one announce nothing, and boardEnded publishes the result instead.
    if (exitStatusFor(result) == kExitDone && step + 1 < m_steps.size())
        m_records.status(board.state.port.device, QStringLiteral("testing"), m_steps[step + 1].line,
                         board.record.boardId);
}

void FixtureStatus::boardEnded(StationBoard &board)
{
    m_records.ended(board.state.port.device, board.record);
}

void FixtureStatus::fixtureFreed(const QString &, const QString &fixture)
{
    m_records.status(fixture, QStringLiteral("idle"));
}

void BoardTally::boardEnded(StationBoard &board)
{
    m_tally.add(board.state.status);
    // A later pass does not lower it: boards that end with 0, 1 and 0 leave 1.
    m_status = std::max(m_status, board.state.status);
}

void BoardLines::stepEnded(StationBoard &board, std::size_t step, const StepResult &result)
{
    // A station loop's board line follows a step that failed at once and
    // names its line, the step and the reason: they are told once.
    const bool boardLineFollows = m_each && exitStatusFor(result) != kExitDone;
    // JSON objects are written whatever quiet says and whether or not the lines are live; those
    // two hold back the text line alone.
    if (m_options.json)
        Stdout::write(jsonText(stepJson(board.state.port, m_steps[step], result)));
    else if (!m_lines.live() && !m_options.quiet && !boardLineFollows)
        m_lines.print(stepLogLine(board.state.port, m_steps[step], result));
}

void BoardLines::boardEnded(StationBoard &board)
{
    // Outside a station loop the boards are reported together by summary().
    if (!m_each)
        return;
    // Not held back by quiet: on a station loop this is where a board's result is told.
    if (m_options.json)
        Stdout::write(jsonText({{QStringLiteral("board"), boardJson(board.state, m_steps)}}));
    else
        m_lines.print(boardLine(board.state, m_steps) + "\n");
}

void BoardLines::fixtureFreed(const QString &name, const QString &)
{
    if (!m_options.json)
        m_lines.print(name.toStdString() + ": ready for the next board\n");
}

void BoardLines::boardTold(const BoardState &board, const Message &message)
{
    if (m_lines.live())
        return;
    const std::string port = board.port.name.toStdString();
    // A board's upload reports its percentage until its step ends.
    std::string out;
    // Every line gets the prefix, so a message of two lines still names the port on both.
    for (const std::string &line : messageLines(message, board.percent >= 0))
        out += std::string(kProgram) + ": " + port + ": " + line + "\n";
    // Written in one call, so that output from another thread does not land between the lines of
    // one message.
    std::fwrite(out.data(), 1, out.size(), stderr);
}

void BoardLines::waiting()
{
    if (m_lines.live() || m_options.quiet)
        return;
    // Ports "a" and "b" give "waiting for a board: a, b".
    const std::string text =
        "waiting for a board: " + m_options.ports.join(QStringLiteral(", ")).toStdString() + "\n";
    if (m_options.json)
        std::fputs(text.c_str(), stderr);
    else
        m_lines.print(text);
}

void BoardLines::prompt()
{
    // On a terminal the line that waits says it.
    if (m_lines.live() || m_options.quiet)
        return;
    const std::string text = "press Enter to test the next board\n";
    if (m_options.json)
        std::fputs(text.c_str(), stderr);
    else
        m_lines.print(text);
}

void BoardLines::summary(const std::vector<BoardState> &boards, const Tally &tally, int status)
{
    // A station loop has already written each board's object in boardEnded, so its summary carries
    // the tally and status without the boards.
    if (m_options.json)
        Stdout::write(jsonText(m_each ? summaryJson(tally, status)
                                      : summaryJson(tally, status, &boards, &m_steps)));
    else if (m_each)
        Stdout::write(tallyText(tally) + "\n");
    else {
        // Built in place: a conditional literal prepended to the table
        // trips GCC 12's -Wrestrict at -O3 (a false positive in
        // basic_string::insert).
        std::string text = m_lines.live() ? "\n" : "";
        // With live lines the text begins with a line end, which keeps the table's first row off
        // the line the cursor is on.
        text += summaryTable(boards, m_steps);
        Stdout::write(text);
    }
}

} // namespace lumaport::cli
