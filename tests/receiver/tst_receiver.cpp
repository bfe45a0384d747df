// The receiver in the window, with a pseudo-terminal as the chip.
#include "app/main_window.h"
#include "core/BenchSession.h"
#include "history/ReceivedHistory.h"
#include "receiver/Receiver.h"
#include "serial/SerialPort.h"
#include "support/MessageRecorder.h"
#include "support/PtyPair.h"
#include "support/SessionProbe.h"
#include "support/WindowHelpers.h"

#include <QApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace lumaport;
using namespace lumaport::test;

// A sink that throws at one point of the hand-off and records what it took
// and the failures it was told.
struct ThrowingSink final : ReceivedDataSink
{
    enum Where
    {
        Nowhere,
        Append,
        AppendUnknown,
        End, // as a run is ended, after the reader was released
    };
    explicit ThrowingSink(Where w) : where(w) {}
    void AppendReceivedBytes(const std::uint8_t *bytes, std::size_t count,
                             std::int64_t msecsSinceEpoch) override
    {
        times.push_back(msecsSinceEpoch);
        if (where == Append)
            throw std::runtime_error("pane full");
        if (where == AppendUnknown)
            throw 42;
        taken.append(reinterpret_cast<const char *>(bytes), qsizetype(count));
    }
    void endReceivedBytes() override
    {
        if (where == End)
            throw std::runtime_error("pane full");
    }
    void receiverFailed(const std::string &detail) override { failures.push_back(detail); }

    Where where;
    QByteArray taken;
    std::vector<std::int64_t> times; // of each run taken
    std::vector<std::string> failures;
};

// A face of a test's own: records what it takes and, when asked, stops
// receiving from inside the hand-off, as lumaport-cli does when stdout fails.
struct RecordingConsumer final : ReceivedBytesConsumer
{
    void takeReceivedBytes(const std::uint8_t *bytes, std::size_t count,
                           std::int64_t /*msecsSinceEpoch*/) override
    {
        taken.append(reinterpret_cast<const char *>(bytes), qsizetype(count));
        if (stopInside && session->Receiving())
            session->stopReceiving();
    }

    BenchSession *session = nullptr;
    bool stopInside = false;
    QByteArray taken;
};

// A port of its own on the chip's side, for a receiver of a test's own.
std::shared_ptr<SerialPort> openPort(const PtyPair &chip)
{
    return SerialPort::open(chip.slavePath()).port;
}

class TstReceiver : public QObject
{
    Q_OBJECT
    std::unique_ptr<WindowOnPty> m_w;

    QString pane() const { return m_w->form->Memo1->toPlainText(); }
    const Receiver &readers() const { return SessionProbe::receiver(m_w->form->session()); }
    void start() { QTest::mouseClick(m_w->form->Button2, Qt::LeftButton); }
    void stop() { QTest::mouseClick(m_w->form->Button3, Qt::LeftButton); }
    bool receiving() const
    {
        return !m_w->form->Button2->isEnabled() && m_w->form->Button3->isEnabled() &&
               !m_w->form->ComboBox1->isEnabled() && m_w->form->session().portOpen();
    }
    bool idle() const
    {
        return m_w->form->Button2->isEnabled() && !m_w->form->Button3->isEnabled() &&
               m_w->form->ComboBox1->isEnabled() && !m_w->form->session().portOpen();
    }

    // Waits for a condition another thread brings about while this thread
    // processes no events, so queued calls stay queued meanwhile.
    template <typename Condition> static bool waitWithoutEvents(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private slots:
    void init() { m_w = std::make_unique<WindowOnPty>(); }
    void cleanup() { m_w.reset(); }

    void bytesBuildLines()
    {
        start();
        QVERIFY(receiving());
        m_w->chip.write(QByteArray::fromHex("41420d43"));
        QTRY_COMPARE(pane(), QStringLiteral("Received data:\nAB\nC\n"));
        m_w->chip.write(QByteArray::fromHex("0a0044"));
        QTRY_COMPARE(pane(), QString::fromUtf8("Received data:\nAB\nC␊D\n"));
        m_w->form->Memo1->clear();
        m_w->chip.write("E");
        QTRY_COMPARE(pane(), QStringLiteral("E\n"));
        stop();
        QVERIFY(idle());
        QVERIFY(m_w->messages.messages.empty());
    }

    // Each run keeps the time its bytes came to the reader, however long the
    // window took to take it (a font upload holds it for seconds): the clock
    // is read on the reader's side, and the window's clock is never asked.
    void runsKeepTheTimeTheyCame()
    {
        std::atomic<std::int64_t> now{1000};
        std::atomic<int> reads{0};
        SessionProbe::receiver(m_w->form->session()).setClock([&] {
            ++reads;
            return now.load();
        });
        start();
        QVERIFY(receiving());
        m_w->chip.write("A\r");
        // The window is busy: the run waits in the hand-off, stamped 1000.
        QVERIFY(waitWithoutEvents([&] { return reads.load() == 1; }));
        now = 3000;
        // The next line comes while the window is still busy: it waits in the
        // port, stamped as it came, not as the reader can read it.
        m_w->chip.write("B\r");
        QVERIFY(waitWithoutEvents([&] { return reads.load() == 2; }));
        now = 6000;
        const ReceivedHistory &history = m_w->form->received().history();
        QTRY_COMPARE(history.receivedEnd(), qint64(4));
        m_w->chip.write("C\r");
        QTRY_COMPARE(history.receivedEnd(), qint64(6));
        QCOMPARE(history.receivedLineCount(), qint64(3));
        QCOMPARE(history.receivedLineTime(0), qint64(1000));
        QCOMPARE(history.receivedLineTime(1), qint64(3000));
        QCOMPARE(history.receivedLineTime(2), qint64(6000));
        stop();
    }

    void startPurgesWhatWaitedAndStopClosesThePort()
    {
        // Bytes sent while nobody listens wait in the input buffer.
        QVERIFY(m_w->form->session().OpenPort().ok());
        m_w->chip.write("stale");
        QTest::qWait(50);
        m_w->form->session().ClosePort();
        start();
        m_w->chip.write("new");
        QTRY_COMPARE(pane(), QStringLiteral("Received data:\nnew\n"));
        stop();
        QVERIFY(idle());
    }

    void sendWhileReceivingSharesTheOpenPort()
    {
        start();
        const auto port = SessionProbe::port(m_w->form->session());
        QTest::qWait(20); // the reader is blocked in its read now
        QTest::mouseClick(m_w->form->Commands[0], Qt::LeftButton);
        QTest::mouseClick(m_w->form->Button23, Qt::LeftButton);
        QCOMPARE(m_w->chip.readExactly(9), QByteArray("\x1b"
                                                      "CHello! "));
        QCOMPARE(SessionProbe::port(m_w->form->session()), port);
        QVERIFY(receiving());
        m_w->chip.write("ok\r");
        QTRY_COMPARE(pane(), QStringLiteral("Received data:\nok\n\n"));
        stop();
        QVERIFY(!port->isOpen());
    }

    void startWithAbsentPortChangesNothing()
    {
        m_w->form = windowOn("/nonexistent/ttyS7", m_w->messages);
        start();
        QVERIFY(idle());
        QCOMPARE(m_w->messages.messages.size(), size_t(1));
        QCOMPARE(readers().readersInLoop(), 0);
    }

    void stopStartUnderFloodKeepsOneReaderAndEveryByte()
    {
        // The chip counts 'a'..'z' over and over, as fast as the line takes it,
        // ending each count with a carriage return: the pane shows it as a line
        // break. (One endless line would be laid out anew on every showing.)
        std::atomic<bool> flooding{true};
        std::thread chip([&] {
            char next = 'a';
            while (flooding.load()) {
                QByteArray chunk;
                for (int i = 0; i < 64; ++i) {
                    chunk += next;
                    next = next == 'z' ? '\r' : next == '\r' ? 'a' : char(next + 1);
                }
                qsizetype done = 0;
                while (done < chunk.size() && flooding.load()) {
                    ssize_t n = ::write(m_w->chip.masterFd(), chunk.constData() + done,
                                        size_t(chunk.size() - done));
                    if (n > 0)
                        done += n;
                    else
                        QThread::usleep(200);
                }
            }
        });
        struct Join
        {
            std::atomic<bool> &flag;
            std::thread &thread;
            ~Join()
            {
                flag = false;
                if (thread.joinable())
                    thread.join();
            }
        } joinChip{flooding, chip};
        int periodsWithData = 0;
        qsizetype periodStart = -1;
        // Each receiving period must hold a run of the count with no gap and
        // no repeat. A period ends when the next Start returns: by then the
        // byte its reader held at Stop has been appended.
        auto checkPeriod = [&](qsizetype end) {
            if (periodStart < 0)
                return true;
            const QString period = pane().mid(periodStart, end - periodStart);
            for (qsizetype i = 1; i < period.size(); ++i) {
                const QChar before = period[i - 1];
                const QChar expected = before == QLatin1Char('z')    ? QLatin1Char('\n')
                                       : before == QLatin1Char('\n') ? QLatin1Char('a')
                                                                     : QChar(before.unicode() + 1);
                if (period[i] != expected) {
                    qWarning("byte lost or doubled at %lld of '%s'", qlonglong(i),
                             qPrintable(period.left(80)));
                    return false;
                }
            }
            periodsWithData += period.isEmpty() ? 0 : 1;
            return true;
        };
        for (int round = 0; round < 60; ++round) {
            start();
            QVERIFY(receiving());
            // The pane's final line break sits behind the current line.
            const qsizetype now = pane().size() - 1;
            QVERIFY(checkPeriod(now));
            periodStart = now;
            QTest::qWait(round % 5);
            stop();
            QVERIFY(idle());
            if (round % 2 == 0) // every other Start follows Stop at once
                QTRY_COMPARE(readers().readersInLoop(), 0);
            QVERIFY(readers().mostReadersInLoop() <= 1);
        }
        QTRY_COMPARE(readers().readersInLoop(), 0);
        QVERIFY(checkPeriod(pane().size() - 1));
        QVERIFY(periodsWithData > 0);
        QVERIFY(readers().mostReadersInLoop() <= 1);
    }

    // Stop returns with the reader ended and what it held handed over, so the
    // faces need not wait for it themselves.
    void stopReturnsWithTheReaderEnded_data()
    {
        QTest::addColumn<QByteArray>("held");
        QTest::newRow("reader blocked in its read") << QByteArray();
        QTest::newRow("reader waiting with a byte in its hand-off") << QByteArray("h");
    }
    void stopReturnsWithTheReaderEnded()
    {
        QFETCH(QByteArray, held);
        PtyPair chip;
        RecordingConsumer consumer;
        BenchSession session(
            SessionSetup{.messages = &m_w->messages, .devices = {chip.slavePath(), {}}});
        QVERIFY(session.startReceiving(consumer).ok());
        const Receiver &receiver = SessionProbe::receiver(session);
        // No events are processed meanwhile: a reader that took bytes waits.
        QVERIFY(waitWithoutEvents([&] { return receiver.readersInLoop() == 1; }));
        if (!held.isEmpty()) {
            chip.write(held);
            QVERIFY(waitWithoutEvents([&] { return receiver.handOffWaiting(); }));
        }
        session.stopReceiving();
        QCOMPARE(receiver.readersInLoop(), 0);
        QCOMPARE(consumer.taken, held);
        QVERIFY(!session.portOpen());
        QVERIFY(m_w->messages.messages.empty());
    }

    // Stopped from inside the consumer's own hand-off, Stop cannot wait for
    // the reader (it waits for that very call) and must not try: the reader
    // ends once the call returns, and the next Start works.
    void stopFromInsideTheHandOffEndsTheReaderAfterIt()
    {
        PtyPair chip;
        RecordingConsumer consumer;
        BenchSession session(
            SessionSetup{.messages = &m_w->messages, .devices = {chip.slavePath(), {}}});
        consumer.session = &session;
        consumer.stopInside = true;
        QVERIFY(session.startReceiving(consumer).ok());
        chip.write("x");
        QTRY_VERIFY(!session.Receiving());
        QVERIFY(!session.portOpen());
        QTRY_COMPARE(SessionProbe::receiver(session).readersInLoop(), 0);
        consumer.stopInside = false;
        QVERIFY(session.startReceiving(consumer).ok());
        chip.write("y");
        QTRY_COMPARE(consumer.taken, QByteArray("xy"));
        session.stopReceiving();
        QCOMPARE(SessionProbe::receiver(session).readersInLoop(), 0);
        QVERIFY(m_w->messages.messages.empty());
    }

    void hangUpWhileReceivingStopsOnceWithoutSpinning()
    {
        start();
        QVERIFY(receiving());
        m_w->chip.closeMaster();
        QTRY_VERIFY(idle());
        QCOMPARE(m_w->messages.messages.size(), size_t(1));
        QCOMPARE(m_w->messages.messages[0].caption, std::string("Problem"));
        QVERIFY(m_w->messages.messages[0].text.rfind("Receiving stopped", 0) == 0);
        QTRY_COMPARE(readers().readersInLoop(), 0);
        const double before = processCpuSeconds();
        QTest::qWait(500);
        QVERIFY2(processCpuSeconds() - before < 0.25, "something keeps spinning");
        QCOMPARE(m_w->messages.messages.size(), size_t(1));
    }

    void staleFailureReportLeavesTheNextReaderAlone()
    {
        // The first reader's line hangs up and its report is queued; Stop and
        // Start (on a second chip) both run before that report is delivered.
        // The new reader is usually allocated where the old one was.
        PtyPair second;
        m_w->form = std::make_unique<TForm1>(SessionSetup{
            .messages = &m_w->messages, .devices = {m_w->chip.slavePath(), second.slavePath()}});
        const Receiver &receiver = readers();
        m_w->form->Button2Click();
        QVERIFY(waitWithoutEvents([&] { return receiver.readersInLoop() == 1; }));
        m_w->chip.closeMaster();
        QVERIFY(waitWithoutEvents([&] { return receiver.readersInLoop() == 0; }));
        m_w->form->Button3Click();
        m_w->form->ComboBox1->setCurrentIndex(1);
        m_w->form->ComboBox1Change();
        m_w->form->Button2Click();
        QVERIFY(receiving());
        QCoreApplication::processEvents(); // delivers the stale report
        QVERIFY(receiving());
        QVERIFY(m_w->messages.messages.empty());
        second.write("B");
        QTRY_COMPARE(pane(), QStringLiteral("Received data:\nB\n"));
        m_w->form->Button3Click();
        QVERIFY(idle());
    }

    void throwOnTheReadersSideEndsItThroughTheFailurePath_data()
    {
        QTest::addColumn<int>("where");
        QTest::addColumn<QString>("detail");
        QTest::newRow("std exception while appending a run")
            << int(ThrowingSink::Append) << "reader: pane full";
        QTest::newRow("exception of no std type while appending")
            << int(ThrowingSink::AppendUnknown) << "reader: unknown error";
        QTest::newRow("std exception as a run is ended")
            << int(ThrowingSink::End) << "reader: pane full";
    }
    void throwOnTheReadersSideEndsItThroughTheFailurePath()
    {
        QFETCH(int, where);
        QFETCH(QString, detail);
        // A receiver of its own, whose sink throws where the row says; the
        // window's stays idle.
        ThrowingSink sink{ThrowingSink::Where(where)};
        {
            Receiver receiver(sink);
            const auto port = openPort(m_w->chip);
            QVERIFY(port);
            receiver.start(port);
            m_w->chip.write("ab");
            QTRY_COMPARE(sink.failures.size(), size_t(1));
            QCOMPARE(QString::fromStdString(sink.failures[0]), detail);
            QVERIFY(!receiver.receiving());
            QTRY_COMPARE(receiver.readersInLoop(), 0);

            // The failure was this reader's alone: the next one reads on.
            sink.where = ThrowingSink::Nowhere;
            receiver.start(port);
            m_w->chip.write("cd");
            QTRY_VERIFY(sink.taken.endsWith("cd"));
            QTest::qWait(50);
            QCOMPARE(sink.failures.size(), size_t(1));
            QVERIFY(receiver.receiving());
            receiver.stop();
            port->close();
        }
        QVERIFY(m_w->messages.messages.empty());
    }

    // A reader that Stop has left behind reads only the port it was started
    // on: bytes for a port opened after Stop stay there for whoever opened it.
    void aStoppedReaderNeverReadsALaterPort()
    {
        ThrowingSink sink{ThrowingSink::Nowhere};
        Receiver receiver(sink);
        const auto first = openPort(m_w->chip);
        QVERIFY(first);
        receiver.start(first);
        QTRY_COMPARE(receiver.readersInLoop(), 1);
        receiver.stop();
        first->close();
        PtyPair later;
        const auto second = openPort(later);
        QVERIFY(second);
        later.write("mine");
        QTRY_COMPARE(receiver.readersInLoop(), 0);
        std::uint8_t bytes[8] = {};
        std::size_t count = 0;
        QCOMPARE(second->readBytes(bytes, sizeof bytes, count, std::chrono::milliseconds(1000)),
                 SerialPort::ReadStatus::Byte);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(count)),
                 QByteArray("mine"));
        QVERIFY(sink.taken.isEmpty());
        second->close();
    }

    void closingWhileReceivingEndsPromptly()
    {
        start();
        m_w->chip.write("abc");
        m_w->form->show();
        m_w->form->close();
        QVERIFY(!m_w->form->session().portOpen());
        m_w->form.reset(); // joins the reader; hangs here if it cannot end
    }
};

QTEST_MAIN(TstReceiver)
#include "tst_receiver.moc"
