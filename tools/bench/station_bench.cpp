// Station benchmark: prints figures, checks nothing.
//
//   station_bench [RUNS]
//   station_bench loop [BOARDS]
//
// The README's board sequence (a font upload, commands, text, the chip's
// answer awaited, a wait) run by lumaport-cli on 1, 4 and 8 virtual chips at
// once, RUNS times each (default 5), all in one run of this program. For
// each size: the median wall time of the whole run (the program's start to
// its end), its ratio to the time for one board (goal: at most 1.15 at 8),
// and lumaport-cli's CPU time (user and system, every thread) per board.
// Then what the simulators saw: font uploads rebuilt whole, silences between
// font blocks shorter than the chip's 30 ms (none is the goal), and blocks
// that came too close together to be timed at all. Last, one board's
// sequence with ten replies awaited, plain and each judged: the wall-time
// ratio of measuring (goal: at most 1.01).
//
// The simulators run with their default --min-gap-ms (30). A pseudo-terminal
// has no baud rate: an upload is 48 silences of 30 ms and little else.
//
// With "loop": one station loop, `run --each --next enter --no-journal`, on
// the 8 simulators for BOARDS boards (default 200,000), Enter pressed as soon
// as it asks for the next boards. Its sequence is one step, the chip's
// answer awaited, so that the loop's own cost is what is measured. Printed:
// its resident memory and its CPU time per board (from the kernel's account
// of the process) over the boards 2,000 to 12,000 and over the last 10,000,
// and their ratios, end to start (goal: both near 1). STATION_BENCH_CLI names
// another lumaport-cli to measure (an older build, say).
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace lumaport;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMostBoards = 8;

struct RunFigures
{
    double wallMs = 0;
    double cpuMs = 0;
    int status = -1;
};

// One run of lumaport-cli over the first boards ports, with its CPU time from
// the kernel's account of the child.
RunFigures runStation(const QStringList &ports, int boards, const QString &sequence)
{
    std::vector<QByteArray> words{LUMAPORT_CLI_PATH, "--quiet", "--json"};
    for (int i = 0; i < boards; ++i) {
        words.push_back("--port");
        words.push_back(QFile::encodeName(ports[i]));
    }
    words.push_back("run");
    words.push_back(QFile::encodeName(sequence));
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    RunFigures figures;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return figures;
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    figures.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    figures.cpuMs = (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1000.0 +
                    (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1000.0;
    figures.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return figures;
}

// What the simulators have logged so far.
struct SimCounts
{
    int rebuilt = 0;       // uploads rebuilt whole
    QStringList shortGaps; // silences between font blocks shorter than 30 ms
    int unmeasured = 0;    // blocks that came too close to be timed
};

SimCounts simCounts(const QString &dir, int sims)
{
    SimCounts counts;
    for (int i = 0; i < sims; ++i) {
        const QDir simDir(QDir(dir).filePath(QStringLiteral("sim%1").arg(i)));
        const QStringList logs = simDir.entryList({QStringLiteral("*.log")}, QDir::Files);
        QFile file(simDir.filePath(logs.value(0)));
        if (logs.size() != 1 || !file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &bytes : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(bytes);
            counts.rebuilt += line.contains(QStringLiteral("complete: 48 blocks")) ? 1 : 0;
            counts.unmeasured += line.contains(QStringLiteral("not measured")) ? 1 : 0;
            if (line.contains(QStringLiteral("ms of silence before this font block")))
                counts.shortGaps << QStringLiteral("sim%1 %2").arg(i).arg(line.left(120));
        }
    }
    return counts;
}

// One station loop over ports for boards boards, Enter given each time it
// asks; prints its figures. False when it could not run.
bool runLoop(const QStringList &ports, const QString &sequence, long boards)
{
    const QByteArray cli = qEnvironmentVariableIsEmpty("STATION_BENCH_CLI")
                               ? QByteArray(LUMAPORT_CLI_PATH)
                               : qgetenv("STATION_BENCH_CLI");
    std::vector<QByteArray> words{cli};
    for (const QString &port : ports) {
        words.push_back("--port");
        words.push_back(QFile::encodeName(port));
    }
    for (const char *word : {"run", "--each", "--next", "enter", "--no-journal"})
        words.push_back(word);
    words.push_back(QFile::encodeName(sequence));
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int toStation[2];
    int fromStation[2];
    if (::pipe(toStation) != 0 || ::pipe(fromStation) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toStation[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromStation[1], 1);
    posix_spawn_file_actions_addclose(&actions, toStation[1]);
    posix_spawn_file_actions_addclose(&actions, fromStation[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toStation[0]);
    ::close(fromStation[1]);
    if (spawned != 0)
        return false;

    // The windows measured: [from, to) in boards ended.
    constexpr long kWarmUp = 2000;
    constexpr long kWindow = 10000;
    const long windows[][2] = {{kWarmUp, kWarmUp + kWindow}, {boards - kWindow, boards}};
    bench::ProcessUse at[2][2];
    long ended = 0;
    std::string pending;
    char buffer[65536];
    const auto start = Clock::now();
    bool asked = false;
    while (ended < boards) {
        const ssize_t got = ::read(fromStation[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        pending.append(buffer, std::size_t(got));
        std::size_t lineEnd = 0;
        while ((lineEnd = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, lineEnd);
            pending.erase(0, lineEnd + 1);
            if (line.find(": passed, ") != std::string::npos ||
                line.find(": failed") != std::string::npos ||
                line.find(": timed out") != std::string::npos) {
                ++ended;
                for (int w = 0; w < 2; ++w)
                    for (int edge = 0; edge < 2; ++edge)
                        if (ended == windows[w][edge])
                            at[w][edge] = bench::processUse(pid);
                if (line.find(": passed, ") == std::string::npos)
                    std::fprintf(stderr, "station_bench: %s\n", line.c_str());
            } else if (line.starts_with("press Enter")) {
                asked = true;
            }
        }
        if (asked && ended < boards) {
            asked = false;
            if (::write(toStation[1], "\n", 1) != 1)
                break;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(toStation[1]); // the end of input ends the loop
    while (::read(fromStation[0], buffer, sizeof buffer) > 0) {
    }
    ::close(fromStation[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (ended < boards) {
        std::fprintf(stderr, "station_bench: the loop ended after %ld boards\n", ended);
        return false;
    }
    auto cpuPerBoardMs = [&](int w) {
        return (at[w][1].cpuSeconds - at[w][0].cpuSeconds) * 1000.0 /
               double(windows[w][1] - windows[w][0]);
    };
    std::printf("lumaport-cli run --each --next enter --no-journal, %zu fixtures, %ld boards "
                "in %.0f s (%.0f boards/s), exit status %d\n",
                std::size_t(ports.size()), boards, seconds, double(boards) / seconds,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::printf("%-22s %12s %16s\n", "boards", "RSS MB", "CPU ms/board");
    for (int w = 0; w < 2; ++w)
        std::printf("%9ld to %-9ld %12.1f %16.3f\n", windows[w][0], windows[w][1],
                    at[w][1].residentBytes / 1e6, cpuPerBoardMs(w));
    std::printf("%-22s %12.3f %16.3f\n", "end / start",
                at[1][1].residentBytes / at[0][1].residentBytes,
                cpuPerBoardMs(1) / cpuPerBoardMs(0));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool loop = argc > 1 && std::strcmp(argv[1], "loop") == 0;
    const int runs = !loop && argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const long loopBoards = loop && argc > 2 ? std::max(30000L, std::atol(argv[2])) : 200000L;
    QTemporaryDir dir;
    const QString sequence = dir.filePath(QStringLiteral("board.seq"));
    {
        QFile file(sequence);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("# board bring-up\n"
                   "font upload 1 " LUMAPORT_FONT_FIXTURES "/font_1bit.bmp\n"
                   "send \"clear screen\"\n"
                   "send \"set cursor position\" --x 2 --y 1\n"
                   "text \"BOARD OK\"\n"
                   "send \"get device id\" --until \"\\r\" --timeout 1000\n"
                   "wait 200\n");
    }

    std::vector<std::unique_ptr<QProcess>> sims;
    QStringList ports;
    for (int i = 0; i < kMostBoards; ++i) {
        const QString simDir = dir.filePath(QStringLiteral("sim%1").arg(i));
        QDir().mkpath(simDir);
        auto sim = std::make_unique<QProcess>();
        sim->setStandardOutputFile(QProcess::nullDevice());
        // The simulators are the measuring instrument: they time the silences
        // between font blocks by when their reading thread wakes, which must
        // not wait behind the boards for a core. Raised where that is
        // allowed (nice says why not, and runs it as it is, where not).
        sim->start(QStringLiteral("nice"),
                   {QStringLiteral("-n"), QStringLiteral("-10"), QStringLiteral(LUMAPORT_SIM_PATH),
                    QStringLiteral("--path-file"), simDir + QStringLiteral("/com1"),
                    QStringLiteral("--log-dir"), simDir});
        sims.push_back(std::move(sim));
    }
    for (int i = 0; i < kMostBoards; ++i) {
        QFile path(dir.filePath(QStringLiteral("sim%1/com1").arg(i)));
        for (int tries = 0; tries < 200 && !path.exists(); ++tries)
            QThread::msleep(25);
        if (!path.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "station_bench: simulator %d did not start\n", i);
            return 1;
        }
        ports << QString::fromUtf8(path.readAll()).trimmed();
    }
    if (loop) {
        const QString oneStep = dir.filePath(QStringLiteral("loop.seq"));
        QFile file(oneStep);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write("send \"get device id\" --until \"\\r\" --timeout 1000\n") < 0)
            return 1;
        file.close();
        const bool ran = runLoop(ports, oneStep, loopBoards);
        for (const auto &sim : sims) {
            sim->terminate();
            sim->waitForFinished(5000);
        }
        return ran ? 0 : 1;
    }

    std::printf("lumaport-cli run, the README's board sequence, %d runs each (medians)\n", runs);
    std::printf("%-7s %9s %7s %14s %7s %9s %11s %10s\n", "boards", "wall ms", "vs 1",
                "CPU ms/board", "status", "rebuilt", "short gaps", "not timed");
    double oneBoard = 0;
    SimCounts before;
    QStringList shortGaps;
    for (const int boards : {1, 4, 8}) {
        std::vector<double> walls;
        std::vector<double> cpus;
        int worst = 0;
        for (int run = 0; run < runs; ++run) {
            const RunFigures figures = runStation(ports, boards, sequence);
            walls.push_back(figures.wallMs);
            cpus.push_back(figures.cpuMs / boards);
            worst = std::max(worst, figures.status);
        }
        const double wall = bench::median(walls);
        if (boards == 1)
            oneBoard = wall;
        // The simulators' logs are flushed line by line.
        const SimCounts after = simCounts(dir.path(), kMostBoards);
        std::printf("%-7d %9.0f %7.3f %14.1f %7d %5d/%-3d %11lld %10d\n", boards, wall,
                    wall / oneBoard, bench::median(cpus), worst, after.rebuilt - before.rebuilt,
                    runs * boards, after.shortGaps.size() - before.shortGaps.size(),
                    after.unmeasured - before.unmeasured);
        before = after;
    }
    for (const QString &line : before.shortGaps)
        std::printf("  %s\n", line.toLocal8Bit().constData());

    // What measuring costs a board: the board sequence with ten replies
    // awaited, plain and then each judged (a reply check, a value with
    // limits and a marginal band, a step's time), on one board.
    const auto withTen = [&](const char *name, const QByteArray &judged) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        QFile board(sequence);
        if (!file.open(QIODevice::WriteOnly) || !board.open(QIODevice::ReadOnly))
            return QString();
        file.write(board.readAll());
        const QByteArray kinds[] = {
            " --expect-match '^LUMAPORT-SIM [a-z ]+\\r$'",
            " --measure id --take '([a-z]+) chip' --equals virtual",
            " --measure reply_ms --of time --units ms --max 1000 --marginal-max 500",
        };
        for (int i = 0; i < 10; ++i)
            file.write("send \"get device id\" --until \"\\r\" --timeout 1000" +
                       (judged.isEmpty() ? QByteArray() : kinds[i % 3]) + "\n");
        return path;
    };
    const QString plain = withTen("plain.seq", {});
    const QString measured = withTen("measured.seq", "judged");
    std::vector<double> plainWalls;
    std::vector<double> measuredWalls;
    int worst = 0;
    for (int run = 0; run < runs; ++run) {
        const RunFigures without = runStation(ports, 1, plain);
        const RunFigures with = runStation(ports, 1, measured);
        plainWalls.push_back(without.wallMs);
        measuredWalls.push_back(with.wallMs);
        worst = std::max({worst, without.status, with.status});
    }
    std::printf("ten measurements, 1 board: wall ms %.0f without, %.0f with (%.3f), status %d\n",
                bench::median(plainWalls), bench::median(measuredWalls),
                bench::median(measuredWalls) / bench::median(plainWalls), worst);

    for (const auto &sim : sims) {
        sim->terminate();
        sim->waitForFinished(5000);
    }
    return 0;
}
