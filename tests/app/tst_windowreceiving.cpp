// Receiving in the window: what the window adds to the reader, with a
// pseudo-terminal as the chip: Start and Stop as buttons, the pane's lines
// and their times, the window's state, its message box when the line goes,
// and closing it. (The reader itself, its order, stamps, purge, shared port
// and failures, is tested against a plain consumer in tst_receiver.)
#include "app/main_window.h"
#include "core/BenchSession.h"
#include "history/ReceivedHistory.h"
#include "support/CountingChip.h"
#include "support/MessageRecorder.h"
#include "support/PtyPair.h"
#include "support/ReadersSeen.h"
#include "support/SessionProbe.h"
#include "support/WindowHelpers.h"

#include <QApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace lumaport;
using namespace lumaport::test;

// The window with a pseudo-terminal as COM1 (and another as COM2), its
// readers watched and its receiving clock the test's when given. Torn down
// window first, so a running reader ends before the ports go away.
struct WatchedWindow
{
    PtyPair chip;
    PtyPair second;
    MessageRecorder messages;
    ReadersSeen readers;
    std::unique_ptr<TForm1> form;

    explicit WatchedWindow(ReceiveClock clock = {})
        : form(std::make_unique<TForm1>(
              SessionSetup{.messages = &messages,
                           .devices = {chip.slavePath(), second.slavePath()},
                           .receiver = {.clock = std::move(clock), .watch = &readers}}))
    {
    }
    ~WatchedWindow() { form.reset(); }
    WatchedWindow(const WatchedWindow &) = delete;
    WatchedWindow &operator=(const WatchedWindow &) = delete;
};

class TstWindowReceiving : public QObject
{
    Q_OBJECT
    std::unique_ptr<WatchedWindow> m_w;

    QString pane() const { return m_w->form->Memo1->toPlainText(); }
    const ReadersSeen &readers() const { return m_w->readers; }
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
    void init() { m_w = std::make_unique<WatchedWindow>(); }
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

    // The pane's lines keep the times the reader stamped their bytes with
    // (the window's own clock is never asked).
    void linesKeepTheTimesTheReaderStamped()
    {
        std::atomic<std::int64_t> now{1000};
        m_w.reset();
        m_w = std::make_unique<WatchedWindow>([&] { return now.load(); });
        start();
        QVERIFY(receiving());
        const ReceivedHistory &history = m_w->form->received().history();
        m_w->chip.write("A\r");
        QTRY_COMPARE(history.receivedEnd(), qint64(2));
        now = 3000;
        m_w->chip.write("B\r");
        QTRY_COMPARE(history.receivedEnd(), qint64(4));
        QCOMPARE(history.receivedLineCount(), qint64(2));
        QCOMPARE(history.receivedLineTime(0), qint64(1000));
        QCOMPARE(history.receivedLineTime(1), qint64(3000));
        stop();
        m_w.reset(); // before the clock's variable goes
    }

    void sendWhileReceivingSharesTheOpenPort()
    {
        start();
        const auto port = SessionProbe::port(m_w->form->session());
        // The reader is in its loop, waiting for the line.
        QVERIFY(waitWithoutEvents([&] { return readers().inLoop() == 1; }));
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
        m_w->form = std::make_unique<TForm1>(SessionSetup{.messages = &m_w->messages,
                                                          .devices = {"/nonexistent/ttyS7", {}},
                                                          .receiver = {.watch = &m_w->readers}});
        start();
        QVERIFY(idle());
        QCOMPARE(m_w->messages.messages.size(), size_t(1));
    }

    void stopStartUnderFloodKeepsOneReaderAndEveryByte()
    {
        // The chip's count ends each 'a'..'z' with a carriage return: the pane
        // shows it as a line break. (One endless line would be laid out anew
        // on every showing.)
        const CountingChip chip(m_w->chip.masterFd());
        int periodsWithData = 0;
        qsizetype periodStart = -1;
        // Each receiving period must hold a run of the count with no gap and
        // no repeat. A period ends when the next Start returns: by then the
        // byte its reader held at Stop has been appended.
        auto checkPeriod = [&](qsizetype end) {
            if (periodStart < 0)
                return true;
            const QString period = pane().mid(periodStart, end - periodStart);
            const QByteArray count = period.toLatin1().replace('\n', '\r');
            for (qsizetype i = 1; i < count.size(); ++i) {
                if (count[i] != CountingChip::after(count[i - 1])) {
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
                QTRY_COMPARE(readers().inLoop(), 0);
            QVERIFY(readers().mostInLoop() <= 1);
        }
        QTRY_COMPARE(readers().inLoop(), 0);
        QVERIFY(checkPeriod(pane().size() - 1));
        QVERIFY(periodsWithData > 0);
        QVERIFY(readers().mostInLoop() <= 1);
    }

    void hangUpWhileReceivingStopsOnceWithOneMessage()
    {
        start();
        QVERIFY(receiving());
        m_w->chip.closeMaster();
        QTRY_VERIFY(idle());
        QCOMPARE(m_w->messages.messages.size(), size_t(1));
        QCOMPARE(m_w->messages.messages[0].caption, std::string("Problem"));
        QVERIFY(m_w->messages.messages[0].text.rfind("Receiving stopped", 0) == 0);
        QTRY_COMPARE(readers().inLoop(), 0);
        QCOMPARE(m_w->messages.messages.size(), size_t(1));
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

QTEST_MAIN(TstWindowReceiving)
#include "tst_windowreceiving.moc"
