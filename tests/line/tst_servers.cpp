// The servers that a line's tests start for themselves: a PostgreSQL cluster
// and an MQTT broker on loopback, real ones, driven with their own clients.
#include "support/MosquittoServer.h"
#include "support/PostgresServer.h"

#include <QFileInfo>
#include <QTest>

#include <unistd.h>

using namespace lumaport::test;

// The PostgreSQL tests share one cluster, which is started once, while each broker test makes its
// own broker, so no retained message or login passes from one to the next.
class TstServers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void postgresKeepsACommittedRowThroughACrash();
    void postgresLogin_data();
    void postgresLogin();
    void brokerDeliversAcrossARestart();
    void brokerRefusesAWrongLogin();
    void brokerKeepsARetainedMessageForALateSubscriber();

private:
    // Qt Test runs the slots in the order of their declaration, so the crash test must leave the
    // cluster running for the login rows after it.
    PostgresServer m_pg;
};

void TstServers::initTestCase()
{
    // A failure here makes Qt Test give up the remaining tests, which could not work without the
    // cluster.
    QVERIFY2(m_pg.start(), m_pg.log().constData());
}

void TstServers::postgresKeepsACommittedRowThroughACrash()
{
    const SqlResult made =
        m_pg.psql(QStringLiteral("CREATE TABLE kept (id text PRIMARY KEY, verdict text);"
                                 "INSERT INTO kept VALUES ('board-1', 'PASS')"));
    QVERIFY2(made.code == 0, qPrintable(made.err));

    // The two checks after the crash show that the server is really gone, so the row read later
    // has to come from the data directory after a new start.
    QVERIFY(m_pg.crash());
    QVERIFY(!m_pg.running());
    QVERIFY(m_pg.psql(QStringLiteral("SELECT 1")).code != 0);
    // The port must survive both a crash and a start, or a client holding the old address could
    // not come back.
    const quint16 port = m_pg.port();
    QVERIFY2(m_pg.start(), m_pg.log().constData());
    QCOMPARE(m_pg.port(), port);
    // PostgreSQL logs this when it starts on data that was not shut down in order. It proves that
    // crash() was no ordinary stop.
    QVERIFY(m_pg.log().contains("database system was interrupted"));
    QCOMPARE(m_pg.psql(QStringLiteral("SELECT id || ' ' || verdict FROM kept")).out,
             QStringLiteral("board-1 PASS"));

    // An ordinary restart, after the recovery, must keep the row as well.
    QVERIFY(m_pg.restart());
    QCOMPARE(m_pg.psql(QStringLiteral("SELECT count(*) FROM kept")).out, QStringLiteral("1"));
}

void TstServers::postgresLogin_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("refusal"); // empty: it connects

    // The space, colon, @ and slash in the password have a meaning in a URI, so this row passes
    // only if uri() escapes them.
    QTest::newRow("a role made with its password logs in") << "station-1"
                                                           << "pa ss:w@rd/1"
                                                           << ""
                                                           << "";
    QTest::newRow("a wrong password is refused") << "station-1"
                                                 << "not-it"
                                                 << ""
                                                 << "password authentication failed";
    QTest::newRow("no password over TCP is refused") << "station-1"
                                                     << ""
                                                     << ""
                                                     << "no password supplied";
    // The password is the right one, so the refusal can come only from the demand for SSL in the
    // options, which are appended to the URI.
    QTest::newRow("a client that requires SSL is refused") << "station-1"
                                                           << "pa ss:w@rd/1"
                                                           << "?sslmode=require"
                                                           << "server does not support SSL";
}

void TstServers::postgresLogin()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, options);
    QFETCH(QString, refusal);
    // This function runs once for each row. The first row to run makes the role and the database,
    // and later ones find them, so a row can also be run alone. The role comes first because the
    // database is created with its name.
    if (m_pg.psql(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = 'station-1'")).out !=
        QStringLiteral("1")) {
        QVERIFY(m_pg.createRole(QStringLiteral("station-1"), QStringLiteral("pa ss:w@rd/1")));
        QVERIFY(m_pg.createDatabase(QStringLiteral("line"), QStringLiteral("station-1")));
    }

    const SqlResult result = m_pg.psql(QStringLiteral("SELECT current_user"),
                                       m_pg.uri(user, password, "line") + options);
    if (refusal.isEmpty()) {
        QVERIFY2(result.code == 0, qPrintable(result.err));
        // current_user is the role that logged in, which shows that the URI's user was the one
        // used.
        QCOMPARE(result.out, user);
    } else {
        QVERIFY(result.code != 0);
        // The message is checked as well as the code, so that a failure for some other reason,
        // such as a missing database, does not pass for the expected refusal.
        QVERIFY2(result.err.contains(refusal), qPrintable(result.err));
    }
}

void TstServers::brokerDeliversAcrossARestart()
{
    MosquittoServer broker({QStringLiteral("line"), QStringLiteral("broker-pass")});
    QVERIFY2(broker.start(), broker.log().constData());
    // Started by root, the broker must have changed to another user; the owner of its /proc entry
    // shows which. For any other user the question does not arise.
    if (::geteuid() == 0)
        QVERIFY(QFileInfo(QStringLiteral("/proc/%1").arg(broker.processId())).ownerId() != 0);
    MqttSubscriber records(broker, {QStringLiteral("line/#")});
    // The broker passes a message that is not retained only to those already subscribed, so
    // publishing before this could lose it.
    QVERIFY2(records.waitSubscribed(), records.log().constData());

    // Spaces and line ends in a payload, as a pretty-printed record has.
    const QByteArray record = "{\"dut_id\": \"A 1\",\n \"outcome\": \"PASS\"}\n";
    // Taken before publishing, so that the arrival time must fall between this and the moment of
    // the check.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    QVERIFY(broker.publish(QStringLiteral("line/station 1/record"), record));
    QTRY_COMPARE(records.messages().size(), 1);
    const MqttMessage got = records.messages().at(0);
    QCOMPARE(got.topic, QStringLiteral("line/station 1/record"));
    QCOMPARE(got.payload, record);
    QVERIFY(!got.retained);
    QVERIFY(got.arrived >= before && got.arrived <= QDateTime::currentDateTimeUtc());
    // Comparing two times compares instants whatever their zone, so UTC has to be checked by
    // itself.
    QCOMPARE(got.arrived.timeSpec(), Qt::UTC);

    const quint16 port = broker.port();
    QVERIFY2(broker.restart(), broker.log().constData());
    QCOMPARE(broker.port(), port);
    // The same subscriber has to come back by itself. Waiting for its second subscription matters,
    // as the first one, from before the restart, is already on record.
    QVERIFY2(records.waitSubscribed(2), records.log().constData());
    // An empty payload must still arrive as a message of its own, with its topic.
    QVERIFY(broker.publish(QStringLiteral("line/station-2/record"), QByteArray()));
    QTRY_COMPARE(records.messages().size(), 2);
    QCOMPARE(records.messages().at(1).topic, QStringLiteral("line/station-2/record"));
    QCOMPARE(records.messages().at(1).payload, QByteArray());
}

void TstServers::brokerRefusesAWrongLogin()
{
    MosquittoServer broker({QStringLiteral("line"), QStringLiteral("broker-pass")});
    QVERIFY2(broker.start(), broker.log().constData());
    QVERIFY(!broker.publish(QStringLiteral("line/x"), "1", MosquittoServer::Retain::No,
                            {QStringLiteral("line"), QStringLiteral("not-it")}));
    QVERIFY(!broker.publish(QStringLiteral("line/x"), "1", MosquittoServer::Retain::No, {}));
    // The broker's own login works by default, so the two refusals above were due to the login and
    // not to a broker out of reach.
    QVERIFY(broker.publish(QStringLiteral("line/x"), "1"));
}

void TstServers::brokerKeepsARetainedMessageForALateSubscriber()
{
    MosquittoServer broker;
    QVERIFY2(broker.start(), broker.log().constData());
    // Published before anyone subscribes, so a subscriber can get it only from what the broker has
    // stored.
    QVERIFY(broker.publish(QStringLiteral("line/status"), "online", MosquittoServer::Retain::Yes));

    MqttSubscriber late(broker, {QStringLiteral("line/status")});
    MqttSubscriber liveOnly(broker, {QStringLiteral("line/#")}, MqttSubscriber::Stored::Skipped);
    QVERIFY2(late.waitSubscribed(), late.log().constData());
    // Both must be subscribed before "busy" goes out, since each is expected to receive it live.
    QVERIFY2(liveOnly.waitSubscribed(), liveOnly.log().constData());
    QTRY_COMPARE(late.messages().size(), 1);
    QCOMPARE(late.messages().at(0).payload, QByteArray("online"));
    QVERIFY(late.messages().at(0).retained);

    QVERIFY(broker.publish(QStringLiteral("line/status"), "busy"));
    // The first message here is "busy", which shows that the stored "online" was left out for this
    // subscriber. The other one now holds both.
    QTRY_COMPARE(liveOnly.messages().size(), 1);
    QCOMPARE(liveOnly.messages().at(0).payload, QByteArray("busy"));
    QTRY_COMPARE(late.messages().size(), 2);
}

QTEST_GUILESS_MAIN(TstServers)
#include "tst_servers.moc"
