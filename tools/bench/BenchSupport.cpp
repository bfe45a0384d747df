/*
 * Process figures come from /proc, child programs are run through posix_spawn, and the rest is
 * small helpers for clocks, pacing and quantiles. Elapsed time is taken on the steady clock, while
 * utcMs() reads the real-time clock so that its result can be set against timestamps in records.
 * The functions share no state; the pacing instant belongs to the caller.
 */
#include "BenchSupport.h"

#include <QFile>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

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
    // Extraction starts at field 3, so n is the field number in stat itself. A line that ends
    // early leaves the missing times at zero.
    for (int n = 3; n <= 15 && rest >> field; ++n) {
        if (n == 14)
            utime = std::stoull(field);
        if (n == 15)
            stime = std::stoull(field);
    }
    // Both times are in clock ticks: at 100 ticks a second, 150 user and 50 system ticks give 2.0
    // seconds.
    use.cpuSeconds = double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
    std::ifstream statm(dir + "/statm");
    unsigned long long size = 0, resident = 0;
    statm >> size >> resident;
    // The second figure of statm counts pages, not bytes.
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

void sleepInterval(timespec &next, int intervalMs)
{
    next.tv_nsec += long(intervalMs) * 1000000L;
    // The nanoseconds must stay below a full second or clock_nanosleep refuses the instant: 1 s
    // 980 ms plus 50 ms becomes 2 s 30 ms.
    while (next.tv_nsec >= 1000000000L) {
        next.tv_nsec -= 1000000000L;
        ++next.tv_sec;
    }
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double utcMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

ProgramEnd runProgram(std::vector<QByteArray> words, const QString &logPath)
{
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const QByteArray log = QFile::encodeName(logPath);
    posix_spawn_file_actions_addopen(&actions, 2, log.constData(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // Comes after the three opens, so the child keeps 0 to 2 and loses the rest.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    ProgramEnd ended;
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return ended;
    int status = 0;
    ::waitpid(pid, &status, 0);
    ended.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ended;
}

double quantile(std::vector<double> figures, double p)
{
    if (figures.empty())
        return std::nan("");
    std::sort(figures.begin(), figures.end());
    // Half of four figures gives rank 2, the lower middle one, where median() takes the upper. The
    // clamp lifts rank 0, from p = 0, to the smallest figure.
    const auto rank = std::size_t(std::ceil(p * double(figures.size())));
    return figures[std::clamp<std::size_t>(rank, 1, figures.size()) - 1];
}

} // namespace lumaport::bench
