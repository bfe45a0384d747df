// What the benchmarks share: what a process has used of the machine, the
// chip's lines and their pace, a program run to its end and timed, and the
// median and quantiles of a run's figures. The chip's line itself is the
// tests' pseudo-terminal pair (tests/support/PtyPair.h), the virtual chip the
// tests' lumaport-sim (tests/support/SimProcess.h), and the servers the
// tests' own (tests/support/PostgresServer.h, MosquittoServer.h).
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <sys/types.h>
#include <time.h>
#include <vector>

namespace lumaport::bench {

struct ProcessUse
{
    double cpuSeconds = 0;    // every thread, user and system
    double residentBytes = 0; // resident memory now
};

// What process pid (0: this one) has used so far, from /proc; zeros when it
// cannot be read (the process has gone).
ProcessUse processUse(pid_t pid = 0);

// One line as the chip might send it, without its line end: the line's
// number in seven digits, ": ", then printable characters up to width bytes.
QByteArray chipLine(qint64 n, int width);

// Sleeps until intervalMs after next (CLOCK_MONOTONIC) and makes that the
// next instant: a writer that calls it after each line keeps a steady pace
// however long its writes take.
void sleepInterval(timespec &next, int intervalMs);

using Clock = std::chrono::steady_clock;

// Milliseconds, with their fraction, since start.
double msSince(Clock::time_point start);
// UTC now in milliseconds with their fraction (a record says when its board
// ended in whole milliseconds of the same clock).
double utcMs();
void sleepMs(int ms);

// How a program run ended: its wall time, and its exit status (-1 when it
// could not be started or did not exit).
struct ProgramEnd
{
    double wallMs = 0;
    int status = -1;
};

// Runs words (the program first) to its end: standard input and output
// /dev/null, standard error appended to logPath, and no descriptor of this
// process handed down (a benchmark's sockets and databases stay its own).
ProgramEnd runProgram(std::vector<QByteArray> words, const QString &logPath);

// The p-quantile (0 to 1) of figures by nearest rank; NaN for no figures.
double quantile(std::vector<double> figures, double p);

// The middle figure (the upper one of an even count).
template <typename T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? T{} : v[v.size() / 2];
}

} // namespace lumaport::bench
