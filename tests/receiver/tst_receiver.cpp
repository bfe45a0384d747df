// The reader against a plain consumer of a test's own, with a pseudo-terminal
// as the chip: what it hands over, in what order, stamped when, and how it
// ends. (Receiving in the window is tested in tst_windowreceiving.)
#include "core/BenchSession.h"
#include "receiver/Receiver.h"
#include "serial/SerialPort.h"
#include "support/CountingChip.h"
#include "support/MessageRecorder.h"
#include "support/PtyPair.h"
#include "support/ReadersSeen.h"
#include "support/SessionProbe.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace lumaport;
using namespace lumaport::test;

namespace {

// A face of a test's own: records what it takes and, when asked, stops
// receiving from inside its call (as lumaport-cli does when stdout fails) or
// throws there.
struct RecordingConsumer final : ReceivedBytesConsumer
{
    enum Throw
    {
        Nothing,
        StdException,
        NoStdType,
    };
    void takeReceivedBytes(ReceivedRun run) override
    {
        if (throwing == StdException)
            throw std::runtime_error("pane full");
        if (throwing == NoStdType)
            throw 42;
        taken.append(run.bytes);
        times.push_back(run.msecsSinceEpoch);
        if (stopInside && session->Receiving()) {
            session->stopReceiving();
            readersAfterStop = readers->inLoop();
        }
    }
    void receivingFailed() override { ++failures; }

    BenchSession *session = nullptr;
    const ReadersSeen *readers = nullptr;
    bool stopInside = false;
    int readersAfterStop = -1;
    Throw throwing = Nothing;
    QByteArray taken;
    std::vector<std::int64_t> times; // of each run taken
    int failures = 0;
};

// A session on a pseudo-terminal as COM1 (and another as COM2), its readers
// watched, its clock the test's when given, its face the consumer.
struct Receiving
{
    PtyPair chip;
    PtyPair second;
    MessageRecorder messages;
    ReadersSeen readers;
    RecordingConsumer consumer;
    std::unique_ptr<BenchSession> session;

    explicit Receiving(ReceiveClock clock = {}, std::string com1 = {})
        : session(std::make_unique<BenchSession>(
              SessionSetup{.messages = &messages,
                           .devices = {com1.empty() ? chip.slavePath() : com1, second.slavePath()},
                           .receiver = {.clock = std::move(clock), .watch = &readers}}))
    {
        consumer.session = session.get();
        consumer.readers = &readers;
    }
    ~Receiving() { session.reset(); }
    Receiving(const Receiving &) = delete;
    Receiving &operator=(const Receiving &) = delete;

    bool start() { return session->startReceiving(consumer).ok(); }
    bool idle() const { return !session->Receiving() && !session->portOpen(); }
};

// Waits for a condition another thread brings about while this thread
// processes no events, so queued calls stay queued meanwhile.
template <typename Condition> bool waitWithoutEvents(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Whether text is a stretch of the chip's count (CountingChip), with no byte
// lost or doubled.
bool countsOn(const QByteArray &text)
{
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] != CountingChip::after(text[i - 1])) {
            qWarning("byte lost or doubled at %lld of '%s'", qlonglong(i),
                     text.left(80).constData());
            return false;
        }
    }
    return true;
}

} // namespace

class TstReceiver : public QObject
{
    Q_OBJECT

private slots:
    void runsComeInOrderAsTheChipSentThem()
    {
        Receiving r;
        QVERIFY(r.start());
        QVERIFY(r.session->Receiving() && r.session->portOpen());
        r.chip.write(QByteArray::fromHex("41420d43"));
        QTRY_COMPARE(r.consumer.taken, QByteArray::fromHex("41420d43"));
        r.chip.write(QByteArray::fromHex("0a0044"));
        QTRY_COMPARE(r.consumer.taken, QByteArray::fromHex("41420d430a0044"));
        r.session->stopReceiving();
        QVERIFY(r.idle());
        QVERIFY(r.messages.messages.empty());
    }

    // Each run keeps the time its bytes came to the reader, however long the
    // face took to take it (a font upload holds the window for seconds).
    void runsKeepTheTimeTheyCame()
    {
        std::atomic<std::int64_t> now{1000};
        std::atomic<int> reads{0};
        Receiving r([&] {
            ++reads;
            return now.load();
        });
        QVERIFY(r.start());
        r.chip.write("A\r");
        // The face is busy: the run waits in the slot, stamped 1000.
        QVERIFY(waitWithoutEvents([&] { return reads.load() == 1 && r.readers.runWaits(); }));
        now = 3000;
        // The next line comes while the face is still busy: it waits in the
        // port, stamped as it came, not as the reader can read it.
        r.chip.write("B\r");
        QVERIFY(waitWithoutEvents([&] { return reads.load() == 2; }));
        now = 6000;
        QTRY_COMPARE(r.consumer.taken, QByteArray("A\rB\r"));
        r.chip.write("C\r");
        QTRY_COMPARE(r.consumer.taken, QByteArray("A\rB\rC\r"));
        QCOMPARE(r.consumer.times, (std::vector<std::int64_t>{1000, 3000, 6000}));
        r.session->stopReceiving();
    }

    void startPurgesWhatWaitedAndStopClosesThePort()
    {
        Receiving r;
        // Bytes sent while nobody listens wait in the input buffer.
        QVERIFY(r.session->OpenPort().ok());
        r.chip.write("stale");
        QTRY_COMPARE(r.chip.waitingAtPort(), qsizetype(5));
        r.session->ClosePort();
        QVERIFY(r.start());
        r.chip.write("new");
        QTRY_COMPARE(r.consumer.taken, QByteArray("new"));
        r.session->stopReceiving();
        QVERIFY(r.idle());
    }

    void sendWhileReceivingSharesTheOpenPort()
    {
        Receiving r;
        QVERIFY(r.start());
        const auto port = SessionProbe::port(*r.session);
        QVERIFY(waitWithoutEvents([&] { return r.readers.inLoop() == 1; }));
        QVERIFY(r.session->sendBytes("Hello! ").ok());
        QCOMPARE(r.chip.readExactly(7), QByteArray("Hello! "));
        QCOMPARE(SessionProbe::port(*r.session), port);
        QVERIFY(r.session->Receiving());
        r.chip.write("ok\r");
        QTRY_COMPARE(r.consumer.taken, QByteArray("ok\r"));
        r.session->stopReceiving();
        QVERIFY(!port->isOpen());
    }

    void startWithAbsentPortChangesNothing()
    {
        Receiving r({}, "/nonexistent/ttyS7");
        QVERIFY(!r.start());
        QVERIFY(r.idle());
        QCOMPARE(r.messages.messages.size(), size_t(1));
        QCOMPARE(r.readers.mostInLoop(), 0);
    }

    void stopStartUnderFloodKeepsOneReaderAndEveryByte()
    {
        Receiving r;
        const CountingChip chip(r.chip.masterFd());
        // Each receiving period holds a run of the count with no gap and no
        // repeat; it ends when Stop returns, the reader's last run taken.
        int periodsWithData = 0;
        for (int round = 0; round < 60; ++round) {
            const qsizetype periodStart = r.consumer.taken.size();
            QVERIFY(r.start());
            QTest::qWait(round % 5);
            r.session->stopReceiving();
            QVERIFY(r.idle());
            QCOMPARE(r.readers.inLoop(), 0);
            const QByteArray period = r.consumer.taken.mid(periodStart);
            QVERIFY(countsOn(period));
            periodsWithData += period.isEmpty() ? 0 : 1;
            QVERIFY(r.readers.mostInLoop() <= 1);
        }
        QVERIFY(periodsWithData > 0);
    }

    // Stop returns with the reader ended and what it left handed over, so the
    // faces need not wait for it themselves.
    void stopReturnsWithTheReaderEnded_data()
    {
        QTest::addColumn<QByteArray>("held");
        QTest::newRow("reader blocked in its read") << QByteArray();
        QTest::newRow("reader's run waiting in the slot") << QByteArray("h");
    }
    void stopReturnsWithTheReaderEnded()
    {
        QFETCH(QByteArray, held);
        Receiving r;
        QVERIFY(r.start());
        // No events are processed meanwhile: a run that was read waits.
        QVERIFY(waitWithoutEvents([&] { return r.readers.inLoop() == 1; }));
        if (!held.isEmpty()) {
            r.chip.write(held);
            QVERIFY(waitWithoutEvents([&] { return r.readers.runWaits(); }));
        }
        r.session->stopReceiving();
        QCOMPARE(r.readers.inLoop(), 0);
        QCOMPARE(r.consumer.taken, held);
        QVERIFY(r.idle());
        QVERIFY(r.messages.messages.empty());
    }

    // The reader never waits for the consumer, so Stop from inside the
    // consumer's own call returns with the reader ended as any Stop does,
    // and the next Start works.
    void stopFromInsideTheConsumerEndsTheReader()
    {
        Receiving r;
        r.consumer.stopInside = true;
        QVERIFY(r.start());
        r.chip.write("x");
        QTRY_VERIFY(!r.session->Receiving());
        QCOMPARE(r.consumer.readersAfterStop, 0);
        QVERIFY(!r.session->portOpen());
        r.consumer.stopInside = false;
        QVERIFY(r.start());
        r.chip.write("y");
        QTRY_COMPARE(r.consumer.taken, QByteArray("xy"));
        r.session->stopReceiving();
        QCOMPARE(r.readers.inLoop(), 0);
        QVERIFY(r.messages.messages.empty());
    }

    void hangUpWhileReceivingStopsOnceWithoutSpinning()
    {
        Receiving r;
        QVERIFY(r.start());
        r.chip.closeMaster();
        QTRY_VERIFY(r.idle());
        QCOMPARE(r.consumer.failures, 1);
        QCOMPARE(r.messages.messages.size(), size_t(1));
        QCOMPARE(r.messages.messages[0].caption, std::string("Problem"));
        QVERIFY(r.messages.messages[0].text.rfind("Receiving stopped", 0) == 0);
        QTRY_COMPARE(r.readers.inLoop(), 0);
        const double before = processCpuSeconds();
        QTest::qWait(500);
        QVERIFY2(processCpuSeconds() - before < 0.25, "something keeps spinning");
        QCOMPARE(r.messages.messages.size(), size_t(1));
        QCOMPARE(r.consumer.failures, 1);
    }

    void staleFailureReportLeavesTheNextReaderAlone()
    {
        // The first reader's line hangs up and its report is queued; Stop and
        // Start (on a second chip) both run before that report is delivered.
        Receiving r;
        QVERIFY(r.start());
        QVERIFY(waitWithoutEvents([&] { return r.readers.inLoop() == 1; }));
        r.chip.closeMaster();
        QVERIFY(waitWithoutEvents([&] { return r.readers.inLoop() == 0; }));
        r.session->stopReceiving();
        r.session->setPortName("COM2");
        QVERIFY(r.start());
        QCoreApplication::processEvents(); // delivers the stale report
        QVERIFY(r.session->Receiving());
        QCOMPARE(r.consumer.failures, 0);
        QVERIFY(r.messages.messages.empty());
        r.second.write("B");
        QTRY_COMPARE(r.consumer.taken, QByteArray("B"));
        r.session->stopReceiving();
        QVERIFY(r.idle());
    }

    void aThrowingConsumerEndsItsReaderThroughTheFailurePath_data()
    {
        QTest::addColumn<int>("throwing");
        QTest::addColumn<QString>("detail");
        QTest::newRow("std exception while taking a run")
            << int(RecordingConsumer::StdException) << "reader: pane full";
        QTest::newRow("exception of no std type while taking a run")
            << int(RecordingConsumer::NoStdType) << "reader: unknown error";
    }
    void aThrowingConsumerEndsItsReaderThroughTheFailurePath()
    {
        QFETCH(int, throwing);
        QFETCH(QString, detail);
        Receiving r;
        r.consumer.throwing = RecordingConsumer::Throw(throwing);
        QVERIFY(r.start());
        r.chip.write("ab");
        QTRY_COMPARE(r.messages.messages.size(), size_t(1));
        QVERIFY(QString::fromStdString(r.messages.messages[0].text).endsWith("\n" + detail));
        QCOMPARE(r.consumer.failures, 1);
        QVERIFY(r.idle());
        QTRY_COMPARE(r.readers.inLoop(), 0);

        // The failure was this reader's alone: the next one reads on.
        r.consumer.throwing = RecordingConsumer::Nothing;
        QVERIFY(r.start());
        r.chip.write("cd");
        QTRY_VERIFY(r.consumer.taken.endsWith("cd"));
        QTest::qWait(50);
        QCOMPARE(r.messages.messages.size(), size_t(1));
        QVERIFY(r.session->Receiving());
        r.session->stopReceiving();
    }

    // A reader that Stop has left behind reads only the port it was started
    // on: bytes for a port opened after Stop stay there for whoever opened it.
    void aStoppedReaderNeverReadsALaterPort()
    {
        PtyPair chip;
        ReadersSeen readers;
        RecordingConsumer consumer;
        std::vector<ReaderFailure> failures;
        Receiver receiver(ReceiverSetup{.watch = &readers},
                          [&](const ReaderFailure &failure) { failures.push_back(failure); });
        const auto first = SerialPort::open(chip.slavePath()).port;
        QVERIFY(first);
        receiver.start(first, consumer);
        QTRY_COMPARE(readers.inLoop(), 1);
        receiver.stop();
        first->close();
        PtyPair later;
        const auto second = SerialPort::open(later.slavePath()).port;
        QVERIFY(second);
        later.write("mine");
        QTRY_COMPARE(readers.inLoop(), 0);
        std::uint8_t bytes[8] = {};
        std::size_t count = 0;
        QCOMPARE(second->readBytes(bytes, sizeof bytes, count, std::chrono::milliseconds(1000)),
                 SerialPort::ReadStatus::Byte);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(count)),
                 QByteArray("mine"));
        QVERIFY(consumer.taken.isEmpty());
        QVERIFY(failures.empty());
        second->close();
    }
};

QTEST_GUILESS_MAIN(TstReceiver)
#include "tst_receiver.moc"
