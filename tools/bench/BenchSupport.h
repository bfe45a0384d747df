// What the benchmarks share: what a process has used of the machine, the
// chip's lines and their pace, and the median of a run's figures. The chip's
// line itself is the tests' pseudo-terminal pair (tests/support/PtyPair.h).
#pragma once

#include <QByteArray>

#include <algorithm>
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

// The middle figure (the upper one of an even count).
template <typename T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? T{} : v[v.size() / 2];
}

} // namespace lumaport::bench
