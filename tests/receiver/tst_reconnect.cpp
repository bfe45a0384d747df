// A bench session that reconnects: a device that goes away while receiving
// and comes back behind the same name, as a replugged adapter does behind its
// /dev/serial/by-id link. Each "adapter" is a fresh pseudo-terminal pair and
// the name a symbolic link the test points at it.
#include "base/OperatorTexts.h"
#include "core/BenchSession.h"
#include "support/MessageRecorder.h"
#include "support/PtyPair.h"
#include "support/ReadersSeen.h"
#include "support/ReplugPort.h"

#include <QCoreApplication>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

using namespace lumaport;
using namespace lumaport::test;

namespace {

// Records what the session hands its face, events included.
struct EventConsumer final : ReceivedBytesConsumer
{
    void takeReceivedBytes(ReceivedRun run) override { taken.append(run.bytes); }
    void receivingFailed() override { ++failures; }
    void deviceGone(std::int64_t msecsSinceEpoch) override
    {
        events.push_back("gone");
        goneAt.push_back(msecsSinceEpoch);
    }
    void deviceBack(std::int64_t msecsSinceEpoch, std::int64_t goneForMsecs) override
    {
        events.push_back("back");
        backAt.push_back(msecsSinceEpoch);
        goneFor.push_back(goneForMsecs);
    }

    QByteArray taken;
    int failures = 0;
    std::vector<std::string> events;
    std::vector<std::int64_t> goneAt, backAt, goneFor;
};

} // namespace

class TstReconnect : public QObject
{
    Q_OBJECT
    std::unique_ptr<ReplugPort> m_port;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<ReadersSeen> m_readers;
    std::unique_ptr<BenchSession> m_session;
    EventConsumer m_consumer;

    PtyPair &chip() { return m_port->chip(); }
    void plugIn() { QVERIFY(m_port->plugIn()); }
    void unplug() { m_port->unplug(); }
    bool away() const
    {
        return m_session->Receiving() && m_session->deviceAway() && !m_session->portOpen();
    }
    bool reading() const
    {
        return m_session->Receiving() && !m_session->deviceAway() && m_session->portOpen() &&
               m_readers->inLoop() == 1;
    }

private slots:
    void init()
    {
        m_port = std::make_unique<ReplugPort>();
        m_messages = std::make_unique<MessageRecorder>();
        m_readers = std::make_unique<ReadersSeen>();
        m_session = std::make_unique<BenchSession>(
            SessionSetup{.messages = m_messages.get(), .receiver = {.watch = m_readers.get()}});
        m_session->setPortName(m_port->name());
        m_consumer = EventConsumer();
    }
    void cleanup()
    {
        m_session.reset();
        m_port.reset();
    }

    // Every cycle: one "gone", one "back", what the chip sent before and
    // after arrives once and in order, and nothing is ever shown.
    void aReturningDeviceIsReadAgain()
    {
        m_session->setReconnect(true);
        QVERIFY(m_session->startReceiving(m_consumer).ok());
        QByteArray sent;
        for (int cycle = 0; cycle < 5; ++cycle) {
            const QByteArray before = QByteArray("before ") + QByteArray::number(cycle) + '\r';
            chip().write(before);
            sent += before;
            QTRY_COMPARE(m_consumer.taken, sent);
            unplug();
            QTRY_COMPARE(m_consumer.events.size(), size_t(2 * cycle + 1));
            QVERIFY(away());
            plugIn();
            // Sent as the device comes back, before the session has it open:
            // the purge is Start's, not the return's.
            const QByteArray early = QByteArray("early ") + QByteArray::number(cycle) + '\r';
            chip().write(early);
            sent += early;
            QTRY_COMPARE(m_consumer.events.size(), size_t(2 * cycle + 2));
            QVERIFY(reading());
            QTRY_COMPARE(m_consumer.taken, sent);
        }
        for (size_t i = 0; i < m_consumer.events.size(); ++i)
            QCOMPARE(m_consumer.events[i], std::string(i % 2 ? "back" : "gone"));
        for (size_t i = 0; i < m_consumer.backAt.size(); ++i) {
            QVERIFY(m_consumer.goneFor[i] >= 0);
            QVERIFY(m_consumer.backAt[i] >= m_consumer.goneAt[i]);
        }
        QVERIFY(m_messages->messages.empty());
        QCOMPARE(m_consumer.failures, 0);
        QCOMPARE(m_readers->mostInLoop(), 1);
        m_session->stopReceiving();
        QVERIFY(!m_session->Receiving() && !m_session->portOpen());
    }

    // What ends receiving, or would have, while the device is away: Stop
    // ends the wait quietly, reconnecting turned off ends it as a failure
    // does (one message), and without reconnecting the old single message
    // comes at once.
    void endingTheWait_data()
    {
        QTest::addColumn<bool>("reconnect");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("messages");
        QTest::newRow("Stop ends the wait") << true << "stop" << 0;
        QTest::newRow("reconnecting turned off while away") << true << "off" << 1;
        QTest::newRow("without reconnecting: one message") << false << "" << 1;
    }
    void endingTheWait()
    {
        QFETCH(bool, reconnect);
        QFETCH(QString, how);
        QFETCH(int, messages);
        m_session->setReconnect(reconnect);
        QVERIFY(m_session->startReceiving(m_consumer).ok());
        unplug();
        if (reconnect) {
            QTRY_VERIFY(away());
            if (how == QLatin1String("stop"))
                m_session->stopReceiving();
            else
                m_session->setReconnect(false);
        }
        QTRY_VERIFY(!m_session->Receiving());
        QVERIFY(!m_session->deviceAway() && !m_session->portOpen());
        QCOMPARE(int(m_messages->messages.size()), messages);
        if (messages) {
            QCOMPARE(m_messages->messages[0].caption, std::string(kProblemCaption));
            QCOMPARE(m_consumer.failures, 1);
        }
        QCOMPARE(m_consumer.events.size(), size_t(reconnect ? 1 : 0));
        // Idle again: Start works on the device that is there now.
        plugIn();
        m_messages->messages.clear();
        QVERIFY(m_session->startReceiving(m_consumer).ok());
        chip().write("x");
        QTRY_VERIFY(m_consumer.taken.endsWith('x'));
        QCOMPARE(m_consumer.events.size(), size_t(reconnect ? 1 : 0));
        QVERIFY(m_messages->messages.empty());
    }

    // A send while the device is away is an absent port's: the usual message,
    // nothing opened, nothing written, still waiting; the device, once back,
    // has not been sent anything.
    void sendingWhileAwayChangesNothing()
    {
        m_session->setReconnect(true);
        QVERIFY(m_session->startReceiving(m_consumer).ok());
        unplug();
        QTRY_VERIFY(away());
        const Outcome sent = m_session->sendBytes("hello");
        QCOMPARE(sent.kind, Outcome::Kind::PortAbsent);
        QCOMPARE(m_messages->texts(),
                 std::vector<std::string>{std::string(operatorText(Outcome::Kind::PortAbsent))});
        QCOMPARE(m_messages->messages[0].caption, std::string(kProblemCaption));
        QVERIFY(away());
        plugIn();
        QTRY_VERIFY(reading());
        QCOMPARE(chip().readAvailable(50), QByteArray());
        QCOMPARE(m_messages->messages.size(), size_t(1));
    }
};

QTEST_GUILESS_MAIN(TstReconnect)
#include "tst_reconnect.moc"
