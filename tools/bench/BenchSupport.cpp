/*
 * Reads CPU time and resident memory from /proc, and makes numbered text lines and paces them; no
 * state is kept here, so the caller holds the deadline that sleepInterval advances.
 */
#include "BenchSupport.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace lumaport::bench {

ProcessUse processUse(pid_t pid)
{
    const std::string dir = "/proc/" + (pid ? std::to_string(pid) : std::string("self"));
    std::ifstream stat(dir + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    ProcessUse use;
    if (text.empty())
        return use;
    // Fields after the command name (which may hold spaces) start at state,
    // field 3; utime and stime are fields 14 and 15.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int n = 3; n <= 15 && rest >> field; ++n) {
        if (n == 14)
            utime = std::stoull(field);
        if (n == 15)
            stime = std::stoull(field);
    }
    // Both times are in clock ticks: at 100 a second, 150 + 50 give 2.0 s.
    use.cpuSeconds = double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
    std::ifstream statm(dir + "/statm");
    // statm counts pages; size is read only to reach the second field.
    unsigned long long size = 0, resident = 0;
    statm >> size >> resident;
    use.residentBytes = double(resident) * double(::sysconf(_SC_PAGESIZE));
    return use;
}

QByteArray chipLine(qint64 n, int width)
{
    QByteArray line = QByteArray::number(n).rightJustified(7, '0') + ": ";
    for (int i = 0; line.size() < width; ++i)
        line += char(' ' + (n + i) % 95);
    return line;
}

// The deadline is absolute: one already past returns at once, so a late caller catches up.
void sleepInterval(timespec &next, int intervalMs)
{
    next.tv_nsec += long(intervalMs) * 1000000L;
    // clock_nanosleep rejects a tv_nsec of a whole second: 990 ms + 30 ms becomes 1 s and 20 ms.
    while (next.tv_nsec >= 1000000000L) {
        next.tv_nsec -= 1000000000L;
        ++next.tv_sec;
    }
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
}

} // namespace lumaport::bench
