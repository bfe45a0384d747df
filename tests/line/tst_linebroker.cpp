// The line's MQTT broker, a real mosquitto on loopback: each board's record
// and its fixture's status published, messages that wait while the broker is
// away or restarting, what a station could not publish sent from the journal
// later, the station's last will, and the broker's password taken from a
// file or the environment and never shown.
#include "line/Journal.h"
#include "line/MqttPublisher.h"
#include "support/MosquittoServer.h"
#include "support/ProgramRun.h"
#include "support/SimProcess.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace lumaport::test;
using namespace lumaport::line;

namespace {

const QString kCli = QStringLiteral(LUMAPORT_CLI_PATH);
const QByteArray kSequence =
    "send \"clear screen\"\n"
    "send \"get device id\" --until \"\\r\" --timeout 2000 --names-board\n";
constexpr int kArriveMs = 20000;

QJsonObject json(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// The payloads of the messages on topic, in the order they arrived.
QList<QJsonObject> on(MqttSubscriber &subscriber, const QString &topic)
{
    QList<QJsonObject> found;
    for (const MqttMessage &message : subscriber.messages())
        if (message.topic == topic)
            found << json(message.payload);
    return found;
}

QSet<QString> recordIds(MqttSubscriber &subscriber)
{
    QSet<QString> ids;
    for (const MqttMessage &message : subscriber.messages())
        if (message.topic.endsWith(QLatin1String("/record")))
            ids << json(message.payload).value("id").toString();
    return ids;
}

BrokerAddress loopback(const MosquittoServer &broker)
{
    BrokerAddress address;
    address.host = QStringLiteral("127.0.0.1");
    address.port = broker.port();
    address.prefix = QStringLiteral("line");
    return address;
}

BoardRecord made(const QString &station, int n)
{
    BoardRecord record = BoardRecord::made();
    record.station = station;
    record.fixture = QStringLiteral("fx");
    record.boardId = QStringLiteral("SN%1").arg(n);
    record.result = QStringLiteral("passed");
    return record;
}

} // namespace

class TstLineBroker : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Sim> m_sim;

    QString sequence() const
    {
        const QString path = m_dir->filePath(QStringLiteral("board.seq"));
        return writeFile(path, kSequence) ? path : QString();
    }
    QString journal() const { return m_dir->filePath(QStringLiteral("journal.sqlite")); }
    QString fixtureLevel() const { return MqttPublisher::topicLevel(m_sim->path()); }
    static QString address(const MosquittoServer &broker, const QString &user = {})
    {
        return QStringLiteral("mqtt://") + (user.isEmpty() ? QString() : user + u'@') +
               QStringLiteral("127.0.0.1:%1/line").arg(broker.port());
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString simDir = m_dir->filePath(QStringLiteral("sim"));
        QVERIFY(QDir().mkpath(simDir));
        m_sim = std::make_unique<Sim>(simDir, QStringList{"--serial", "SN%06d"});
        QVERIFY(m_sim->started());
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->path().isEmpty(), kSimTimeoutMs);
    }
    void cleanup() { m_sim.reset(); }

    // The record as JSON at QoS 1; the fixture's retained status through
    // the steps to the result; the station online, then offline.
    void aRecordAndItsStatusesArePublished()
    {
        MosquittoServer broker;
        QVERIFY2(broker.start(), broker.log().constData());
        MqttSubscriber watcher(broker, {"line/#"});
        QVERIFY(watcher.waitSubscribed());
        const Run run =
            runProgram(kCli, {"--port", m_sim->path(), "run", sequence(), "--journal", journal(),
                              "--station", "st-1", "--publish", address(broker)});
        QVERIFY2(run.code == 0 && run.err.isEmpty(), run.err.constData());
        const QString fixture = "line/st-1/" + fixtureLevel();
        QTRY_COMPARE_WITH_TIMEOUT(on(watcher, fixture + "/record").size(), 1, kArriveMs);
        const QJsonObject record = on(watcher, fixture + "/record").first();
        QCOMPARE(record["boardId"].toString(), "SN000001");
        QCOMPARE(record["station"].toString(), "st-1");
        QCOMPARE(record["result"].toString(), "passed");
        const Run listed = runProgram(kCli, {"--json", "results", "--journal", journal()});
        QCOMPARE(json(listed.out.trimmed())["id"], record["id"]);

        // Online once connected (unless the run ended first), offline at the
        // end.
        QTRY_VERIFY_WITH_TIMEOUT(!on(watcher, "line/st-1/status").isEmpty(), kArriveMs);
        const QList<QJsonObject> station = on(watcher, "line/st-1/status");
        QVERIFY(station.size() <= 2);
        QCOMPARE(station.first()["state"].toString(), station.size() == 2 ? "online" : "offline");
        QStringList states;
        for (const QJsonObject &status : on(watcher, fixture + "/status"))
            states << status["state"].toString() + status["line"].toVariant().toString();
        QCOMPARE(states, QStringList({"testing1", "testing2", "passed"}));
        QCOMPARE(on(watcher, "line/st-1/status").last()["state"].toString(), "offline");

        // Retained: what a dashboard that starts now sees.
        MqttSubscriber late(broker, {"line/#"});
        QTRY_COMPARE_WITH_TIMEOUT(late.messages().size(), 2, kArriveMs);
        QCOMPARE(on(late, fixture + "/status").value(0)["state"].toString(), "passed");
        QCOMPARE(on(late, "line/st-1/status").value(0)["state"].toString(), "offline");
    }

    // Away at the start, then restarted under it: every record's message
    // arrives once the broker is back, and the station hears of it once
    // each way.
    void messagesWaitWhileTheBrokerIsAway()
    {
        MosquittoServer broker;
        broker.keepSessions();
        QVERIFY2(broker.start(), broker.log().constData());
        {
            // The dashboard's session stays on the broker while it is away.
            MqttSubscriber first(broker, {"line/+/+/record"}, MqttSubscriber::Stored::Shown,
                                 "dashboard");
            QVERIFY(first.waitSubscribed());
        }
        QVERIFY(broker.stop());
        QStringList news;
        MqttPublisher publisher(loopback(broker), "st-2",
                                [&](const QString &text) { news << text; });
        QCOMPARE(publisher.error(), QString());
        QSet<QString> sent;
        for (int n = 0; n < 3; ++n) {
            const BoardRecord record = made("st-2", n);
            publisher.publishRecord(record);
            sent << record.id;
        }
        QCOMPARE(publisher.waiting(), 3);
        QVERIFY2(broker.start(), broker.log().constData());
        QTRY_COMPARE_WITH_TIMEOUT(publisher.waiting(), 0, kArriveMs);
        // Restarted while more go.
        QVERIFY(broker.stop());
        for (int n = 3; n < 5; ++n) {
            const BoardRecord record = made("st-2", n);
            publisher.publishRecord(record);
            sent << record.id;
        }
        QVERIFY2(broker.start(), broker.log().constData());
        QTRY_COMPARE_WITH_TIMEOUT(publisher.waiting(), 0, kArriveMs);
        MqttSubscriber dashboard(broker, {"line/+/+/record"}, MqttSubscriber::Stored::Shown,
                                 "dashboard");
        QTRY_COMPARE_WITH_TIMEOUT(recordIds(dashboard), sent, kArriveMs);
        QVERIFY2(news.filter("away").size() >= 1, qPrintable(news.join('\n')));
        QVERIFY2(news.filter("back").size() >= 1, qPrintable(news.join('\n')));
    }

    // The journal is the broker's queue: a record the broker never took
    // (away when the station ended) goes with results publish, or when the
    // station starts again; once each, its id in its message; the
    // station's status left alone by results publish.
    void whatTheBrokerNeverTookGoesLater()
    {
        MosquittoServer broker;
        QVERIFY2(broker.start(), broker.log().constData());
        QVERIFY(broker.stop());
        const auto board = [&] {
            return runProgram(kCli, {"--port", m_sim->path(), "run", sequence(), "--journal",
                                     journal(), "--station", "st-7", "--publish", address(broker)});
        };
        const auto publishLater = [&] {
            return runProgram(kCli, {"results", "publish", "--publish", address(broker),
                                     "--station", "st-7", "--journal", journal()});
        };
        const auto kept = [&] {
            QString error;
            QStringList ids;
            const auto opened = Journal::open(journal(), &error);
            opened->select({}, [&](const BoardRecord &record) {
                ids << record.id;
                return true;
            });
            return ids;
        };
        const Run away = board();
        QCOMPARE(away.code, 0);
        QVERIFY2(away.err.contains("1 record waits for broker mqtt://127.0.0.1:"),
                 away.err.constData());

        QVERIFY2(broker.start(), broker.log().constData());
        {
            MqttSubscriber watcher(broker, {"line/st-7/#"});
            QVERIFY(watcher.waitSubscribed());
            const Run later = publishLater();
            QVERIFY2(later.code == 0, later.err.constData());
            QCOMPARE(later.out, QStringLiteral("1 record published to mqtt://127.0.0.1:%1/line; 0 "
                                               "wait\n")
                                    .arg(broker.port())
                                    .toUtf8());
            QTRY_COMPARE_WITH_TIMEOUT(recordIds(watcher), QSet<QString>({kept().value(0)}),
                                      kArriveMs);
            QVERIFY(on(watcher, "line/st-7/status").isEmpty());
        }

        // Away for the second board; back for the third: the station sends
        // the second when it starts.
        QVERIFY(broker.stop());
        QCOMPARE(board().code, 0);
        QVERIFY2(broker.start(), broker.log().constData());
        MqttSubscriber watcher(broker, {"line/st-7/+/record"});
        QVERIFY(watcher.waitSubscribed());
        const Run back = board();
        QVERIFY2(back.code == 0 && back.err.isEmpty(), back.err.constData());
        const QStringList ids = kept();
        QCOMPARE(ids.size(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(recordIds(watcher), QSet<QString>({ids[1], ids[2]}), kArriveMs);
        QVERIFY(publishLater().out.startsWith("0 records published"));
        QCOMPARE(watcher.messages().size(), 2);
    }

    // Memory is bounded: past kMaxWaiting, a record's message is dropped
    // (the record is in the journal) and the station is told once.
    void messagesWaitInBoundedMemory()
    {
        MosquittoServer broker;
        QVERIFY2(broker.start(), broker.log().constData());
        QVERIFY(broker.stop());
        QStringList news;
        MqttPublisher publisher(loopback(broker), "st-3",
                                [&](const QString &text) { news << text; });
        for (int n = 0; n < kMaxWaiting + 50; ++n)
            publisher.publishRecord(made("st-3", n));
        QCOMPARE(publisher.waiting(), kMaxWaiting);
        QCOMPARE(news.filter("further records are not published").size(), 1);
    }

    // A station that dies: the broker says it is offline for it.
    void theLastWillMarksADeadStationOffline()
    {
        MosquittoServer broker;
        QVERIFY2(broker.start(), broker.log().constData());
        MqttSubscriber watcher(broker, {"line/st-4/status"});
        QVERIFY(watcher.waitSubscribed());
        // A station loop waiting for a board that never comes.
        const QString root = m_dir->filePath("root");
        QVERIFY(QDir().mkpath(root + "/dev/serial/by-id"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LUMAPORT_PORTS_ROOT", root);
        ChildProcess station;
        station.process().setProcessEnvironment(environment);
        station.process().start(kCli,
                                {"--port", "usb-none*", "run", sequence(), "--each", "--journal",
                                 journal(), "--station", "st-4", "--publish", address(broker)});
        QTRY_COMPARE_WITH_TIMEOUT(on(watcher, "line/st-4/status").size(), 1, kArriveMs);
        QCOMPARE(on(watcher, "line/st-4/status").first()["state"].toString(), "online");
        ::kill(pid_t(station.process().processId()), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(on(watcher, "line/st-4/status").size(), 2, kArriveMs);
        QCOMPARE(on(watcher, "line/st-4/status").last()["state"].toString(), "offline");
    }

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
        QStringList news;
        MqttPublisher publisher(address, "st-6", [&](const QString &text) { news << text; });
        QCOMPARE(publisher.error(), QString());
        publisher.publishRecord(made("st-6", 1));
        if (rightCa) {
            QTRY_COMPARE_WITH_TIMEOUT(publisher.waiting(), 0, kArriveMs);
            QVERIFY2(news.isEmpty(), qPrintable(news.join('\n')));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(news.size(), 1, kArriveMs);
            QVERIFY2(news.first().contains("mqtts://127.0.0.1:") && news.first().contains("TLS"),
                     qPrintable(news.first()));
            // Tried twice more, and still told once.
            QTRY_VERIFY_WITH_TIMEOUT(broker.log().count("OpenSSL Error") >= 3, kArriveMs);
            QCOMPARE(news.size(), 1);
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
};

QTEST_GUILESS_MAIN(TstLineBroker)
#include "tst_linebroker.moc"
