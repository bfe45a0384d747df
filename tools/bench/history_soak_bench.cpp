// A simulated week at the line rate through the real received history and its
// view (offscreen): what an append costs before the history reaches its limit
// and after, how many drops it signals per chunk it lets go, and what the
// process holds against the limit. Prints its figures; asserts nothing.
//
//   history_soak_bench [TOTAL_MB] [LIMIT_MB] [lines|cr]
//
// 580 MB is a week of 96-byte lines every 100 ms (9600 baud). Each append is
// one line's worth of bytes: a 96-byte line, or 96 carriage returns (a chip
// that sends nothing but line ends). Without a mix both run, each in a
// process of its own so neither inherits the other's memory.
#include "app/pane/ReceivedData.h"
#include "app/pane/ReceivedView.h"
#include "base/Messages.h"
#include "history/ReceivedHistory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstring>

namespace {

constexpr qint64 kAppendBytes = 96;
constexpr int kBatch = 1000;        // appends timed together
constexpr int kAppendsAFrame = 100; // events run every 10 simulated seconds

class NoMessages final : public lumaport::MessagePresenter
{
public:
    void present(const lumaport::Message &) override {}
};

// "VmRSS" or "VmHWM" of this process, in bytes.
qint64 statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)) + 1)
                       .trimmed()
                       .split(' ')
                       .value(0)
                       .toLongLong() *
                   1024;
    return 0;
}

int soak(qint64 total, qint64 limit, bool carriageReturnsOnly)
{
    const qint64 residentBefore = statusBytes("VmRSS");
    NoMessages messages;
    lumaport::ReceivedData data(messages);
    lumaport::ReceivedHistory &history = data.history();
    history.setLimit(limit);
    QWidget window;
    window.resize(480, 480);
    auto *view = new lumaport::ReceivedView(data, &window);
    view->setGeometry(260, 42, 202, 398);
    window.show();

    qint64 drops = 0;
    QObject::connect(&history, &lumaport::ReceivedHistory::receivedDropped, [&] { ++drops; });
    QByteArray run(kAppendBytes, '\r');
    if (!carriageReturnsOnly) {
        for (qint64 k = 0; k + 1 < kAppendBytes; ++k)
            run[k] = char('!' + k % 90);
    }
    double beforeNs = 0;
    qint64 beforeBatches = 0;
    double afterNs = 0;
    qint64 afterBatches = 0;
    qint64 time = 1700000000000;
    QElapsedTimer clock;
    QElapsedTimer wall;
    wall.start();
    for (qint64 appended = 0; appended < total;) {
        const bool droppedBefore = drops > 0;
        // The appends alone: the view's frames, run between them, are not theirs.
        double ns = 0;
        for (int k = 0; k < kBatch; ++k) {
            clock.start();
            history.appendReceived(run, time);
            ns += double(clock.nsecsElapsed());
            time += 100;
            if (k % kAppendsAFrame == kAppendsAFrame - 1)
                QCoreApplication::processEvents();
        }
        appended += kBatch * kAppendBytes;
        if (!droppedBefore && drops == 0) {
            beforeNs += ns;
            ++beforeBatches;
        } else if (droppedBefore) {
            afterNs += ns;
            ++afterBatches;
        }
    }
    QCoreApplication::processEvents();
    const qint64 chunksLetGo = history.receivedBegin() / lumaport::ChunkedBytes::kChunkBytes;
    const qint64 residentEnd = statusBytes("VmRSS") - residentBefore;
    const qint64 residentPeak = statusBytes("VmHWM") - residentBefore;
    std::printf("%s: %.0f MB appended in %.1f s, limit %.0f MiB\n",
                carriageReturnsOnly ? "carriage returns only" : "96-byte lines",
                double(history.receivedEnd()) / 1e6, double(wall.elapsed()) / 1e3,
                double(limit) / double(1 << 20));
    std::printf("  append before the limit %.2f us, after %.2f us: ratio %.2f (goal <= 1.3)\n",
                beforeNs / double(beforeBatches * kBatch) / 1e3,
                afterNs / double(afterBatches * kBatch) / 1e3,
                (afterNs / double(afterBatches)) / (beforeNs / double(beforeBatches)));
    std::printf("  drops %lld for %lld chunks let go: %.3f a chunk (goal 1)\n", (long long)drops,
                (long long)chunksLetGo, chunksLetGo ? double(drops) / double(chunksLetGo) : 0.0);
    std::printf("  held: %.1f MiB received, %lld lines, %.1f MiB counted toward the limit\n",
                double(history.receivedEnd() - history.receivedBegin()) / double(1 << 20),
                (long long)history.receivedLineCount(),
                double(history.heldBytes()) / double(1 << 20));
    std::printf("  resident: %.1f MiB at the end, %.1f MiB at most: %.2f and %.2f times the "
                "limit (goal <= 1.5)\n",
                double(residentEnd) / double(1 << 20), double(residentPeak) / double(1 << 20),
                double(residentEnd) / double(limit), double(residentPeak) / double(limit));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 total = qint64(args.value(1, QStringLiteral("580")).toDouble() * 1e6);
    const qint64 limit = args.value(2, QStringLiteral("64")).toLongLong() << 20;
    const QString mix = args.value(3);
    if (mix == QStringLiteral("lines") || mix == QStringLiteral("cr"))
        return soak(total, limit, mix == QStringLiteral("cr"));
    for (const QString &each : {QStringLiteral("lines"), QStringLiteral("cr")}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), {args.value(1, QStringLiteral("580")),
                                                args.value(2, QStringLiteral("64")), each});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            return 1;
    }
    return 0;
}
