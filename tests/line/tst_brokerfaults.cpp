// The line's MQTT broker when something is odd: TLS with the right CA and
// the wrong one and why it failed, the broker's password, fixture and
// station names a topic could not carry, a refused prefix, and the stale
// statuses an earlier run left retained.
#include "BrokerFixture.h"
#include "line/MqttPublisher.h"
#include "support/MosquittoServer.h"
#include "support/ProgramRun.h"
#include "support/SimProcess.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumaport::test;
using namespace lumaport::line;

namespace {

// The first 8 hex digits of the SHA-256 of name's UTF-8: what a topic level
// made of an odd name ends with.
QString nameHash(const QString &name)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
}

// The topics a subscriber was given from the broker's store.
QStringList retainedTopics(MqttSubscriber &subscriber)
{
    QStringList topics;
    for (const MqttMessage &message : subscriber.messages())
        if (message.retained)
            topics << message.topic;
    topics.sort();
    return topics;
}

} // namespace

class TstBrokerFaults : public BrokerFixture
{
    Q_OBJECT

private slots:
    void init() { startSim(); }
    void cleanup() { m_sim.reset(); }

    // mqtts: the broker's certificate checked against the CA given; one
    // signed by another is refused, told once, and nothing is published.
    void tlsWithTheBrokersCa_data()
    {
        QTest::addColumn<bool>("rightCa");
        QTest::newRow("the broker's CA") << true;
        QTest::newRow("another CA") << false;
    }
    void tlsWithTheBrokersCa()
    {
        QFETCH(bool, rightCa);
        MosquittoServer broker;
        QVERIFY2(broker.useTls(), broker.log().constData());
        QVERIFY2(broker.start(), broker.log().constData());
        MosquittoServer other;
        QVERIFY2(other.useTls(), other.log().constData());
        BrokerAddress address = loopback(broker);
        address.tls = true;
        address.caFile = rightCa ? broker.caFile() : other.caFile();
        News news;
        MqttPublisher publisher(address, "st-6", news.teller());
        QCOMPARE(publisher.error(), QString());
        publisher.publishRecord(made("st-6", 1));
        if (rightCa) {
            QTRY_COMPARE_WITH_TIMEOUT(publisher.waiting(), 0, kArriveMs);
            QVERIFY2(news.texts().isEmpty(), qPrintable(news.texts().join('\n')));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(news.texts().size(), 1, kArriveMs);
            QVERIFY2(news.texts().first().contains("mqtts://127.0.0.1:") &&
                         news.texts().first().contains("TLS"),
                     qPrintable(news.texts().first()));
            // Tried twice more, and still told once.
            QTRY_VERIFY_WITH_TIMEOUT(broker.log().count("OpenSSL Error") >= 3, kArriveMs);
            QCOMPARE(news.texts().size(), 1);
            QCOMPARE(publisher.waiting(), 1);
        }
    }

    // The broker's password from a file or the environment: it works, and a
    // wrong one is told once without showing it.
    void theBrokersPasswordNeverShows_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a file") << "file"
                                << "br0ker-pw" << true;
        QTest::newRow("the environment") << "environment"
                                         << "br0ker-pw" << true;
        QTest::newRow("a wrong one, from a file") << "file"
                                                  << "Wr0ng-pw" << false;
    }
    void theBrokersPasswordNeverShows()
    {
        QFETCH(QString, where);
        QFETCH(QString, password);
        QFETCH(bool, taken);
        MosquittoServer broker({"line", "br0ker-pw"});
        QVERIFY2(broker.start(), broker.log().constData());
        MqttSubscriber watcher(broker, {"line/+/+/record"});
        QVERIFY(watcher.waitSubscribed());
        QStringList args{"--port",  m_sim->path(), "run",  sequence(),  "--journal",
                         journal(), "--station",   "st-5", "--publish", address(broker, "line")};
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (where == "file") {
            const QString file = m_dir->filePath("broker-password");
            QVERIFY(writeFile(file, password.toUtf8() + "\n"));
            args << "--publish-password-file" << file;
        } else {
            environment.insert("LUMAPORT_MQTT_PASSWORD", password);
        }
        const Run run = runProgram(kCli, args, environment);
        QVERIFY2(run.code == 0, run.err.constData());
        QVERIFY(!run.err.contains(password.toUtf8()));
        if (taken) {
            QVERIFY2(run.err.isEmpty(), run.err.constData());
            QTRY_COMPARE_WITH_TIMEOUT(recordIds(watcher).size(), 1, kArriveMs);
        } else {
            QCOMPARE(run.err.count("refused the station"), 1);
            QVERIFY2(run.err.contains("mqtt://line:***@127.0.0.1:"), run.err.constData());
            QCOMPARE(recordIds(watcher).size(), 0);
        }
    }

    // Any fixture's name makes a valid, bounded topic level, and odd names
    // stay apart; the record keeps the real name. (What the names below
    // once did: nothing published at all, nothing said.)
    void anyFixtureNameIsPublished_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("level"); // "~H": the name's hash

        QTest::newRow("a device path") << "/dev/ttyUSB0"
                                       << "dev_ttyUSB0";
        QTest::newRow("a by-id name") << "usb-FTDI_FT232R_USB_UART_A9K1-if00-port0"
                                      << "usb-FTDI_FT232R_USB_UART_A9K1-if00-port0";
        QTest::newRow("wildcards") << "jig+1#a"
                                   << "jig_1_a";
        QTest::newRow("a tab") << "jig\t1"
                               << "jig_1~H";
        QTest::newRow("a newline") << "jig\n1"
                                   << "jig_1~H";
        QTest::newRow("U+0085") << QString("jig") + QChar(0x85) + "1"
                                << "jig_1~H";
        QTest::newRow("DEL") << "jig\x7f"
                                "1"
                             << "jig_1~H";
        QTest::newRow("half a surrogate pair") << QString("jig") + QChar(0xD800) + "1"
                                               << "jig_1~H";
        QTest::newRow("a path with odd characters")
            << QString::fromUtf8("/dev/serial/by-id/usb-Prüf\x1b[2J-port0")
            << QString::fromUtf8("dev_serial_by-id_usb-Prüf_[2J-port0~H");
        QTest::newRow("70,000 characters") << QString(70000, u'x') << QString(128, u'x') + "~H";
        // Cut between characters, never inside one's UTF-8.
        QTest::newRow("a long name of two-byte characters")
            << QString(100, QChar(0xFC)) << QString(64, QChar(0xFC)) + "~H";
    }
    void anyFixtureNameIsPublished()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, level);
        level.replace("~H", "~" + nameHash(fixture));
        MosquittoServer broker;
        QVERIFY2(broker.start(), broker.log().constData());
        MqttSubscriber watcher(broker, {"line/#"});
        QVERIFY(watcher.waitSubscribed());
        News news;
        MqttPublisher publisher(loopback(broker), "st-8", news.teller());
        QCOMPARE(publisher.error(), QString());
        BoardRecord record = made("st-8", 1);
        record.fixture = fixture;
        publisher.publishStatus(fixture, {{"state", "testing"}, {"line", 2}});
        publisher.publishRecord(record);
        QTRY_COMPARE_WITH_TIMEOUT(on(watcher, "line/st-8/" + level + "/record").size(), 1,
                                  kArriveMs);
        QCOMPARE(on(watcher, "line/st-8/" + level + "/record").first()["fixture"].toString(),
                 fixture);
        QCOMPARE(on(watcher, "line/st-8/" + level + "/status").size(), 1);
        QCOMPARE(on(watcher, "line/st-8/status").size(), 1);
        QVERIFY2(news.texts().isEmpty(), qPrintable(news.texts().join('\n')));
    }

    // A station's name the broker could not carry is refused before the
    // first board, as any mistake in the command line is.
    void oddStationNamesAreRefused_data()
    {
        QTest::addColumn<QString>("station");
        QTest::newRow("a tab") << "st\t9";
        QTest::newRow("a newline") << "st\n9";
        QTest::newRow("U+0085") << QString("st") + QChar(0x85) + "9";
        QTest::newRow("DEL") << "st\x7f"
                                "9";
        QTest::newRow("70,000 characters") << QString(70000, u's');
    }
    void oddStationNamesAreRefused()
    {
        QFETCH(QString, station);
        MosquittoServer broker;
        QVERIFY2(broker.start(), broker.log().constData());
        const Run run =
            runProgram(kCli, {"--port", m_sim->path(), "run", sequence(), "--journal", journal(),
                              "--station", station, "--publish", address(broker)});
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.startsWith("lumaport-cli: --station: a station's name "),
                 run.err.left(300).constData());
        // Said in a line, without the name.
        QVERIFY2(run.err.size() < 300, run.err.left(300).constData());
        QVERIFY(!QFile::exists(journal()));
        // results publish names the station too; its journal is left alone.
        QVERIFY(writeFile(journal(), "not read"));
        const Run publish = runProgram(kCli, {"results", "publish", "--journal", journal(),
                                              "--station", station, "--publish", address(broker)});
        QCOMPARE(publish.code, 2);
        QVERIFY2(publish.err.startsWith("lumaport-cli: --station: a station's name "),
                 publish.err.left(300).constData());
    }

    // A prefix the broker cannot carry is told before the first board, not
    // found out by a station that publishes nothing.
    void aTopicTheBrokerRefusesIsTold()
    {
        MosquittoServer broker;
        QVERIFY2(broker.start(), broker.log().constData());
        BrokerAddress address = loopback(broker);
        address.prefix = QString("line") + QChar(0x85);
        MqttPublisher publisher(address, "st-8", {});
        QVERIFY2(publisher.error().startsWith("cannot publish on mqtt://127.0.0.1:"),
                 qPrintable(publisher.error()));
    }

    // Why a TLS connection failed, in TLS's own words; a login the broker
    // refuses over TLS is told as refused.
    void tlsFailuresSayWhy_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("told");
        QTest::newRow("another CA") << "ca"
                                    << "certificate verify failed: self-signed certificate in "
                                       "certificate chain";
        QTest::newRow("a name that is not the broker's") << "name"
                                                         << "certificate verify failed: "
                                                            "hostname mismatch";
        QTest::newRow("a plain port") << "plain"
                                      << "unexpected eof while reading";
        QTest::newRow("a wrong password") << "password"
                                          << "refused the station: Connection Refused: not "
                                             "authorised.";
    }
    void tlsFailuresSayWhy()
    {
        QFETCH(QString, fault);
        QFETCH(QString, told);
        MosquittoServer broker(fault == "password" ? MqttLogin{"line", "br0ker-pw"} : MqttLogin{});
        if (fault != "plain")
            QVERIFY2(broker.useTls(), broker.log().constData());
        QVERIFY2(broker.start(), broker.log().constData());
        MosquittoServer other;
        QVERIFY2(other.useTls(), other.log().constData());
        BrokerAddress address = loopback(broker);
        address.tls = true;
        address.caFile = fault == "ca" || fault == "plain" ? other.caFile() : broker.caFile();
        if (fault == "name")
            address.host = "localhost";
        if (fault == "password") {
            address.user = "line";
            address.password = "Wr0ng-pw";
        }
        News news;
        MqttPublisher publisher(address, "st-11", news.teller());
        QCOMPARE(publisher.error(), QString());
        publisher.publishRecord(made("st-11", 1));
        QTRY_COMPARE_WITH_TIMEOUT(news.texts().size(), 1, kArriveMs);
        QVERIFY2(news.texts().first().startsWith("broker mqtts://") &&
                     news.texts().first().contains(told),
                 qPrintable(news.texts().first()));
        QVERIFY(!news.texts().first().contains("Wr0ng-pw"));
        QCOMPARE(publisher.waiting(), 1);
    }

    // A station that starts clears what an earlier run of it left retained
    // for its fixtures (one left "testing" by a death mid-board, one it no
    // longer has), keeps what it publishes itself, and leaves other
    // stations' alone.
    void aStationClearsItsStaleStatuses()
    {
        MosquittoServer broker;
        QVERIFY2(broker.start(), broker.log().constData());
        QVERIFY(broker.publish("line/st-12/died-mid-board/status",
                               R"({"state":"testing","line":2,"time":1})",
                               MosquittoServer::Retain::Yes));
        QVERIFY(broker.publish("line/st-12/gone/status", R"({"state":"passed","time":1})",
                               MosquittoServer::Retain::Yes));
        QVERIFY(broker.publish("line/st-12/jig-1/status", R"({"state":"testing","time":1})",
                               MosquittoServer::Retain::Yes));
        QVERIFY(broker.publish("line/st-13/jig-1/status", R"({"state":"testing","time":1})",
                               MosquittoServer::Retain::Yes));
        MqttSubscriber watcher(broker, {"line/#"}, MqttSubscriber::Stored::Skipped);
        QVERIFY(watcher.waitSubscribed());
        News news;
        MqttPublisher publisher(loopback(broker), "st-12", news.teller());
        publisher.publishStatus("jig-1", {{"state", "idle"}, {"time", 2}});
        // An empty retained message takes the broker's stored one away.
        const auto cleared = [&](const QString &topic) {
            for (const MqttMessage &message : watcher.messages())
                if (message.topic == topic && message.payload.isEmpty())
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(cleared("line/st-12/died-mid-board/status"), kArriveMs);
        QTRY_VERIFY_WITH_TIMEOUT(cleared("line/st-12/gone/status"), kArriveMs);
        QTRY_COMPARE_WITH_TIMEOUT(publisher.waiting(), 0, kArriveMs);
        MqttSubscriber late(broker, {"line/#"});
        QVERIFY(late.waitSubscribed());
        QTRY_COMPARE_WITH_TIMEOUT(retainedTopics(late),
                                  QStringList({"line/st-12/jig-1/status", "line/st-12/status",
                                               "line/st-13/jig-1/status"}),
                                  kArriveMs);
        QCOMPARE(on(late, "line/st-12/jig-1/status").first()["state"].toString(), "idle");
        QVERIFY2(news.texts().isEmpty(), qPrintable(news.texts().join('\n')));
    }
};

QTEST_GUILESS_MAIN(TstBrokerFaults)
#include "tst_brokerfaults.moc"
