// Receiver benchmark: how fast the chip's bytes reach the received-data pane,
// how responsive the window stays meanwhile, and what receiving costs at rest.
//
// A pseudo-terminal plays the chip: it sends a 1 MB burst of 63-character lines
// (with a carriage return each) as fast as the line takes it. Prints, per run
// and as medians: bytes per second into the pane, the ratio to the 9600-baud
// line rate (960 bytes/s), and the window's event-loop lag during the burst;
// then the process CPU time used while receiving nothing for 10 s.
//
// Usage: receiver_bench [RUNS] [IDLE_SECONDS]   (offscreen: QT_QPA_PLATFORM=offscreen)
#include "app/main_window.h"
#include "receiver/Receiver.h"
#include "serial/Port.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

template <typename T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? T{} : v[v.size() / 2];
}

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            std::perror("write");
            return;
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int idleSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;

    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    qputenv("LUMAPORT_COM1", name);

    lumaport::TForm1 form;
    form.show();

    const qsizetype burst = 1 << 20;
    QByteArray lines;
    while (lines.size() < burst)
        lines += QByteArray(62, 'x') + char('0' + (lines.size() / 63) % 10) + '\r';
    lines.truncate(burst);

    std::vector<double> rates;
    std::vector<double> lags;
    for (int run = 0; run < runs; ++run) {
        form.Memo1->clear();
        form.Button2Click();
        if (lumaport::PortHandle.empty())
            return 1;
        // The pane gets one character per byte, a new line per CR.
        const qsizetype expected = burst + 1;
        std::vector<double> lagMs;
        QElapsedTimer tick;
        QTimer probe;
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            lagMs.push_back(double(tick.nsecsElapsed()) / 1e6 - 10.0);
            tick.restart();
        });
        QElapsedTimer clock;
        clock.start();
        tick.start();
        probe.start();
        std::thread chip([&] { writeAll(master, lines); });
        while (form.Memo1->document()->characterCount() < expected && clock.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        probe.stop();
        chip.join();
        form.Button3Click();
        const double rate = double(burst) / seconds;
        rates.push_back(rate);
        lags.push_back(median(lagMs));
        std::printf("run %d: %lld bytes in %.2f s = %.0f bytes/s (%.0fx line rate), "
                    "event loop lag median %.1f ms, max %.1f ms\n",
                    run + 1, qlonglong(burst), seconds, rate, rate / 960.0, median(lagMs),
                    lagMs.empty() ? 0.0 : *std::max_element(lagMs.begin(), lagMs.end()));
        std::fflush(stdout);
    }
    std::printf("median: %.0f bytes/s, %.0fx the 9600-baud line rate; event loop lag %.1f ms\n",
                median(rates), median(rates) / 960.0, median(lags));

    form.Button2Click();
    const double before = cpuSeconds();
    QEventLoop idle;
    QTimer::singleShot(idleSeconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    const double used = cpuSeconds() - before;
    form.Button3Click();
    std::printf("idle receiving: %.3f s CPU in %d s (%.2f%% of one core)\n", used, idleSeconds,
                100.0 * used / idleSeconds);
    ::close(slave);
    ::close(master);
    return 0;
}
