// Received-data pane benchmark: what the pane costs while a chip talks, side
// by side with the peer terminal CuteCom, under a real X display (Xvfb).
//
// The chip is a process of its own on a pseudo-terminal, writing 96-byte lines
// (94 characters, CR LF) that every program receives the same. Each figure is
// measured in a process of its own:
//
//   lines every 10 ms   MEMORY_LINES lines (20,000 by default): CPU time of the
//                       whole receiving process as a share of one core, and
//                       resident memory grown per received byte.
//   lines every 100 ms  for SLOW_SECONDS (the 9600-baud line rate): CPU share.
//   a simulated day     DAY_MB of lines as fast as the pane takes them, then a
//                       click in the pane: the time from the mouse press to the
//                       repainted pane (median and most of 21 clicks), and
//                       resident memory grown per received byte.
//
// Panes: "view" is the received-data view in a window of the main window's
// size at the pane's place, reading the pseudo-terminal on the UI thread as
// it is ready; "plaintext" the same with the text widget the pane used before
// (a QPlainTextEdit fed as the pane was); "qscintilla" an editor component
// made for large texts (only when built with LUMAPORT_BENCH_QSCINTILLA);
// "cutecom" Debian's cutecom, started on the pseudo-terminal and opened with
// xdotool, measured from /proc; "window" the whole Lumaport window as the
// program shows it (its style and font, COM1 on the pseudo-terminal, Start
// clicked), reading on its receiver's thread (lines every 10 ms and 100 ms
// only). With both "window" and "cutecom", the window's CPU share at lines
// every 10 ms is also printed as a share of CuteCom's.
//
// Usage: pane_bench [PANES] [MEMORY_LINES] [SLOW_SECONDS] [DAY_MB]
//   PANES: comma-separated, default "view,cutecom"; 0 seconds or MB skip a figure
// Needs a display: xvfb-run -a -s "-screen 0 1280x800x24" pane_bench ...
#include "BenchSupport.h"
#include "app/main_window.h"
#include "app/pane/FramePacer.h"
#include "app/pane/ReceivedData.h"
#include "app/pane/ReceivedView.h"
#include "base/Messages.h"
#include "history/PaneBytes.h"
#include "history/ReceivedHistory.h"
#include "support/PtyPair.h"
#include "support/ReceivedPane.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QThread>
#include <QTimer>

#ifdef LUMAPORT_HAVE_QSCINTILLA
#include <Qsci/qsciscintilla.h>
#endif

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using lumaport::bench::median;
using lumaport::bench::processUse;
using lumaport::bench::ProcessUse;
using lumaport::test::PtyPair;
using lumaport::test::writeAll;

constexpr int kLineBytes = 96;

QByteArray chipLine(qint64 n)
{
    return lumaport::bench::chipLine(n, kLineBytes - 2) + "\r\n";
}

// The chip: a process of its own writing `count` lines to fd, one every
// `intervalMs` (0: as fast as they are taken). Returns its pid.
pid_t startChip(int fd, qint64 count, int intervalMs)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    QByteArray burst;
    for (qint64 n = 0; n < count; ++n) {
        if (intervalMs == 0) {
            burst += chipLine(n);
            if (burst.size() >= 65536 || n + 1 == count) {
                writeAll(fd, burst.constData(), burst.size());
                burst.clear();
            }
            continue;
        }
        const QByteArray line = chipLine(n);
        writeAll(fd, line.constData(), line.size());
        lumaport::bench::sleepInterval(next, intervalMs);
    }
    ::_exit(0);
}

// A pane in a window of the main window's size, at the pane's place.
class Pane
{
public:
    virtual ~Pane() = default;
    virtual QWidget *clickTarget() = 0;
    virtual void append(const QByteArray &bytes) = 0;
    QWidget window;
};

// The bench saves and captures nothing, so nothing is ever told.
class NoMessages final : public lumaport::MessagePresenter
{
public:
    void present(const lumaport::Message &) override {}
};

// The window's pane: its data, and the view over it.
class ViewPane final : public Pane
{
public:
    ViewPane()
    {
        m_view = new lumaport::ReceivedView(m_data, &window);
        m_view->setGeometry(260, 42, 202, 398);
    }
    ~ViewPane() override { delete m_view; }
    QWidget *clickTarget() override { return m_view->viewport(); }
    void append(const QByteArray &bytes) override
    {
        m_data.appendReceived(bytes, QDateTime::currentMSecsSinceEpoch());
    }

private:
    NoMessages m_messages;
    lumaport::ReceivedData m_data{m_messages};
    lumaport::ReceivedView *m_view;
};

// Reads and takes nothing: what reading the line on the UI thread costs alone.
class NoPane final : public Pane
{
public:
    QWidget *clickTarget() override { return &window; }
    void append(const QByteArray &) override {}
};

class PlainTextPane final : public Pane
{
public:
    PlainTextPane()
    {
        m_edit = new QPlainTextEdit(&window);
        m_edit->setGeometry(260, 42, 202, 398);
        m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_edit->setUndoRedoEnabled(false);
        m_edit->setPlainText(QStringLiteral("Received data:\n\n"));
    }
    QWidget *clickTarget() override { return m_edit->viewport(); }
    void append(const QByteArray &bytes) override
    {
        QTextCursor cursor(m_edit->document());
        lumaport::appendReceivedBytes(cursor, bytes);
        m_edit->setTextCursor(cursor);
        m_edit->ensureCursorVisible();
    }

private:
    QPlainTextEdit *m_edit;
};

#ifdef LUMAPORT_HAVE_QSCINTILLA
class ScintillaPane final : public Pane
{
public:
    ScintillaPane()
    {
        m_edit = new QsciScintilla(&window);
        m_edit->setGeometry(260, 42, 202, 398);
        m_edit->setUtf8(false);
        m_edit->setWrapMode(QsciScintilla::WrapWord);
        m_edit->setMarginWidth(1, 0);
        m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_edit->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
        append("Received data:\r\n");
    }
    QWidget *clickTarget() override { return m_edit->viewport(); }
    void append(const QByteArray &bytes) override
    {
        m_edit->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, (unsigned long)bytes.size(),
                              bytes.constData());
        m_edit->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        m_edit->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
    }

private:
    QsciScintilla *m_edit;
};
#endif

std::unique_ptr<Pane> makePane(const QString &kind)
{
    if (kind == QLatin1String("view"))
        return std::make_unique<ViewPane>();
    if (kind == QLatin1String("none"))
        return std::make_unique<NoPane>();
    if (kind == QLatin1String("plaintext"))
        return std::make_unique<PlainTextPane>();
#ifdef LUMAPORT_HAVE_QSCINTILLA
    if (kind == QLatin1String("qscintilla"))
        return std::make_unique<ScintillaPane>();
#endif
    return nullptr;
}

void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Reads the pseudo-terminal on the UI thread as it is ready and hands what
// came to the pane; quits `loop` once `expected` bytes came.
class Reader : public QObject
{
public:
    Reader(int fd, Pane &pane, qint64 expected, QEventLoop &loop)
        : m_fd(fd), m_pane(pane), m_expected(expected), m_loop(loop),
          m_notifier(fd, QSocketNotifier::Read)
    {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { take(); });
    }
    qint64 received = 0;

private:
    void take()
    {
        char buffer[65536];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        m_pane.append(QByteArray(buffer, n));
        received += n;
        if (received >= m_expected)
            m_loop.quit();
    }
    int m_fd;
    Pane &m_pane;
    qint64 m_expected;
    QEventLoop &m_loop;
    QSocketNotifier m_notifier;
};

// Child: one pane, `lines` lines every `intervalMs` (0: a flood). Prints
// "cpu <share of a core> rss <bytes per byte> seconds <s> [click <median ms> <max ms>]".
int paneChild(const QString &kind, qint64 lines, int intervalMs)
{
    std::unique_ptr<Pane> pane = makePane(kind);
    if (!pane)
        return 2;
    PtyPair pty;
    pane->window.resize(467, 443);
    pane->window.show();
    runEvents(300);
    const ProcessUse before = processUse(0);
    QElapsedTimer clock;
    clock.start();
    const pid_t chip = startChip(pty.masterFd(), lines, intervalMs);
    QEventLoop loop;
    Reader reader(pty.slaveFd(), *pane, lines * kLineBytes, loop);
    QTimer::singleShot(4 * 3600 * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const ProcessUse after = processUse(0);
    ::waitpid(chip, nullptr, 0);
    runEvents(200); // whatever is still to be painted
    const ProcessUse settled = processUse(0);
    std::printf("cpu %.4f rss %.3f seconds %.1f", (after.cpuSeconds - before.cpuSeconds) / seconds,
                (settled.residentBytes - before.residentBytes) / double(reader.received), seconds);
    if (intervalMs == 0) {
        // Clicks across the pane, each answered and painted before the next.
        QWidget *target = pane->clickTarget();
        std::vector<double> latencies;
        for (int i = 0; i < 21; ++i) {
            const QPointF at(target->width() / 2.0, 10 + (target->height() - 20) * i / 20.0);
            const QPointF global = target->mapToGlobal(at);
            QElapsedTimer click;
            click.start();
            QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(target, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &release);
            target->repaint();
            latencies.push_back(double(click.nsecsElapsed()) / 1e6);
            runEvents(20);
        }
        std::printf(" click %.3f %.3f", median(latencies),
                    *std::max_element(latencies.begin(), latencies.end()));
    }
    std::printf("\n");
    return reader.received >= lines * kLineBytes ? 0 : 1;
}

// Child: the real window, COM1 on the pseudo-terminal and Start clicked, while
// `lines` lines come every `intervalMs`. The measure ends once every byte is
// in the history and one longest frame later, so the last drawing is counted.
// Prints "cpu <share of a core> rss <bytes per byte> seconds <s>".
int windowChild(qint64 lines, int intervalMs)
{
    PtyPair pty;
    lumaport::StderrPresenter messages;
    lumaport::TForm1 form(
        {.messages = &messages, .devices = {.com1 = pty.slavePath(), .com2 = {}}});
    form.show();
    runEvents(300);
    form.Button2Click();
    if (!form.session().portOpen())
        return 1;
    runEvents(300);
    const lumaport::ReceivedHistory &history = form.received().history();
    const qint64 expected = history.receivedEnd() + lines * kLineBytes;
    const ProcessUse before = processUse(0);
    QElapsedTimer clock;
    clock.start();
    const pid_t chip = startChip(pty.masterFd(), lines, intervalMs);
    QEventLoop loop;
    QObject::connect(&history, &lumaport::ReceivedHistory::receivedAppended, &loop, [&] {
        if (history.receivedEnd() >= expected)
            loop.quit();
    });
    QTimer::singleShot(4 * 3600 * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    runEvents(int(lumaport::FramePacer::kLongestFrameMilliseconds));
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const ProcessUse after = processUse(0);
    ::waitpid(chip, nullptr, 0);
    std::printf("cpu %.4f rss %.3f seconds %.1f\n",
                (after.cpuSeconds - before.cpuSeconds) / seconds,
                (after.residentBytes - before.residentBytes) / double(lines * kLineBytes), seconds);
    form.Button3Click();
    return history.receivedEnd() >= expected ? 0 : 1;
}

// CuteCom on a pseudo-terminal: started with a session naming it, opened with
// xdotool, then measured from /proc while the chip talks. Same output.
int cutecomRun(qint64 lines, int intervalMs)
{
    if (QStandardPaths::findExecutable(QStringLiteral("cutecom")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return 2;
    PtyPair pty;
    QTemporaryDir config;
    QDir(config.path()).mkpath(QStringLiteral("CuteCom"));
    {
        QFile file(config.filePath(QStringLiteral("CuteCom/CuteCom5.conf")));
        if (!file.open(QIODevice::WriteOnly))
            return 2;
        file.write("[sessions]\n1\\BaudRate=9600\n1\\DataBits=8\n1\\Device=" +
                   QByteArray::fromStdString(pty.slavePath()) +
                   "\n1\\FlowControl=0\n1\\OpenMode=3\n1\\Parity=0\n1\\StopBits=1\n"
                   "1\\autoReconnect=false\n1\\name=Default\n1\\showCtrlCharacters=false\n"
                   "1\\showTimestamp=false\nsize=1\n");
    }
    QProcess cutecom;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    cutecom.setProcessEnvironment(environment);
    cutecom.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cutecom.setStandardOutputFile(QProcess::nullDevice());
    cutecom.start(QStringLiteral("cutecom"), {});
    if (!cutecom.waitForStarted())
        return 2;
    const pid_t pid = pid_t(cutecom.processId());
    // Its window, then a click on "Open" (top left, under the menu bar).
    QByteArray window;
    for (int i = 0; i < 100 && window.isEmpty(); ++i) {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {"search", "--onlyvisible", "--pid", QString::number(pid)});
        search.waitForFinished();
        window = search.readAllStandardOutput().trimmed().split('\n').value(0);
        if (window.isEmpty())
            QThread::msleep(100);
    }
    const auto opened = [&] {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::System))
            if (fd.symLinkTarget().toLatin1() == QByteArray::fromStdString(pty.slavePath()))
                return true;
        return false;
    };
    for (int attempt = 0; attempt < 20 && !opened(); ++attempt) {
        QProcess::execute(
            QStringLiteral("xdotool"),
            {"mousemove", "--window", QString::fromLatin1(window), "45", "43", "click", "1"});
        QThread::msleep(300);
    }
    if (!opened()) {
        std::fprintf(stderr, "pane_bench: cutecom did not open %s\n",
                     QByteArray::fromStdString(pty.slavePath()).constData());
        cutecom.kill();
        cutecom.waitForFinished();
        return 1;
    }
    // It says in a dialog that the pseudo-terminal takes no modem control
    // ("Inappropriate ioctl for device"), and closes the port once that is
    // answered: it is measured with the dialog up, showing what comes.
    QThread::msleep(1000);
    const ProcessUse before = processUse(pid);
    QElapsedTimer clock;
    clock.start();
    const pid_t chip = startChip(pty.masterFd(), lines, intervalMs);
    ::waitpid(chip, nullptr, 0);
    // What CuteCom still has to show; it reads as the lines come.
    QThread::msleep(intervalMs > 0 ? intervalMs : 2000);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const ProcessUse after = processUse(pid);
    std::printf("cpu %.4f rss %.3f seconds %.1f\n",
                (after.cpuSeconds - before.cpuSeconds) / seconds,
                (after.residentBytes - before.residentBytes) / double(lines * kLineBytes), seconds);
    cutecom.terminate();
    if (!cutecom.waitForFinished(3000)) {
        cutecom.kill();
        cutecom.waitForFinished();
    }
    return 0;
}

// Runs this program again for one figure; returns its numbers by name.
std::map<std::string, double> measure(const QString &kind, qint64 lines, int intervalMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--child"), kind, QString::number(lines), QString::number(intervalMs)});
    process.waitForFinished(-1);
    std::map<std::string, double> figures;
    if (process.exitCode() != 0)
        return figures;
    std::istringstream out(process.readAllStandardOutput().toStdString());
    std::string name;
    while (out >> name) {
        double value = 0;
        out >> value;
        figures[name] = value;
        if (name == "click")
            out >> figures["click-max"];
    }
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 5 && QByteArray(argv[1]) == "--child") {
        if (QByteArray(argv[2]) == "cutecom") {
            QCoreApplication app(argc, argv);
            return cutecomRun(atoll(argv[3]), atoi(argv[4]));
        }
        // The program's own style and font (app/main.cpp).
        QApplication app(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QFont font(QStringLiteral("Liberation Sans"), 8);
        font.setStyleHint(QFont::SansSerif);
        QApplication::setFont(font);
        if (QByteArray(argv[2]) == "window")
            return windowChild(atoll(argv[3]), atoi(argv[4]));
        return paneChild(QString::fromLatin1(argv[2]), atoll(argv[3]), atoi(argv[4]));
    }
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "pane_bench needs a display: xvfb-run -a -s \"-screen 0 1280x800x24\" "
                             "pane_bench ...\n");
        return 2;
    }
    const QStringList kinds = QString::fromLatin1(argc > 1 ? argv[1] : "view,cutecom")
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
    const qint64 memoryLines = argc > 2 ? std::max(100LL, atoll(argv[2])) : 20000;
    const int slowSeconds = argc > 3 ? std::max(0, atoi(argv[3])) : 30;
    const int dayMegabytes = argc > 4 ? std::max(0, atoi(argv[4])) : 80;

    std::map<QString, double> fastCpu;
    for (const QString &kind : kinds) {
        const QByteArray name = kind.toLatin1();
        auto fast = measure(kind, memoryLines, 10);
        if (fast.empty()) {
            std::printf("%s: not measured (not built in, or not installed)\n", name.constData());
            continue;
        }
        fastCpu[kind] = fast["cpu"];
        std::printf("%s: lines every 10 ms, %lld lines: %.2f%% of a core, %.2f resident bytes per "
                    "received byte\n",
                    name.constData(), static_cast<long long>(memoryLines), 100 * fast["cpu"],
                    fast["rss"]);
        std::fflush(stdout);
        if (slowSeconds > 0) {
            auto slow = measure(kind, slowSeconds * 10, 100);
            std::printf("%s: lines every 100 ms for %d s: %.2f%% of a core\n", name.constData(),
                        slowSeconds, 100 * slow["cpu"]);
            std::fflush(stdout);
        }
        if (dayMegabytes > 0 && kind != QLatin1String("cutecom") &&
            kind != QLatin1String("window")) {
            auto day = measure(kind, qint64(dayMegabytes) * 1000 * 1000 / 96, 0);
            std::printf("%s: a day, %d MB as fast as taken: %.1f s, %.2f resident bytes per "
                        "received byte, click answered and painted in %.2f ms (most %.2f ms)\n",
                        name.constData(), dayMegabytes, day["seconds"], day["rss"], day["click"],
                        day["click-max"]);
            std::fflush(stdout);
        }
    }
    const auto window = fastCpu.find(QStringLiteral("window"));
    const auto cutecom = fastCpu.find(QStringLiteral("cutecom"));
    if (window != fastCpu.end() && cutecom != fastCpu.end() && cutecom->second > 0)
        std::printf("window against cutecom, lines every 10 ms: %.2f of its CPU (goal: at most "
                    "0.50)\n",
                    window->second / cutecom->second);
    return 0;
}
