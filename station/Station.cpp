#include "Station.h"

#include "LineRecords.h"
#include "StationReport.h"
#include "program/StopSignals.h"
#include "sequence/Bench.h"
#include "sequence/CliTerminal.h"
#include "sequence/SerialPorts.h"
#include "serial/PortDevices.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace lumaport::cli {

namespace {

// How often --each looks for boards that appeared or went: a few times a
// second, which a person plugging a board in does not notice.
constexpr int kLookEveryMs = 250;
// How often the progress lines are redrawn at most.
constexpr int kDrawEveryMs = 100;

// A board's messages, told by the station on the program's thread.
class BoardMessages final : public MessagePresenter
{
public:
    std::function<void(const Message &)> tell;
    void present(const Message &message) override { tell(message); }
};

// A probe's messages: a fixture without a board fails its probe twice a
// second, which is the answer asked for, not news.
class SilentMessages final : public MessagePresenter
{
public:
    void present(const Message &) override {}
};

struct Board
{
    BoardState state;
    // The program's options as the board's bench takes them: nothing
    // printed by the bench itself, and the replies kept for the report.
    GlobalOptions options;
    BoardMessages messages;
    std::unique_ptr<QThread> thread;
    // What its record will hold, made as its steps end, and the board's
    // time since its record began, on the monotonic clock.
    line::BoardRecord record;
    QElapsedTimer recordClock;
};

class Station
{
public:
    Station(const GlobalOptions &options, StopSignals &stopSignals, const std::vector<Step> &steps,
            const StationSetup &setup, LineRecords *records)
        : m_options(options), m_stopSignals(stopSignals), m_steps(steps), m_setup(setup),
          m_live(!options.json && !options.quiet && stdoutIsTerminal()), m_records(records)
    {
    }

    ~Station()
    {
        m_ending = true;
        waitForBoards();
    }

    int run();

private:
    void start(const StationPort &port);
    // On a board's thread: sends the probe every kProbeEveryMs until a board
    // answers it (answered) or a probe goes unanswered (!answered). Returns
    // the reply; nullopt when the station ends first.
    std::optional<QByteArray> probeUntil(const QString &device, bool answered);
    void boardAnswered(std::size_t index, const QByteArray &reply);
    // The board's record begins: its first step runs.
    void beginRecord(Board &board);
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
#ifndef _WIN32
    // NextBoard::Enter: starts a board on each fixture that is free. Not on
    // Windows, where --next enter is refused.
    void enterPressed();
#endif
    // The ports that fit now; none, the station refused, when a pattern fits
    // more than one.
    std::optional<StationPorts> presentPorts();
    void prompt();
    void tell(std::size_t index, const Message &message);
    // --each: starts a board on each fixture that has one and is free, and
    // frees a fixture whose board has gone.
    void look();
    bool running() const;
    void waitForBoards();
    void endIfDone();
    // Writes text on stdout; on a terminal above the progress lines, which
    // are drawn again below it.
    void print(const std::string &text);
    void draw();
    // Posts work to the program's thread from a board's.
    template <typename F> void post(F &&work)
    {
        QMetaObject::invokeMethod(&m_loop, std::forward<F>(work), Qt::QueuedConnection);
    }

    const GlobalOptions &m_options;
    StopSignals &m_stopSignals;
    const std::vector<Step> &m_steps;
    const StationSetup m_setup;
    const bool m_live; // progress lines redrawn in place
    LineRecords *const m_records;
    std::string m_waitingDrawn; // the records' line as last drawn
    QEventLoop m_loop;
    // The boards by the order they started in: on a run of the ports there
    // are now, every board, for the summary; in a station loop only those
    // that run or whose fixture is not yet free, so that a loop of a
    // month's boards costs what one of a few does.
    std::map<std::size_t, std::unique_ptr<Board>> m_boards;
    std::size_t m_started = 0; // boards started, the next one's index
    // --each: the fixtures whose board is running or has ended but is
    // still plugged in, by name.
    std::map<QString, bool /* ended */> m_fixtures;
    Tally m_tally;
    int m_status = kExitDone; // the highest of the boards' statuses
    int m_drawn = 0;
    bool m_dirty = false;
    std::optional<std::string> m_refused; // --each: a --port name refused
    std::atomic<bool> m_ending = false;   // probes give up: the station ends
    bool m_inputEnded = false;            // NextBoard::Enter: no more Enter
};

int Station::run()
{
    QObject::connect(&m_stopSignals, &StopSignals::stopRequested, &m_loop, [this] { endIfDone(); });
    QTimer drawing;
    if (m_live) {
        QObject::connect(&drawing, &QTimer::timeout, &m_loop, [this] {
            if (m_dirty || (m_records && m_records->waitingText() != m_waitingDrawn))
                draw();
        });
        drawing.start(kDrawEveryMs);
    }
    QTimer looking;
    m_dirty = true;
#ifndef _WIN32
    std::optional<QSocketNotifier> enter;
    if (m_setup.each && m_setup.next == NextBoard::Enter) {
        enter.emplace(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&*enter, &QSocketNotifier::activated, &m_loop, [this, &enter] {
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got > 0 && std::memchr(buffer, '\n', std::size_t(got))) {
                enterPressed();
            } else if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                // End of input: no next board will be asked for.
                enter->setEnabled(false);
                m_inputEnded = true;
                endIfDone();
            }
        });
        prompt();
    }
#endif
    if (m_setup.each && m_setup.next != NextBoard::Enter && !m_live && !m_options.quiet) {
        // Outside a terminal there is no line that waits: it is said once,
        // on stderr with --json, whose stdout carries only objects.
        const std::string text =
            "waiting for a board: " + m_options.ports.join(QStringLiteral(", ")).toStdString() +
            "\n";
        if (m_options.json)
            std::fputs(text.c_str(), stderr);
        else
            print(text);
    }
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

    const int status = m_status;
    if (m_live) {
        // The progress lines stay as the boards ended, above the summary (a
        // station loop's line that waited for a board goes).
        draw();
        m_drawn = 0;
    }
    std::vector<BoardState> states;
    for (const auto &[index, board] : m_boards)
        states.push_back(board->state);
    if (m_options.json)
        Stdout::write(jsonText(m_setup.each ? summaryJson(m_tally, status)
                                            : summaryJson(m_tally, status, &states, &m_steps)));
    else if (m_setup.each)
        Stdout::write(tallyText(m_tally) + "\n");
    else {
        // Built in place: a conditional literal prepended to the table
        // trips GCC 12's -Wrestrict at -O3 (a false positive in
        // basic_string::insert).
        std::string text = m_live ? "\n" : "";
        text += summaryTable(states, m_steps);
        Stdout::write(text);
    }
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
        post([this, index, message] { tell(index, message); });
    };
    Board &ours = *board;
    m_boards.emplace(index, std::move(board));
    const bool probe = m_setup.next == NextBoard::Probe && m_setup.each;
    ours.state.waiting = probe;
    if (m_records && !probe)
        beginRecord(ours);
    ours.thread.reset(QThread::create([this, &ours, index, probe, device = port.device] {
        if (probe) {
            const std::optional<QByteArray> reply = probeUntil(device, true);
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
            Bench bench(
                ours.options, m_stopSignals,
                BoardSetup{.device = device,
                           .messages = &ours.messages,
                           .uploadProgress = [this, index](int percent) {
                               post([this, index, percent] { uploadProgress(index, percent); });
                           }});
            end = bench.runSequence(
                m_steps, [this, index](const Step &, const StepResult &result, std::size_t done) {
                    post([this, index, done, result] { stepEnded(index, done, result); });
                });
        }
        post([this, index, end, ms = clock.elapsed()] { boardEnded(index, end, ms); });
        // The next board is the one that answers after this one has gone.
        if (probe && probeUntil(device, false))
            post([this, index] { boardGone(index); });
    }));
    ours.thread->start();
    m_dirty = true;
}

std::optional<QByteArray> Station::probeUntil(const QString &device, bool answered)
{
    SilentMessages silent;
    GlobalOptions options = m_options;
    options.quiet = true;
    options.json = true;
    Bench bench(options, m_stopSignals,
                BoardSetup{.device = device, .messages = &silent, .uploadProgress = {}});
    const std::vector<Step> probe{m_setup.probe};
    auto ending = [this] { return StopSignals::caught() || m_ending || Stdout::failed(); };
    while (!ending()) {
        QElapsedTimer clock;
        clock.start();
        QByteArray reply;
        bench.runSequence(probe, [&](const Step &, const StepResult &result, std::size_t) {
            if (exitStatusFor(result) == kExitDone)
                reply = result.received;
        });
        if (!reply.isEmpty() == answered && !ending())
            return reply;
        while (clock.elapsed() < kProbeEveryMs && !ending())
            QThread::msleep(20);
    }
    return std::nullopt;
}

void Station::boardAnswered(std::size_t index, const QByteArray &reply)
{
    Board &board = *m_boards.at(index);
    board.state.waiting = false;
    board.state.name = reply;
    if (m_records) {
        beginRecord(board);
        // The probe's reply names the board unless a step of the sequence
        // does.
        if (board.record.boardId.isEmpty())
            board.record.boardId = QString::fromLatin1(withoutLineEnd(reply));
    }
    m_dirty = true;
}

void Station::beginRecord(Board &board)
{
    board.record = m_records->begin(board.state.port.device);
    board.recordClock.start();
    m_records->status(board.state.port.device, QStringLiteral("testing"), m_steps.front().line,
                      board.record.boardId);
}

void Station::stepEnded(std::size_t index, std::size_t step, const StepResult &result)
{
    BoardState &state = m_boards.at(index)->state;
    state.percent = -1;
    if (exitStatusFor(result) == kExitDone) {
        state.done = step + 1;
        // The step that names the board names it on its line too.
        if (m_steps[step].await.namesBoard && !result.received.isEmpty())
            state.name = result.received;
    } else {
        state.stoppedAt = step;
        state.result = result;
    }
    if (m_records) {
        line::BoardRecord &record = m_boards.at(index)->record;
        m_records->addStep(record, m_steps[step], result);
        if (exitStatusFor(result) == kExitDone && step + 1 < m_steps.size())
            m_records->status(state.port.device, QStringLiteral("testing"), m_steps[step + 1].line,
                              record.boardId);
    }
    // A station loop's board line follows a step that failed at once and
    // names its line, the step and the reason: they are told once.
    const bool boardLineFollows = m_setup.each && exitStatusFor(result) != kExitDone;
    if (m_options.json)
        Stdout::write(jsonText(stepJson(state.port, m_steps[step], result)));
    else if (!m_live && !m_options.quiet && !boardLineFollows)
        print(stepLogLine(state.port, m_steps[step], result));
    m_dirty = true;
}

void Station::uploadProgress(std::size_t index, int percent)
{
    m_boards.at(index)->state.percent = percent;
    m_dirty = true;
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
        m_dirty = true;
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
    if (m_records) {
        // The board is done once its record is kept; a record that cannot
        // be kept fails the board.
        line::BoardRecord &record = board.record;
        const Step *failedStep = state.stoppedAt ? &m_steps[*state.stoppedAt] : nullptr;
        m_records->end(record, board.recordClock.elapsed(), state.status, state.reason, failedStep,
                       state.stoppedAt ? &state.result : nullptr);
        if (const std::string lost = m_records->keep(record); !lost.empty()) {
            if (state.status == kExitDone)
                state.status = kExitFailed;
            state.reason = lost;
        }
        m_records->status(state.port.device, record.result, 0, record.boardId);
    }
    m_tally.add(state.status);
    m_status = std::max(m_status, state.status);
    m_dirty = true;
    if (m_setup.each) {
        m_fixtures[state.port.name] = true;
        if (m_options.json)
            Stdout::write(jsonText({{QStringLiteral("board"), boardJson(state, m_steps)}}));
        else
            print(boardLine(state, m_steps) + "\n");
        if (m_setup.next != NextBoard::Probe)
            forget(index);
        if (m_setup.next == NextBoard::Enter && !running())
            prompt();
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
    if (!m_options.json)
        print(board.state.port.name.toStdString() + ": ready for the next board\n");
    if (m_records)
        m_records->status(board.state.port.device, QStringLiteral("idle"));
    m_dirty = true;
    forget(index);
}

#ifndef _WIN32
void Station::enterPressed()
{
    if (StopSignals::caught() || Stdout::failed() || m_refused)
        return;
    const std::optional<StationPorts> present = presentPorts();
    if (!present)
        return;
    bool started = false;
    for (const StationPort &port : present->ports) {
        if (comPortNumber(port.name.toStdString()) == 0 && !QFileInfo::exists(port.device))
            continue;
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
#endif

void Station::prompt()
{
    // On a terminal the line that waits says it.
    if (m_live || m_options.quiet)
        return;
    const std::string text = "press Enter to test the next board\n";
    if (m_options.json)
        std::fputs(text.c_str(), stderr);
    else
        print(text);
}

void Station::tell(std::size_t index, const Message &message)
{
    // On a terminal the summary gives the reason; the progress lines stay
    // whole.
    if (m_live)
        return;
    const BoardState &state = m_boards.at(index)->state;
    const std::string port = state.port.name.toStdString();
    // A board's upload reports its percentage until its step ends.
    std::string out;
    for (const std::string &line : messageLines(message, state.percent >= 0))
        out += std::string(kProgram) + ": " + port + ": " + line + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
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
    for (const StationPort &port : present->ports) {
        // A name that is no pattern stands for its port even while it is
        // absent; COM1 and COM2 are always there.
        if (comPortNumber(port.name.toStdString()) == 0 && !QFileInfo::exists(port.device))
            continue;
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
            if (!m_options.json)
                print(fixture->first.toStdString() + ": ready for the next board\n");
            if (m_records)
                m_records->status(fixture->first, QStringLiteral("idle"));
            fixture = m_fixtures.erase(fixture);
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

void Station::print(const std::string &text)
{
    if (!m_live) {
        Stdout::write(text);
        return;
    }
    // The progress lines are taken away, the text written where they were,
    // and they come back below it.
    std::string out = m_drawn > 0 ? "\033[" + std::to_string(m_drawn) + "A\r\033[J" : "";
    m_drawn = 0;
    Stdout::write(out + text);
    draw();
}

void Station::draw()
{
    // Without wrapping, a line longer than the terminal is cut rather than
    // taking two rows, so that moving up over the lines stays right.
    std::string text = "\033[?7l";
    if (m_drawn > 0)
        text += "\033[" + std::to_string(m_drawn) + "A\r";
    int lines = 0;
    for (const auto &[index, board] : m_boards) {
        // A station loop keeps only the boards that run; the others have
        // their line above.
        if (m_setup.each && board->state.ended)
            continue;
        text += "\033[K" + boardLine(board->state, m_steps) + "\n";
        ++lines;
    }
    if (m_setup.each && lines == 0 && m_loop.isRunning()) {
        text += std::string("\033[K") +
                (m_setup.next == NextBoard::Enter ? "press Enter to test the next board: "
                                                  : "waiting for a board: ") +
                m_options.ports.join(QStringLiteral(", ")).toStdString() + "\n";
        ++lines;
    }
    if (m_records) {
        m_waitingDrawn = m_records->waitingText();
        if (!m_waitingDrawn.empty()) {
            text += "\033[K" + m_waitingDrawn + "\n";
            ++lines;
        }
    }
    text += "\033[J\033[?7h";
    m_drawn = lines;
    m_dirty = false;
    Stdout::write(text);
}

} // namespace

int runStation(const GlobalOptions &options, StopSignals &stopSignals,
               const std::vector<Step> &steps, const StationSetup &setup, LineRecords *records)
{
    Station station(options, stopSignals, steps, setup, records);
    return station.run();
}

} // namespace lumaport::cli
