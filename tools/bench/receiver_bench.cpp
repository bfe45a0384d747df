// Receiver benchmark: what receiving costs in the real window, with a
// pseudo-terminal playing the chip.
//
//   line rate   96-byte lines (95 characters and a carriage return) every 100 ms,
//               the 9600-baud line rate, for LINE_SECONDS: CPU time of the whole
//               process (every thread, from /proc), as a share of one core.
//   idle        receiving with nothing arriving, for IDLE_SECONDS.
//   flood       1 MB of lines as fast as the line takes it, RUNS times: bytes per
//               second into the pane, CPU time per wall-clock second (cores),
//               and how long a click on the window waits during the flood.
//   memory      MEMORY_MB of lines into the window, in a process of its own:
//               resident memory grown per received byte, beside the floor of the
//               pane's text widget (a plain QPlainTextEdit of the same size and
//               wrapping given the same lines in one piece, undo off), measured
//               in another process of its own in the same run; and the CPU cost
//               of a received byte over the first and the last megabyte. The
//               floor's lines stay allocated while it is measured, as the
//               window's do, so both count the document's copy of the text.
//   paced       PACED_MB of lines (none unless given) into the window one line
//               at a time, each sent once the last is in the pane: resident
//               memory per received byte when every line is shown on its own,
//               as at the line rate (about 3 minutes per MB).
//
// Usage: receiver_bench [RUNS] [IDLE_SECONDS] [LINE_SECONDS] [MEMORY_MB] [PACED_MB]
// (offscreen unless QT_QPA_PLATFORM says otherwise; 0 MB skips a memory run).
#include "BenchSupport.h"
#include "app/main_window.h"
#include "history/ReceivedHistory.h"
#include "support/PtyPair.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using lumaport::bench::median;
using lumaport::test::PtyPair;

// The window's session as the program makes it, its messages on stderr; COM1
// is the pseudo-terminal named in the environment by then.
lumaport::SessionSetup windowSetup()
{
    static lumaport::StderrPresenter messages;
    return {.messages = &messages};
}

// CPU time of every thread of this process so far.
double processCpuSeconds()
{
    return lumaport::bench::processUse().cpuSeconds;
}

// Resident memory of this process, bytes.
double residentBytes()
{
    return lumaport::bench::processUse().residentBytes;
}

void writeAll(int fd, const char *data, qsizetype size)
{
    if (!lumaport::test::writeAll(fd, data, size))
        std::perror("write");
}

// Lines as the chip might send them: a number, text, a carriage return.
QByteArray chipLines(qsizetype size, char end)
{
    QByteArray lines;
    lines.reserve(size + 96);
    for (int n = 0; lines.size() < size; ++n)
        lines += lumaport::bench::chipLine(n, 95) + end;
    lines.truncate(size);
    return lines;
}

// Runs the event loop until the pane holds `expected` characters or 10 minutes
// passed; calls `progress` with the count whenever the pane's text changed. The
// loop sleeps while nothing happens, so the benchmark adds no CPU time of its own.
template <typename Progress>
bool receiveUntil(lumaport::TForm1 &form, qsizetype expected, Progress progress)
{
    lumaport::ReceivedHistory &history = form.received().history();
    if (history.size() >= expected)
        return true;
    QEventLoop loop;
    bool reached = false;
    const auto changed =
        QObject::connect(&history, &lumaport::ReceivedHistory::textChanged, &loop, [&] {
            const qsizetype now = history.size();
            progress(now);
            if (now >= expected) {
                reached = true;
                loop.quit();
            }
        });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(changed);
    return reached;
}

// Runs the event loop for `ms` milliseconds.
void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The chip's line, named as COM1 in the environment for the window to open.
struct Pty : PtyPair
{
    Pty() { qputenv("LUMAPORT_COM1", slavePath().c_str()); }
};

// Child process: the window receives `megabytes` of lines. Prints
// "window <resident growth per byte> <CPU s/MB first MB> <CPU s/MB last MB> <seconds>".
// With `paced`, the lines go out one at a time, each once the last is in the
// pane, as at the line rate: every line is then shown, laid out and painted on
// its own (a flood shows many lines at once and lays out only those in view).
int memoryWindow(int megabytes, bool paced)
{
    Pty pty;
    lumaport::TForm1 form(windowSetup());
    form.show();
    QCoreApplication::processEvents();
    const qsizetype total = qsizetype(megabytes) << 20;
    const QByteArray lines = chipLines(total, '\r');
    form.Button2Click();
    if (!form.session().portOpen())
        return 1;
    QCoreApplication::processEvents();
    const double before = residentBytes();
    const qsizetype start = form.received().history().size();
    const qsizetype mb = qsizetype(1) << 20;
    double cpuAt1 = 0, cpuAtLast = 0;
    const double cpu0 = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    const auto progress = [&](qsizetype now) {
        if (cpuAt1 == 0 && now - start >= mb)
            cpuAt1 = processCpuSeconds();
        if (cpuAtLast == 0 && now - start >= total - mb)
            cpuAtLast = processCpuSeconds();
    };
    bool done = true;
    if (paced) {
        for (qsizetype at = 0; done && at < total; at += 96) {
            const qsizetype size = std::min<qsizetype>(96, total - at);
            writeAll(pty.masterFd(), lines.constData() + at, size);
            done = receiveUntil(form, start + at + size, progress);
        }
    } else {
        std::thread chip([&] { writeAll(pty.masterFd(), lines.constData(), lines.size()); });
        done = receiveUntil(form, start + total, progress);
        chip.join();
    }
    const double cpuEnd = processCpuSeconds();
    const double seconds = double(clock.elapsed()) / 1000.0;
    // Whatever the pane still has to lay out or paint for the end of the text.
    runEvents(200);
    const double grown = residentBytes() - before;
    form.Button3Click();
    if (!done)
        return 1;
    std::printf("window %.2f %.3f %.3f %.1f\n", grown / double(total), cpuAt1 - cpu0,
                cpuEnd - cpuAtLast, seconds);
    return 0;
}

// Child process: the pane's text widget alone, the same lines inserted in one
// piece with undo off. Prints "floor <resident growth per byte>".
int memoryFloor(int megabytes)
{
    QPlainTextEdit edit;
    edit.setGeometry(260, 42, 202, 398);
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit.document()->setUndoRedoEnabled(false);
    edit.show();
    QCoreApplication::processEvents();
    const qsizetype total = qsizetype(megabytes) << 20;
    // The lines stay allocated until the end, as the window's do: freeing them
    // before measuring would hide the document's own copy of the text.
    const QString text = QString::fromLatin1(chipLines(total, '\n'));
    const double before = residentBytes();
    QTextCursor cursor(edit.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    runEvents(200);
    std::printf("floor %.2f\n", (residentBytes() - before) / double(total));
    return 0;
}

// Runs this program again in `mode`; returns its output line's numbers.
std::vector<double> child(const QString &mode, int megabytes)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {mode, QString::number(megabytes)});
    process.waitForFinished(-1);
    std::vector<double> numbers;
    std::istringstream line(process.readAllStandardOutput().toStdString());
    std::string word;
    line >> word;
    for (double x; line >> x;)
        numbers.push_back(x);
    return numbers;
}

// A click on the Send button posted to the event queue, as the operator's
// would arrive; returns milliseconds until the button's handler has run.
class ClickProbe : public QObject
{
public:
    explicit ClickProbe(QPushButton *button) : m_button(button)
    {
        connect(button, &QPushButton::clicked, this, [this] {
            if (m_posted.isValid()) {
                latencies.push_back(double(m_posted.nsecsElapsed()) / 1e6);
                m_posted.invalidate();
            }
        });
    }
    void click()
    {
        if (m_posted.isValid())
            return; // the last one has not been answered yet
        const QPointF at(m_button->width() / 2.0, m_button->height() / 2.0);
        const QPointF global = m_button->mapToGlobal(at);
        m_posted.start();
        QCoreApplication::postEvent(m_button, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                              Qt::LeftButton, Qt::LeftButton,
                                                              Qt::NoModifier));
        QCoreApplication::postEvent(m_button,
                                    new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }
    std::vector<double> latencies;

private:
    QPushButton *m_button;
    QElapsedTimer m_posted;
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--memory-window")
        return memoryWindow(std::max(2, atoi(argv[2])), false);
    if (argc == 3 && QByteArray(argv[1]) == "--memory-paced")
        return memoryWindow(std::max(2, atoi(argv[2])), true);
    if (argc == 3 && QByteArray(argv[1]) == "--memory-floor")
        return memoryFloor(std::max(2, atoi(argv[2])));
    const int runs = argc > 1 ? std::max(0, atoi(argv[1])) : 3;
    const int idleSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    const int lineSeconds = argc > 3 ? std::max(1, atoi(argv[3])) : 20;
    const int memoryMegabytes = argc > 4 ? std::max(0, atoi(argv[4])) : 20;
    const int pacedMegabytes = argc > 5 ? std::max(0, atoi(argv[5])) : 0;

    Pty pty;
    lumaport::TForm1 form(windowSetup());
    form.show();
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));

    // Line rate: one 96-byte line every 100 ms.
    {
        form.Button2Click();
        if (!form.session().portOpen())
            return 1;
        const int count = lineSeconds * 10;
        const QByteArray lines = chipLines(qsizetype(count) * 96, '\r');
        const double before = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        // The chip is a process of its own, so that its CPU time is not counted.
        const pid_t chip = ::fork();
        if (chip == 0) {
            timespec next{};
            ::clock_gettime(CLOCK_MONOTONIC, &next);
            for (int n = 0; n < count; ++n) {
                writeAll(pty.masterFd(), lines.constData() + n * 96, 96);
                lumaport::bench::sleepInterval(next, 100);
            }
            ::_exit(0);
        }
        const qsizetype expected = form.received().history().size() + lines.size();
        receiveUntil(form, expected, [](qsizetype) {});
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const double used = processCpuSeconds() - before;
        ::waitpid(chip, nullptr, 0);
        form.Button3Click();
        runEvents(50);
        // Scrolled to the end: the last line is in view and the first is not.
        // (The scroll bar cannot tell: its range counts lines not yet laid out
        // as one line each.)
        const QRect view = form.Memo1->viewport()->rect();
        const bool scrolled = view.contains(form.Memo1->cursorRect().center()) &&
                              form.Memo1->firstVisiblePosition() > 0;
        std::printf("line rate: %d lines of 96 bytes in %.1f s: %.3f s CPU = %.2f%% of one core "
                    "(pane scrolled to the end: %s)\n",
                    count, seconds, used, 100.0 * used / seconds, scrolled ? "yes" : "no");
        std::fflush(stdout);
    }

    // Idle receiving.
    {
        form.Button2Click();
        const double before = processCpuSeconds();
        QEventLoop idle;
        QTimer::singleShot(idleSeconds * 1000, &idle, &QEventLoop::quit);
        idle.exec();
        const double used = processCpuSeconds() - before;
        form.Button3Click();
        std::printf("idle receiving: %.3f s CPU in %d s (%.2f%% of one core)\n", used, idleSeconds,
                    100.0 * used / idleSeconds);
        std::fflush(stdout);
    }

    // Flood.
    const qsizetype burst = 1 << 20;
    const QByteArray lines = chipLines(burst, '\r');
    std::vector<double> rates, cores, clicks;
    for (int run = 0; run < runs; ++run) {
        form.Memo1->setPlainText(QStringLiteral("Received data:\n\n"));
        form.Button2Click();
        if (!form.session().portOpen())
            return 1;
        const qsizetype expected = form.received().history().size() + burst;
        ClickProbe probe(form.Button23);
        QTimer clicker;
        clicker.setInterval(97);
        QObject::connect(&clicker, &QTimer::timeout, &probe, &ClickProbe::click);
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        clicker.start();
        std::thread chip([&] { writeAll(pty.masterFd(), lines.constData(), lines.size()); });
        receiveUntil(form, expected, [](qsizetype) {});
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const double used = processCpuSeconds() - cpuBefore;
        clicker.stop();
        chip.join();
        form.Button3Click();
        // The Send button wrote to the chip's side meanwhile: take it away.
        char sink[4096];
        while (::read(pty.masterFd(), sink, sizeof sink) > 0) {
        }
        rates.push_back(double(burst) / seconds);
        cores.push_back(used / seconds);
        clicks.insert(clicks.end(), probe.latencies.begin(), probe.latencies.end());
        std::printf("flood run %d: %.2f s = %.0f bytes/s, %.2f cores busy, click answered in "
                    "median %.1f ms, max %.1f ms (%zu clicks)\n",
                    run + 1, seconds, rates.back(), cores.back(), median(probe.latencies),
                    probe.latencies.empty()
                        ? 0.0
                        : *std::max_element(probe.latencies.begin(), probe.latencies.end()),
                    probe.latencies.size());
        std::fflush(stdout);
    }
    std::printf("flood median: %.0f bytes/s (%.0fx the line rate), %.2f cores; click median "
                "%.1f ms, max %.1f ms\n",
                median(rates), median(rates) / 960.0, median(cores), median(clicks),
                clicks.empty() ? 0.0 : *std::max_element(clicks.begin(), clicks.end()));
    std::fflush(stdout);

    if (memoryMegabytes > 0) {
        const auto floor = child(QStringLiteral("--memory-floor"), memoryMegabytes);
        const auto window = child(QStringLiteral("--memory-window"), memoryMegabytes);
        if (floor.size() != 1 || window.size() != 4) {
            std::printf("memory: a child process failed\n");
            return 1;
        }
        std::printf("memory over %d MB: window %.2f bytes per received byte, text widget floor "
                    "%.2f, ratio %.2f (in %.0f s)\n",
                    memoryMegabytes, window[0], floor[0], window[0] / floor[0], window[3]);
        std::printf("append cost: %.3f s CPU per MB into an empty pane, %.3f s at %d MB, ratio "
                    "%.2f\n",
                    window[1], window[2], memoryMegabytes, window[2] / window[1]);
        std::fflush(stdout);
    }
    if (pacedMegabytes > 0) {
        const auto floor = child(QStringLiteral("--memory-floor"), pacedMegabytes);
        const auto window = child(QStringLiteral("--memory-paced"), pacedMegabytes);
        if (floor.size() != 1 || window.size() != 4) {
            std::printf("memory: a child process failed\n");
            return 1;
        }
        std::printf("memory over %d MB shown line by line: window %.2f bytes per received byte, "
                    "text widget floor %.2f, ratio %.2f (in %.0f s)\n",
                    pacedMegabytes, window[0], floor[0], window[0] / floor[0], window[3]);
    }
    return 0;
}
