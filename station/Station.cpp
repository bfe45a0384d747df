#include "Station.h"

#include "BoardObservers.h"
#include "LineRecords.h"
#include "LiveLines.h"
#include "NextBoards.h"
#include "StationReport.h"
#include "program/StopSignals.h"
#include "sequence/Bench.h"
#include "sequence/CliTerminal.h"
#include "sequence/ScreenCheckRun.h"
#include "sequence/SerialPorts.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace lumaport::cli {

namespace {

// A board's messages, told by the station on the program's thread.
class BoardMessages final : public MessagePresenter
{
public:
    std::function<void(const Message &)> tell;
    void present(const Message &message) override { tell(message); }
};

struct Board : StationBoard
{
    // The program's options as the board's bench takes them: nothing
    // printed by the bench itself, and the replies kept for the report.
    GlobalOptions options;
    BoardMessages messages;
    std::unique_ptr<QThread> thread;
};

// The station's scheduling: which fixture takes a board when, each board's
// thread, and the end. What the boards do goes to the observers; what is
// drawn, to the live lines.
class Station
{
public:
    Station(const GlobalOptions &options, StopSignals &stopSignals, const std::vector<Step> &steps,
            const StationSetup &setup, LineRecords *records)
        : m_options(options), m_stopSignals(stopSignals), m_steps(steps), m_setup(setup),
          m_records(records),
          m_lines(
              !options.json && !options.quiet && stdoutIsTerminal(), [this] { return rows(); },
              [this] { return m_records ? m_records->waitingText() : ""; }),
          m_probe(m_options, m_stopSignals, m_setup.probe, m_ending),
          m_observers([](const std::string &failure) {
              std::fprintf(stderr, "%s: %s\n", kProgram, failure.c_str());
          }),
          m_boardLines(m_options, m_setup.each, m_steps, m_lines)
    {
        if (m_records) {
            m_recordKeeping.emplace(*m_records, m_steps);
            m_fixtureStatus.emplace(*m_records, m_steps);
            m_observers.add(*m_recordKeeping);
            m_observers.add(*m_fixtureStatus);
        }
        m_observers.add(m_tally);
        m_observers.add(m_boardLines);
    }

    ~Station()
    {
        m_ending = true;
        waitForBoards();
    }

    int run();

private:
    void start(const StationPort &port);
    void boardAnswered(std::size_t index, const QByteArray &reply);
    void stepEnded(std::size_t index, std::size_t step, const StepResult &result);
    void uploadProgress(std::size_t index, int percent);
    // ran: false for a board that never answered the probe before the
    // station ended; it is not counted.
    void boardEnded(std::size_t index, const SequenceEnd &end, qint64 ms, bool ran = true);
    // --each: a board whose thread has ended leaves the station; what the
    // tally needs of it is counted already.
    void forget(std::size_t index);
    // NextBoard::Probe: the board that ended stopped answering.
    void boardGone(std::size_t index);
    // NextBoard::Enter: starts a board on each fixture that is free.
    void enterPressed();
    // The ports that fit now; none, the station refused, when a pattern fits
    // more than one.
    std::optional<StationPorts> presentPorts();
    // --each: starts a board on each fixture that has one and is free, and
    // frees a fixture whose board has gone.
    void look();
    bool running() const;
    void waitForBoards();
    void endIfDone();
    // The live lines' rows: each board's that runs (every board's on a run
    // of the ports there are now), else a station loop's line that waits.
    std::vector<std::string> rows() const;
    // Posts work to the program's thread from a board's.
    template <typename F> void post(F &&work)
    {
        QMetaObject::invokeMethod(&m_loop, std::forward<F>(work), Qt::QueuedConnection);
    }

    const GlobalOptions &m_options;
    StopSignals &m_stopSignals;
    const std::vector<Step> &m_steps;
    const StationSetup m_setup;
    LineRecords *const m_records;
    std::atomic<bool> m_ending = false; // probes give up: the station ends
    LiveLines m_lines;
    const BoardProbe m_probe;
    QEventLoop m_loop;
    // The observers, in the order BoardObservers.h gives.
    BoardObservers m_observers;
    std::optional<RecordKeeping> m_recordKeeping;
    std::optional<FixtureStatus> m_fixtureStatus;
    BoardTally m_tally;
    BoardLines m_boardLines;
    // The boards by the order they started in: on a run of the ports there
    // are now, every board, for the summary; in a station loop only those
    // that run or whose fixture is not yet free, so that a loop of a
    // month's boards costs what one of a few does.
    // Each fixture's grid, as its last check found it, by its device: before
    // the boards, whose threads use it.
    std::map<QString, std::unique_ptr<RememberedGrid>> m_grids;
    std::map<std::size_t, std::unique_ptr<Board>> m_boards;
    std::size_t m_started = 0; // boards started, the next one's index
    // --each: the fixtures whose board is running or has ended but is
    // still plugged in, by name.
    std::map<QString, bool /* ended */> m_fixtures;
    // Each fixture's number, from 1 in the order it first took a board: an
    // ask step's question names it, and its answer may.
    std::map<QString, int> m_fixtureNumbers;
    std::optional<std::string> m_refused; // --each: a --port name refused
    bool m_inputEnded = false;            // NextBoard::Enter: no more Enter
};

int Station::run()
{
    QObject::connect(&m_stopSignals, &StopSignals::stopRequested, &m_loop, [this] { endIfDone(); });
    m_lines.start();
    QTimer looking;
    m_lines.changed();
    // --next enter never reaches a Windows station (run refuses it), where
    // EnterKey reads nothing.
    std::optional<EnterKey> enter;
    if (m_setup.each && m_setup.next == NextBoard::Enter) {
        enter.emplace([this] { enterPressed(); },
                      [this] {
                          m_inputEnded = true;
                          endIfDone();
                      });
        m_boardLines.prompt();
    }
    if (m_setup.each && m_setup.next != NextBoard::Enter)
        m_boardLines.waiting();
    if (m_setup.each) {
        QObject::connect(&looking, &QTimer::timeout, &m_loop, [this] { look(); });
        looking.start(kLookEveryMs);
        look();
    } else {
        const StationPorts station = matchPorts(m_options.ports, Bench::portsRoot());
        if (!station.error.isEmpty())
            throw UsageError(station.error.toStdString());
        if (station.ports.empty()) {
            std::fprintf(
                stderr, "%s: no port fits --port %s\n", kProgram,
                m_options.ports.join(QStringLiteral(" --port ")).toLocal8Bit().constData());
            return kExitFailed;
        }
        for (const StationPort &port : station.ports)
            start(port);
    }
    // A signal that came before the loop ran ends it as soon as the boards
    // have stopped.
    QTimer::singleShot(0, &m_loop, [this] { endIfDone(); });
    m_loop.exec();
    m_ending = true;
    waitForBoards();
    // What waits for the database and the broker is sent while they answer,
    // for a few seconds; the rest stays in the journal for the next run.
    if (m_records)
        m_records->finish();
    if (m_refused)
        throw UsageError(*m_refused);

    const int status = m_tally.status();
    // The progress lines stay as the boards ended, above the summary (a
    // station loop's line that waited for a board goes).
    if (m_lines.live())
        m_lines.leave();
    std::vector<BoardState> states;
    for (const auto &[index, board] : m_boards)
        states.push_back(board->state);
    m_boardLines.summary(states, m_tally.tally(), status);
    return status;
}

void Station::start(const StationPort &port)
{
    const std::size_t index = m_started++;
    auto board = std::make_unique<Board>();
    board->state.port = port;
    board->options = m_options;
    board->options.quiet = true;
    board->options.json = true;
    board->messages.tell = [this, index](const Message &message) {
        post(
            [this, index, message] { m_boardLines.boardTold(m_boards.at(index)->state, message); });
    };
    // The record's id is the board's from the start: its pictures, kept
    // on its thread, are named by it.
    board->recordId = line::BoardRecord::made().id;
    const QString video = videoFor(m_setup.video, port);
    Board &ours = *board;
    m_boards.emplace(index, std::move(board));
    const bool probe = m_setup.next == NextBoard::Probe && m_setup.each;
    const int fixture =
        m_fixtureNumbers.try_emplace(port.device, int(m_fixtureNumbers.size()) + 1).first->second;
    // The grid its last check found stays with the fixture: its grabber
    // does not move between boards.
    RememberedGrid *grid =
        m_grids.try_emplace(port.device, std::make_unique<RememberedGrid>()).first->second.get();
    ours.state.waiting = probe;
    if (!probe)
        m_observers.boardBegan(ours);
    ours.thread.reset(
        QThread::create([this, &ours, index, probe, fixture, video, grid, device = port.device] {
            if (probe) {
                const std::optional<QByteArray> reply = m_probe.until(device, true);
                if (!reply) {
                    SequenceEnd never;
                    never.status = StopSignals::caught() ? StopSignals::exitStatus() : kExitDone;
                    post([this, index, never] { boardEnded(index, never, 0, false); });
                    return;
                }
                post([this, index, name = *reply] { boardAnswered(index, name); });
            }
            QElapsedTimer clock;
            clock.start();
            SequenceEnd end;
            {
                Bench bench(ours.options, m_stopSignals,
                            BoardSetup{.device = device,
                                       .messages = &ours.messages,
                                       .uploadProgress =
                                           [this, index](int percent) {
                                               post([this, index, percent] {
                                                   uploadProgress(index, percent);
                                               });
                                           },
                                       .questions = m_setup.questions,
                                       .fixture = fixture,
                                       .video = video,
                                       .pictures = m_setup.pictures,
                                       .picturesName = ours.recordId,
                                       .fixtureName = fixtureName(device),
                                       .grid = grid});
                end = bench.runSequence(
                    m_steps,
                    [this, index](const Step &, const StepResult &result, std::size_t done) {
                        post([this, index, done, result] { stepEnded(index, done, result); });
                    },
                    m_setup.keepGoing);
            }
            post([this, index, end, ms = clock.elapsed()] { boardEnded(index, end, ms); });
            // The next board is the one that answers after this one has gone.
            if (probe && m_probe.until(device, false))
                post([this, index] { boardGone(index); });
        }));
    ours.thread->start();
    m_lines.changed();
}

void Station::boardAnswered(std::size_t index, const QByteArray &reply)
{
    Board &board = *m_boards.at(index);
    board.state.waiting = false;
    board.state.name = reply;
    m_observers.boardBegan(board);
    m_observers.boardNamed(board, reply);
    m_lines.changed();
}

void Station::stepEnded(std::size_t index, std::size_t step, const StepResult &result)
{
    Board &board = *m_boards.at(index);
    BoardState &state = board.state;
    state.percent = -1;
    // With --keep-going the steps after a failure still run: the board's
    // failure stays the first, and done counts the steps before it.
    if (exitStatusFor(result) == kExitDone) {
        if (!state.stoppedAt)
            state.done = step + 1;
        // The step that names the board names it on its line too.
        if (m_steps[step].await.namesBoard && !result.received.isEmpty())
            state.name = result.received;
    } else if (!state.stoppedAt) {
        state.stoppedAt = step;
        state.result = result;
    }
    m_observers.stepEnded(board, step, result);
    m_lines.changed();
}

void Station::uploadProgress(std::size_t index, int percent)
{
    m_boards.at(index)->state.percent = percent;
    m_lines.changed();
}

void Station::boardEnded(std::size_t index, const SequenceEnd &end, qint64 ms, bool ran)
{
    Board &board = *m_boards.at(index);
    // A probed board's thread goes on until the board has gone.
    if (m_setup.next != NextBoard::Probe || !ran) {
        board.thread->wait();
        board.thread.reset();
    }
    BoardState &state = board.state;
    state.ended = true;
    if (!ran) {
        m_fixtures.erase(state.port.name);
        m_lines.changed();
        forget(index);
        endIfDone();
        return;
    }
    state.status = end.status;
    state.done = end.done;
    state.ms = ms;
    state.reason = end.reason;
    // A step that failed gives the reason itself; these are for a board
    // that ended without one.
    if (state.reason.empty() && !state.stoppedAt && end.status >= kExitSignalBase)
        state.reason = "stopped by signal " + std::to_string(end.status - kExitSignalBase);
    else if (state.reason.empty() && !state.stoppedAt && end.status != kExitDone)
        state.reason = "the port failed after the last step";
    if (m_setup.each)
        m_fixtures[state.port.name] = true;
    m_observers.boardEnded(board);
    m_lines.changed();
    if (m_setup.each) {
        if (m_setup.next != NextBoard::Probe)
            forget(index);
        if (m_setup.next == NextBoard::Enter && !running())
            m_boardLines.prompt();
    }
    endIfDone();
}

void Station::forget(std::size_t index)
{
    if (m_setup.each)
        m_boards.erase(index);
}

void Station::boardGone(std::size_t index)
{
    Board &board = *m_boards.at(index);
    board.thread->wait();
    board.thread.reset();
    m_fixtures.erase(board.state.port.name);
    m_observers.fixtureFreed(board.state.port.name, board.state.port.device);
    m_lines.changed();
    forget(index);
}

void Station::enterPressed()
{
    if (StopSignals::caught() || Stdout::failed() || m_refused)
        return;
    const std::optional<StationPorts> present = presentPorts();
    if (!present)
        return;
    bool started = false;
    for (const StationPort &port : portsThere(*present)) {
        // A fixture whose board still runs goes on with it.
        if (const auto fixture = m_fixtures.find(port.name);
            fixture != m_fixtures.end() && !fixture->second)
            continue;
        if (m_setup.count > 0 && m_started >= std::size_t(m_setup.count))
            break;
        m_fixtures[port.name] = false;
        start(port);
        started = true;
    }
    if (!started && !running())
        std::fprintf(stderr, "%s: no board to start: no port fits --port %s\n", kProgram,
                     m_options.ports.join(QStringLiteral(" --port ")).toLocal8Bit().constData());
}

std::optional<StationPorts> Station::presentPorts()
{
    StationPorts present = matchPorts(m_options.ports, Bench::portsRoot());
    if (present.error.isEmpty())
        return present;
    // A prefix that fits a second adapter plugged in since: a usage error
    // once the boards that run have ended.
    m_refused = present.error.toStdString();
    endIfDone();
    return std::nullopt;
}

void Station::look()
{
    if (StopSignals::caught() || Stdout::failed() || m_refused) {
        endIfDone();
        return;
    }
    const std::optional<StationPorts> present = presentPorts();
    if (!present)
        return;
    std::vector<QString> names;
    for (const StationPort &port : portsThere(*present)) {
        names.push_back(port.name);
        // Enter starts a board, not the port's appearing.
        if (m_setup.next != NextBoard::Enter && !m_fixtures.contains(port.name) &&
            (m_setup.count == 0 || m_started < std::size_t(m_setup.count))) {
            m_fixtures[port.name] = false;
            start(port);
        }
    }
    for (auto fixture = m_fixtures.begin(); fixture != m_fixtures.end();) {
        const bool gone = std::find(names.begin(), names.end(), fixture->first) == names.end();
        // A probe frees its fixture itself, once the board stops answering.
        if (fixture->second && gone && m_setup.next != NextBoard::Probe) {
            const QString name = fixture->first;
            fixture = m_fixtures.erase(fixture);
            m_observers.fixtureFreed(name, name);
        } else {
            ++fixture;
        }
    }
}

void Station::waitForBoards()
{
    for (const auto &[index, board] : m_boards)
        if (board->thread)
            board->thread->wait();
}

bool Station::running() const
{
    return std::any_of(m_boards.begin(), m_boards.end(),
                       [](const auto &board) { return !board.second->state.ended; });
}

void Station::endIfDone()
{
    if (running())
        return;
    const bool counted = m_setup.count > 0 && m_started >= std::size_t(m_setup.count);
    if (!m_setup.each || counted || StopSignals::caught() || Stdout::failed() || m_refused ||
        m_inputEnded)
        m_loop.quit();
}

std::vector<std::string> Station::rows() const
{
    std::vector<std::string> rows;
    for (const auto &[index, board] : m_boards) {
        // A station loop keeps only the boards that run; the others have
        // their line above.
        if (m_setup.each && board->state.ended)
            continue;
        rows.push_back(boardLine(board->state, m_steps));
    }
    if (m_setup.each && rows.empty() && m_loop.isRunning())
        rows.push_back(std::string(m_setup.next == NextBoard::Enter
                                       ? "press Enter to test the next board: "
                                       : "waiting for a board: ") +
                       m_options.ports.join(QStringLiteral(", ")).toStdString());
    return rows;
}

} // namespace

int runStation(const GlobalOptions &options, StopSignals &stopSignals,
               const std::vector<Step> &steps, const StationSetup &setup, LineRecords *records)
{
    Station station(options, stopSignals, steps, setup, records);
    return station.run();
}

} // namespace lumaport::cli
