// The observers a station's boards are told to: one list, each observer
// told every event of every board in the list's order, as an output
// callback is told a test's record. The list stands in this order:
//   RecordKeeping  the journal's record, forwarded to the line's database
//                  and broker (a record that cannot be kept fails its
//                  board, which the observers after it tell)
//   FixtureStatus  each fixture's status on the line's broker
//   BoardTally     how the boards ended, and the station's status
//   BoardLines     the JSON or text lines on stdout
// Each observer is isolated from the others' failures: what one throws is
// told on stderr, after the program's name and the board's port, and the
// observers after it are told the event all the same; it stays in the list
// for the next event.
#pragma once

#include "sequence/StepReport.h"
#include "sequence/Steps.h"
#include "station/StationReport.h"

#include "base/Messages.h"
#include "line/BoardRecord.h"

#include <QElapsedTimer>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace lumaport::cli {

class LineRecords;
class LiveLines;
struct GlobalOptions;

// One board of a station as its observers see it: its state as its thread
// last reported it, and the record made of it.
struct StationBoard
{
    BoardState state;
    // What its record holds, made as its steps end (RecordKeeping), and
    // the board's time since its record began, on the monotonic clock.
    line::BoardRecord record;
    QElapsedTimer recordClock;
    // The id its record takes, made as the board starts, so that what its
    // thread keeps before the record begins (a screen check's pictures) is
    // named by it; empty: the record makes its own.
    QString recordId;
};

class BoardObserver
{
public:
    virtual ~BoardObserver() = default;
    // Names the observer in the message that tells its failure.
    virtual const char *name() const = 0;
    // The board's sequence begins: its first step runs (on a station loop
    // with a probe, once the probe is answered).
    virtual void boardBegan(StationBoard &) {}
    // A probe's reply names the board, after boardBegan.
    virtual void boardNamed(StationBoard &, const QByteArray & /* reply */) {}
    // Step number step of the sequence has ended with result; the board's
    // state says so already.
    virtual void stepEnded(StationBoard &, std::size_t /* step */, const StepResult &) {}
    // The board has ended; its state holds its status, time and reason.
    // An observer may fail it (its status and reason): those after it see
    // it failed.
    virtual void boardEnded(StationBoard &) {}
    // A fixture is free for the next board: shown as name, its status
    // published for fixture (a device or a name).
    virtual void fixtureFreed(const QString & /* name */, const QString & /* fixture */) {}
};

// The list. tellFailure takes the line that tells an observer's failure,
// without its line end.
class BoardObservers
{
public:
    explicit BoardObservers(std::function<void(const std::string &)> tellFailure);
    void add(BoardObserver &observer) { m_observers.push_back(&observer); }

    void boardBegan(StationBoard &board);
    void boardNamed(StationBoard &board, const QByteArray &reply);
    void stepEnded(StationBoard &board, std::size_t step, const StepResult &result);
    void boardEnded(StationBoard &board);
    void fixtureFreed(const QString &name, const QString &fixture);

private:
    // Tells each observer in turn by tell; where names the fixture in the
    // message of a failure.
    template <typename Tell> void each(const QString &where, const Tell &tell);

    std::function<void(const std::string &)> m_tellFailure;
    std::vector<BoardObserver *> m_observers;
};

// The journal's record: begun with the board's first step, a step's result
// added as it ends, ended and kept before the board is reported done.
class RecordKeeping final : public BoardObserver
{
public:
    RecordKeeping(LineRecords &records, const std::vector<Step> &steps)
        : m_records(records), m_steps(steps)
    {
    }
    const char *name() const override { return "the journal's record"; }
    void boardBegan(StationBoard &board) override;
    void boardNamed(StationBoard &board, const QByteArray &reply) override;
    void stepEnded(StationBoard &board, std::size_t step, const StepResult &result) override;
    void boardEnded(StationBoard &board) override;

private:
    LineRecords &m_records;
    const std::vector<Step> &m_steps;
};

// A fixture's status on the line's broker: "testing" and the line of the
// step that runs, the board's result (with why, when it did not pass),
// "idle" once the fixture is free.
class FixtureStatus final : public BoardObserver
{
public:
    FixtureStatus(LineRecords &records, const std::vector<Step> &steps)
        : m_records(records), m_steps(steps)
    {
    }
    const char *name() const override { return "the broker's status"; }
    void boardBegan(StationBoard &board) override;
    void stepEnded(StationBoard &board, std::size_t step, const StepResult &result) override;
    void boardEnded(StationBoard &board) override;
    void fixtureFreed(const QString &name, const QString &fixture) override;

private:
    LineRecords &m_records;
    const std::vector<Step> &m_steps;
};

// How the boards ended, and the station's status: 0 when every board
// passed, else the highest of theirs.
class BoardTally final : public BoardObserver
{
public:
    const char *name() const override { return "the tally"; }
    void boardEnded(StationBoard &board) override;
    const Tally &tally() const { return m_tally; }
    int status() const { return m_status; }

private:
    Tally m_tally;
    int m_status = kExitDone;
};

// The lines on stdout: with --json a step's object and, on a station loop,
// each board's; else, outside a terminal, a step's log line, and on a
// station loop each board's line once it has ended and each fixture freed.
// Then the summary. And the boards' messages on stderr.
class BoardLines final : public BoardObserver
{
public:
    // each: a station loop.
    BoardLines(const GlobalOptions &options, bool each, const std::vector<Step> &steps,
               LiveLines &lines)
        : m_options(options), m_each(each), m_steps(steps), m_lines(lines)
    {
    }
    const char *name() const override { return "the lines"; }
    void stepEnded(StationBoard &board, std::size_t step, const StepResult &result) override;
    void boardEnded(StationBoard &board) override;
    void fixtureFreed(const QString &name, const QString &fixture) override;

    // What is told beside the observers' events, outside a terminal, where
    // no line waits (on stderr with --json, whose stdout carries only
    // objects): a message of a board's (on stderr, after the program's name
    // and the board's port; on a terminal the summary gives the reason and
    // the progress lines stay whole); that a station loop waits for a board
    // (once); that it waits for Enter.
    void boardTold(const BoardState &board, const Message &message);
    void waiting();
    void prompt();

    // The end of the station: the tally of a station loop, else the summary
    // table of boards (their JSON objects with --json).
    void summary(const std::vector<BoardState> &boards, const Tally &tally, int status);

private:
    const GlobalOptions &m_options;
    const bool m_each;
    const std::vector<Step> &m_steps;
    LiveLines &m_lines;
};

} // namespace lumaport::cli
