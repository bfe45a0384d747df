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

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>
#include <mutex>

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

// What a publisher told: written on its thread, read on the test's.
class News
{
public:
    void add(const QString &text)
    {
        std::lock_guard lock(m_mutex);
        m_texts << text;
    }
    std::function<void(QString)> teller()
    {
        return [this](const QString &text) { add(text); };
    }
    QStringList texts() const
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_texts;
};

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
    // The simulator's port, /dev/pts/N, as a topic level: dev_pts_N.
    QString fixtureLevel() const
    {
        QString level = m_sim->path();
        if (!level.startsWith("/dev/pts/"))
            return QStringLiteral("not a pseudo-terminal: ") + level;
        return level.mid(1).replace(u'/', u'_');
    }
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
        // The run has ended once the broker took every message; the watcher
        // may still be getting them.
        QTRY_VERIFY_WITH_TIMEOUT(!on(watcher, "line/st-1/status").isEmpty() &&
                                     on(watcher, "line/st-1/status").last()["state"] == "offline",
                                 kArriveMs);
        QTRY_COMPARE_WITH_TIMEOUT(on(watcher, fixture + "/status").size(), 3, kArriveMs);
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
        News news;
        MqttPublisher publisher(loopback(broker), "st-2", news.teller());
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
        QVERIFY2(news.texts().filter("away").size() >= 1, qPrintable(news.texts().join('\n')));
        QVERIFY2(news.texts().filter("back").size() >= 1, qPrintable(news.texts().join('\n')));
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
        News news;
        // tell may ask the publisher (it is not called under its lock).
        MqttPublisher *self = nullptr;
        int waitingWhenTold = -1;
        MqttPublisher publisher(loopback(broker), "st-3", [&](const QString &text) {
            news.add(text);
            if (self && text.contains("further records"))
                waitingWhenTold = self->waiting();
        });
        self = &publisher;
        for (int n = 0; n < kMaxWaiting + 50; ++n)
            publisher.publishRecord(made("st-3", n));
        QCOMPARE(publisher.waiting(), kMaxWaiting);
        QCOMPARE(news.texts().filter("further records are not published").size(), 1);
        QCOMPARE(waitingWhenTold, kMaxWaiting);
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
        const qint64 startedMs = QDateTime::currentMSecsSinceEpoch();
        QTRY_COMPARE_WITH_TIMEOUT(on(watcher, "line/st-4/status").size(), 1, kArriveMs);
        QCOMPARE(on(watcher, "line/st-4/status").first()["state"].toString(), "online");
        const qint64 onlineMs = QDateTime::currentMSecsSinceEpoch();
        ::kill(pid_t(station.process().processId()), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(on(watcher, "line/st-4/status").size(), 2, kArriveMs);
        const QJsonObject will = on(watcher, "line/st-4/status").last();
        QCOMPARE(will["state"].toString(), "offline");
        // The broker stamps nothing: the will says it stands for a station
        // lost, and when that station connected, never a time of its death.
        QCOMPARE(will["lost"].toBool(), true);
        QVERIFY2(!will.contains("time"), QJsonDocument(will).toJson().constData());
        const qint64 connected = qint64(will["connected"].toDouble());
        QVERIFY2(connected >= startedMs && connected <= onlineMs,
                 QJsonDocument(will).toJson().constData());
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

    // A station stopped by a signal while the broker is stalled (SIGSTOP):
    // it ends within a second, the record in its journal.
    void aSignalEndsAStationWhoseBrokerStalls()
    {
        MosquittoServer broker;
        QVERIFY2(broker.start(), broker.log().constData());
        MqttSubscriber watcher(broker, {"line/st-10/status"});
        QVERIFY(watcher.waitSubscribed());
        const QString root = m_dir->filePath("root");
        const QString byId = root + "/dev/serial/by-id";
        QVERIFY(QDir().mkpath(byId));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LUMAPORT_PORTS_ROOT", root);
        ChildProcess station;
        station.process().setProcessEnvironment(environment);
        station.process().start(kCli,
                                {"--port", "usb-jig*", "run", sequence(), "--each", "--journal",
                                 journal(), "--station", "st-10", "--publish", address(broker)});
        QTRY_COMPARE_WITH_TIMEOUT(on(watcher, "line/st-10/status").size(), 1, kArriveMs);
        ::kill(pid_t(broker.processId()), SIGSTOP);
        // A board in while the broker is stalled: its record waits on the
        // broker.
        QVERIFY(QFile::link(m_sim->path(), byId + "/usb-jig-1"));
        const auto kept = [&] {
            const Run listed = runProgram(kCli, {"--json", "results", "--journal", journal()});
            return listed.out.count("\"boardId\":\"SN000001\"");
        };
        QTRY_COMPARE_WITH_TIMEOUT(kept(), 1, kArriveMs);
        QElapsedTimer ending;
        ending.start();
        ::kill(pid_t(station.process().processId()), SIGTERM);
        const bool ended = station.process().waitForFinished(kArriveMs);
        const qint64 endMs = ending.elapsed();
        ::kill(pid_t(broker.processId()), SIGCONT);
        QVERIFY(ended);
        QCOMPARE(station.process().exitCode(), 128 + SIGTERM);
        QVERIFY2(endMs < 1000, qPrintable(QString::number(endMs) + " ms"));
        QCOMPARE(kept(), 1);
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

QTEST_GUILESS_MAIN(TstLineBroker)
#include "tst_linebroker.moc"
