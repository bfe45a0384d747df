#include "Station.h"

#include "Bench.h"
#include "CliTerminal.h"
#include "SerialPorts.h"
#include "StationReport.h"
#include "core/StopSignals.h"
#include "serial/PortDevices.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>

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

struct Board
{
    BoardState state;
    // The program's options as the board's bench takes them: nothing
    // printed by the bench itself, and the replies kept for the report.
    GlobalOptions options;
    BoardMessages messages;
    std::unique_ptr<QThread> thread;
};

class Station
{
public:
    Station(const GlobalOptions &options, StopSignals &stopSignals, const std::vector<Step> &steps,
            const StationSetup &setup)
        : m_options(options), m_stopSignals(stopSignals), m_steps(steps), m_setup(setup),
          m_live(!options.json && !options.quiet && stdoutIsTerminal())
    {
    }

    ~Station() { waitForBoards(); }

    int run();

private:
    void start(const StationPort &port);
    void stepEnded(std::size_t index, std::size_t step, const StepResult &result);
    void uploadProgress(std::size_t index, int percent);
    void boardEnded(std::size_t index, const SequenceEnd &end, qint64 ms);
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
    QEventLoop m_loop;
    std::vector<std::unique_ptr<Board>> m_boards;
    // --each: the fixtures whose board is running or has ended but is
    // still plugged in, by name.
    std::map<QString, bool /* ended */> m_fixtures;
    Tally m_tally;
    std::vector<int> m_statuses;
    int m_drawn = 0;
    bool m_dirty = false;
    std::optional<std::string> m_refused; // --each: a --port name refused
};

int Station::run()
{
    QObject::connect(&m_stopSignals, &StopSignals::stopRequested, &m_loop, [this] { endIfDone(); });
    QTimer drawing;
    if (m_live) {
        QObject::connect(&drawing, &QTimer::timeout, &m_loop, [this] {
            if (m_dirty)
                draw();
        });
        drawing.start(kDrawEveryMs);
    }
    QTimer looking;
    m_dirty = true;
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
    waitForBoards();
    if (m_refused)
        throw UsageError(*m_refused);

    const int status = stationStatus(m_statuses);
    if (m_live) {
        // The progress lines stay as the boards ended, above the summary (a
        // station loop's line that waited for a board goes).
        draw();
        m_drawn = 0;
    }
    std::vector<BoardState> states;
    for (const auto &board : m_boards)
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
    const std::size_t index = m_boards.size();
    auto board = std::make_unique<Board>();
    board->state.port = port;
    board->options = m_options;
    board->options.quiet = true;
    board->options.json = true;
    board->messages.tell = [this, index](const Message &message) {
        post([this, index, message] { tell(index, message); });
    };
    Board &ours = *board;
    m_boards.push_back(std::move(board));
    ours.thread.reset(QThread::create([this, &ours, index, device = port.device] {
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
    }));
    ours.thread->start();
    m_dirty = true;
}

void Station::stepEnded(std::size_t index, std::size_t step, const StepResult &result)
{
    BoardState &state = m_boards[index]->state;
    state.percent = -1;
    if (exitStatusFor(result) == kExitDone) {
        state.done = step + 1;
    } else {
        state.stoppedAt = step;
        state.result = result;
    }
    if (m_options.json)
        Stdout::write(jsonText(stepJson(state.port, m_steps[step], result)));
    else if (!m_live && !m_options.quiet)
        print(stepLogLine(state.port, m_steps[step], result));
    m_dirty = true;
}

void Station::uploadProgress(std::size_t index, int percent)
{
    m_boards[index]->state.percent = percent;
    m_dirty = true;
}

void Station::boardEnded(std::size_t index, const SequenceEnd &end, qint64 ms)
{
    Board &board = *m_boards[index];
    board.thread->wait();
    board.thread.reset();
    BoardState &state = board.state;
    state.ended = true;
    state.status = end.status;
    state.done = end.done;
    state.ms = ms;
    state.reason = end.reason;
    if (state.reason.empty() && end.status >= kExitSignalBase)
        state.reason = "stopped by signal " + std::to_string(end.status - kExitSignalBase);
    else if (state.reason.empty() && end.status != kExitDone)
        state.reason = "the port failed after the last step";
    m_tally.add(end.status);
    m_statuses.push_back(end.status);
    m_dirty = true;
    if (m_setup.each) {
        m_fixtures[state.port.name] = true;
        if (m_options.json)
            Stdout::write(jsonText({{QStringLiteral("board"), boardJson(state, m_steps)}}));
        else
            print(boardLine(state, m_steps) + "\n");
    }
    endIfDone();
}

void Station::tell(std::size_t index, const Message &message)
{
    // On a terminal the summary gives the reason; the progress lines stay
    // whole.
    if (m_live)
        return;
    const std::string port = m_boards[index]->state.port.name.toStdString();
    std::string text = message.text;
    for (std::size_t at = 0; (at = text.find("\n\r", at)) != std::string::npos;)
        text.erase(at + 1, 1);
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, port.c_str(),
                     text.substr(start, end - start).c_str());
        start = end + 1;
    }
    if (!message.reason.empty())
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, port.c_str(), message.reason.c_str());
}

void Station::look()
{
    if (StopSignals::caught() || Stdout::failed() || m_refused) {
        endIfDone();
        return;
    }
    const StationPorts present = matchPorts(m_options.ports, Bench::portsRoot());
    if (!present.error.isEmpty()) {
        // A prefix that fits a second adapter plugged in since: a usage
        // error once the boards that run have ended.
        m_refused = present.error.toStdString();
        endIfDone();
        return;
    }
    std::vector<QString> names;
    for (const StationPort &port : present.ports) {
        // A name that is no pattern stands for its port even while it is
        // absent; COM1 and COM2 are always there.
        if (comPortNumber(port.name.toStdString()) == 0 && !QFileInfo::exists(port.device))
            continue;
        names.push_back(port.name);
        if (!m_fixtures.contains(port.name) &&
            (m_setup.count == 0 || int(m_boards.size()) < m_setup.count)) {
            m_fixtures[port.name] = false;
            start(port);
        }
    }
    for (auto fixture = m_fixtures.begin(); fixture != m_fixtures.end();) {
        const bool gone = std::find(names.begin(), names.end(), fixture->first) == names.end();
        if (fixture->second && gone) {
            if (!m_options.json)
                print(fixture->first.toStdString() + ": ready for the next board\n");
            fixture = m_fixtures.erase(fixture);
        } else {
            ++fixture;
        }
    }
}

void Station::waitForBoards()
{
    for (const auto &board : m_boards)
        if (board->thread)
            board->thread->wait();
}

bool Station::running() const
{
    return std::any_of(m_boards.begin(), m_boards.end(),
                       [](const auto &board) { return !board->state.ended; });
}

void Station::endIfDone()
{
    if (running())
        return;
    const bool counted = m_setup.count > 0 && int(m_boards.size()) >= m_setup.count;
    if (!m_setup.each || counted || StopSignals::caught() || Stdout::failed() || m_refused)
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
    for (const auto &board : m_boards) {
        // A station loop keeps only the boards that run; the others have
        // their line above.
        if (m_setup.each && board->state.ended)
            continue;
        text += "\033[K" + boardLine(board->state, m_steps) + "\n";
        ++lines;
    }
    if (m_setup.each && lines == 0 && m_loop.isRunning()) {
        text += "\033[Kwaiting for a board: " +
                m_options.ports.join(QStringLiteral(", ")).toStdString() + "\n";
        ++lines;
    }
    text += "\033[J\033[?7h";
    m_drawn = lines;
    m_dirty = false;
    Stdout::write(text);
}

} // namespace

int runStation(const GlobalOptions &options, StopSignals &stopSignals,
               const std::vector<Step> &steps, const StationSetup &setup)
{
    Station station(options, stopSignals, steps, setup);
    return station.run();
}

} // namespace lumaport::cli
