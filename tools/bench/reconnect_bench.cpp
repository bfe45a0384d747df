// lumaport-cli listen --reconnect against lumaport-sim unplugged and plugged
// back in, cycle after cycle (SIGUSR1), the simulator sending a numbered line
// every 20 ms whenever the listener holds the port. Prints whether every line
// arrived in order and once, the "gone" and "back" lines per cycle, the time
// from the device's return to reading again, and the listener's CPU while it
// waits for the device.
//
//   reconnect_bench [CYCLES] [AWAY_MS]      (50 cycles, 300 to 399 ms away each)
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

using namespace lumaport::bench;

namespace {

// Arrival times (ms on the benchmark's clock) of each line holding marker.
struct Watched
{
    QByteArray text;
    const char *marker;
    std::vector<qint64> seen;
    void take(const QByteArray &more, qint64 now)
    {
        const qsizetype before = text.count(marker);
        text += more;
        for (qsizetype i = before; i < text.count(marker); ++i)
            seen.push_back(now);
    }
};

bool waitUntil(const std::function<bool()> &done, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Blocks until an event: the tick below comes every 5 ms.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

int fail(const char *what)
{
    std::fprintf(stderr, "reconnect_bench: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int cycles = args.size() > 1 ? args[1].toInt() : 50;
    const int awayMs = args.size() > 2 ? args[2].toInt() : 300;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("port"));
    QTimer tick; // wakes the waits below
    tick.start(5);
    QElapsedTimer clock;
    clock.start();

    Watched plugged{{}, "plugged in as", {}};
    Watched unplugged{{}, "unplugged after line", {}};
    QProcess sim;
    QObject::connect(&sim, &QProcess::readyReadStandardOutput, [&] {
        const QByteArray more = sim.readAllStandardOutput();
        plugged.take(more, clock.elapsed());
        unplugged.take(more, clock.elapsed());
    });
    sim.start(QStringLiteral(LUMAPORT_SIM_PATH),
              {"--log-dir", dir.path(), "--link", link, "--numbered", "20"});
    if (!waitUntil([&] { return plugged.text.contains("stable name"); }))
        return fail("the simulator did not start");

    Watched gone{{}, "device gone", {}};
    Watched back{{}, "back after", {}};
    QByteArray out;
    QProcess cli;
    QObject::connect(&cli, &QProcess::readyReadStandardOutput,
                     [&] { out += cli.readAllStandardOutput(); });
    QObject::connect(&cli, &QProcess::readyReadStandardError, [&] {
        const QByteArray more = cli.readAllStandardError();
        gone.take(more, clock.elapsed());
        back.take(more, clock.elapsed());
    });
    cli.start(QStringLiteral(LUMAPORT_CLI_PATH), {"--port", link, "listen", "--reconnect"});
    if (!waitUntil([&] { return out.count('\n') >= 3; }))
        return fail("the listener reads nothing");

    const auto toggle = [&] { ::kill(pid_t(sim.processId()), SIGUSR1); };
    std::vector<double> returnMs;
    double waitCpu = 0;
    double waitWall = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        toggle();
        if (!waitUntil([&] { return int(gone.seen.size()) == cycle; }))
            return fail("no \"gone\" line");
        // The listener waits: its CPU over the time away.
        const double cpuBefore = processUse(pid_t(cli.processId())).cpuSeconds;
        const qint64 wallBefore = clock.elapsed();
        // Varied by up to 99 ms, so that the returns do not fall in step with
        // the listener's attempts, one every 100 ms.
        waitUntil([] { return false; }, awayMs + cycle * 37 % 100);
        waitCpu += processUse(pid_t(cli.processId())).cpuSeconds - cpuBefore;
        waitWall += double(clock.elapsed() - wallBefore) / 1000.0;
        toggle();
        if (!waitUntil([&] { return int(back.seen.size()) == cycle; }))
            return fail("no \"back\" line");
        if (int(plugged.seen.size()) != cycle)
            return fail("the simulator did not say it was plugged in");
        returnMs.push_back(double(back.seen.back() - plugged.seen.back()));
        const qsizetype lines = out.count('\n');
        if (!waitUntil([&] { return out.count('\n') >= lines + 5; }))
            return fail("no line after the return");
    }
    ::kill(pid_t(cli.processId()), SIGINT);
    cli.waitForFinished(20000);
    out += cli.readAllStandardOutput();
    const int exitStatus = cli.exitCode();
    sim.terminate();
    sim.waitForFinished(20000);

    // Every line in order and once: line k is the k-th line received.
    int received = 0;
    int wrong = 0;
    const QList<QByteArray> lines = out.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        ++received;
        const QByteArray expected =
            "line " + QByteArray::number(i + 1).rightJustified(6, '0') + '\r';
        if (lines[i] != expected)
            ++wrong;
    }
    const int lastUnplugged =
        QByteArray(unplugged.text.mid(unplugged.text.lastIndexOf("after line ") + 11))
            .split('\n')
            .value(0)
            .toInt();
    std::vector<double> sorted = returnMs;
    std::sort(sorted.begin(), sorted.end());
    std::printf("cycles                                   %d (%d to %d ms away each)\n", cycles,
                awayMs, awayMs + 99);
    std::printf("\"gone\" / \"back\" lines                    %zu / %zu\n", gone.seen.size(),
                back.seen.size());
    std::printf("numbered lines received                  %d (sent before the last unplugging: "
                "%d)\n",
                received, lastUnplugged);
    std::printf("lines missing, repeated or out of order  %d\n",
                wrong + std::max(0, lastUnplugged - received));
    std::printf("device back -> reading again, median     %.0f ms (min %.0f, max %.0f)\n",
                median(returnMs), sorted.front(), sorted.back());
    std::printf("CPU while waiting for the device         %.2f %% of a core (%.1f s away)\n",
                100.0 * waitCpu / waitWall, waitWall);
    std::printf("exit status after SIGINT                 %d\n", exitStatus);
    return 0;
}
