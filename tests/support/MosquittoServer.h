// A throwaway MQTT broker (Debian's mosquitto) for the tests of a line's
// messages: its own configuration in a temporary folder, one listener on
// 127.0.0.1 on a free port, nothing kept between its runs, and gone when the
// object is. With a login set, it takes only that user and password. When the
// test runs as root the broker runs as "nobody".
//
// MqttSubscriber is mosquitto_sub as a child process, collecting what arrives
// with the time it arrived, for a test to wait on with QTRY_*.
//
//     MosquittoServer broker({"line", "s3cret"});
//     QVERIFY2(broker.start(), broker.log().constData());
//     MqttSubscriber records(broker, {"lumaport/#"});
//     QVERIFY(records.waitSubscribed());
//     ... the program under test publishes to 127.0.0.1:broker.port() ...
//     QTRY_COMPARE(records.messages().size(), 1);
//     QCOMPARE(records.messages().at(0).topic, "lumaport/station-1/record");
#pragma once

#include "support/ServerProcess.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace lumaport::test {

// A user and password for the broker; both empty: anonymous.
struct MqttLogin
{
    QString user;
    QString password;
    bool anonymous() const { return user.isEmpty(); }
};

class MosquittoServer
{
public:
    explicit MosquittoServer(const MqttLogin &login = {});
    ~MosquittoServer();
    MosquittoServer(const MosquittoServer &) = delete;
    MosquittoServer &operator=(const MosquittoServer &) = delete;

    // Before the first start: the broker keeps its clients' sessions (their
    // subscriptions and the QoS 1 messages that wait for them) through a
    // stop and a start, as a broker with persistence on does.
    void keepSessions() { m_keepSessions = true; }
    // Before the first start: the listener speaks TLS only (mqtts), with a
    // certificate for 127.0.0.1 signed by a CA made for the broker;
    // caFile() is that CA's certificate, for the clients. False when the
    // certificates could not be made (openssl's output in log()).
    bool useTls();
    // Before the first start: the login may read and write only on topics
    // that fit these filters (an ACL file); a message elsewhere is refused.
    void allowTopics(const QStringList &filters) { m_allowedTopics = filters; }
    // Before the first start: a second listener, for browsers, speaks MQTT
    // over websockets on 127.0.0.1 (wsPort()), beside the plain one; with
    // useTls() it is TLS (wss) with the same certificate.
    void useWebsockets() { m_websockets = true; }
    // Before the first start: a second user who may only read, on topics
    // that fit these filters (a live board's, never a station's login).
    void addReader(const MqttLogin &reader, const QStringList &filters)
    {
        m_reader = reader;
        m_readerTopics = filters;
    }
    QString caFile() const;
    // Writes the configuration (the first time) and starts the broker; true
    // once it listens. On false, log() says why.
    bool start();
    // The broker ends (clients see their connection go); what it held, retained
    // messages included, is gone.
    bool stop();
    // stop() then start(), on the same port.
    bool restart();
    bool running() const { return m_process.running(); }
    qint64 processId() const { return m_process.processId(); }

    quint16 port() const { return m_port; }
    // The websockets listener's port; 0 without useWebsockets().
    quint16 wsPort() const { return m_wsPort; }
    const MqttLogin &login() const { return m_login; }

    enum class Retain
    {
        No,
        Yes
    };
    // Publishes payload on topic with mosquitto_pub at QoS 1, as login (the
    // broker's own by default), over TLS when the broker speaks it; true
    // when mosquitto_pub succeeded.
    bool publish(const QString &topic, const QByteArray &payload, Retain retain = Retain::No) const;
    bool publish(const QString &topic, const QByteArray &payload, Retain retain,
                 const MqttLogin &as) const;

    QByteArray log() const;

private:
    bool configure();

    MqttLogin m_login;
    bool m_keepSessions = false;
    bool m_tls = false;
    QStringList m_allowedTopics;
    bool m_websockets = false;
    MqttLogin m_reader;
    QStringList m_readerTopics;
    quint16 m_wsPort = 0;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QByteArray m_setupLog;
    ServerProcess m_process;
};

struct MqttMessage
{
    QString topic;
    QByteArray payload;
    bool retained = false; // delivered from the broker's store, not as it was published
    QDateTime arrived;     // UTC, when the subscriber printed it
};

class MqttSubscriber
{
public:
    enum class Stored
    {
        Shown,  // retained messages already on the broker arrive too
        Skipped // only what is published from now on (mosquitto_sub -R)
    };
    // Subscribes to topics (filters, with + and #) at QoS 1 on broker, as
    // its login; it follows the broker through a restart.
    // With a session name, the subscriber's session outlives its
    // connection (clean session off): what is published while it is away
    // waits for it on a broker that keeps sessions.
    MqttSubscriber(const MosquittoServer &broker, const QStringList &topics,
                   Stored stored = Stored::Shown, const QString &session = {});
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber &) = delete;
    MqttSubscriber &operator=(const MqttSubscriber &) = delete;

    // Waits until the broker has confirmed the subscription n times (once
    // more after every reconnection); false when timeoutMs passed first.
    bool waitSubscribed(int n = 1, int timeoutMs = 10000);
    int subscriptions();
    QList<MqttMessage> messages();
    // What mosquitto_sub said besides the messages (errors, its own steps).
    QByteArray log();

private:
    void take();

    QProcess m_process;
    QByteArray m_pending;
    QByteArray m_log;
    QList<MqttMessage> m_messages;
    int m_subscriptions = 0;
};

} // namespace lumaport::test
