// The line's MQTT broker, a real mosquitto on loopback: each board's record
// and its fixture's status published, messages that wait while the broker is
// away or restarting, what a station could not publish sent from the journal
// later, the station's tries on its schedule, memory bounded, the station's
// last will and a signal while the broker stalls. TLS, passwords, odd names
// and stale statuses are tst_brokerfaults.
#include "BrokerFixture.h"
#include "line/Journal.h"
#include "line/MqttPublisher.h"
#include "support/MosquittoServer.h"
#include "support/ProgramRun.h"
#include "support/SimProcess.h"
#include "support/SteppedPause.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>

using namespace lumaport::test;
using namespace lumaport::line;

class TstLineBroker : public BrokerFixture
{
    Q_OBJECT

    // The simulator's port, /dev/pts/N, as a topic level: dev_pts_N.
    QString fixtureLevel() const
    {
        QString level = m_sim->path();
        if (!level.startsWith("/dev/pts/"))
            return QStringLiteral("not a pseudo-terminal: ") + level;
        return level.mid(1).replace(u'/', u'_');
    }

private slots:
    void init() { startSim(); }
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
        // A board that passed has no reason to carry.
        QVERIFY(!on(late, fixture + "/status").value(0).contains("reason"));
    }

    // The retained status of a board that did not pass says why, as its
    // record does: a board on a screen that connects after the record went
    // by (the broker keeps no record) has the status alone. The failed line,
    // the record's reason and the failing step's failed measurement (without
    // the reason it repeats), a long text cut at 1024 characters.
    void aFailedBoardsStatusSaysWhy_data()
    {
        QTest::addColumn<QStringList>("simArguments");
        QTest::addColumn<QByteArray>("step"); // line 2, after the one that names the board
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("measured"); // a measurement failed it
        QTest::addColumn<bool>("cut");      // its reason and value longer than a status keeps
        const QByteArray firmware =
            "send \"show version info\" --until \"\\r\" --measure firmware ";
        QTest::newRow("a measurement that failed")
            << QStringList{} << firmware + "--take \"v([0-9.]+)\" --equals 9.9.9\n"
            << QStringLiteral("failed") << true << false;
        QTest::newRow("a step that timed out, measuring nothing")
            << QStringList{}
            << QByteArray("send \"show version info\" --until \"never\" --timeout 300\n")
            << QStringLiteral("timed out") << false << false;
        QTest::newRow("a reason and a value longer than a status keeps")
            << QStringList{"--version-reply", QString(1500, u'x')} << firmware + "--equals 2.1.4\n"
            << QStringLiteral("failed") << true << true;
    }
    void aFailedBoardsStatusSaysWhy()
    {
        QFETCH(QStringList, simArguments);
        QFETCH(QByteArray, step);
        QFETCH(QString, state);
        QFETCH(bool, measured);
        QFETCH(bool, cut);
        constexpr int kCap = 1024;
        if (!simArguments.isEmpty()) {
            const QString simDir = m_dir->filePath(QStringLiteral("sim-own"));
            QVERIFY(QDir().mkpath(simDir));
            m_sim = std::make_unique<Sim>(simDir, QStringList{"--serial", "SN%06d"} + simArguments);
            QVERIFY(m_sim->started());
            QTRY_VERIFY_WITH_TIMEOUT(!m_sim->path().isEmpty(), kSimTimeoutMs);
        }
        const QString path = m_dir->filePath(QStringLiteral("failing.seq"));
        QVERIFY(writeFile(path, "send \"get device id\" --until \"\\r\" --names-board\n" + step));
        MosquittoServer broker;
        QVERIFY2(broker.start(), broker.log().constData());
        MqttSubscriber watcher(broker, {"line/#"});
        QVERIFY(watcher.waitSubscribed());
        const Run run =
            runProgram(kCli, {"--port", m_sim->path(), "run", path, "--journal", journal(),
                              "--station", "st-5", "--publish", address(broker)});
        QVERIFY2(run.code != 0, run.err.constData());
        const QString fixture = "line/st-5/" + fixtureLevel();
        QTRY_COMPARE_WITH_TIMEOUT(on(watcher, fixture + "/record").size(), 1, kArriveMs);
        const QJsonObject record = on(watcher, fixture + "/record").first();
        QCOMPARE(record["result"].toString(), state);

        MqttSubscriber late(broker, {fixture + "/status"});
        QTRY_COMPARE_WITH_TIMEOUT(late.messages().size(), 1, kArriveMs);
        const QJsonObject status = on(late, fixture + "/status").first();
        QCOMPARE(status["state"].toString(), state);
        QCOMPARE(status["boardId"].toString(), "SN000001");
        QCOMPARE(status["failedLine"].toInt(), 2);
        QCOMPARE(record["failedLine"].toInt(), 2);
        const QString reason = record["reason"].toString();
        QVERIFY(!reason.isEmpty());
        QCOMPARE(reason.size() > kCap, cut);
        QCOMPARE(status["reason"].toString(), reason.left(kCap));
        QCOMPARE(status["reasonCut"].toBool(), cut);
        if (!measured) {
            QVERIFY(!status.contains("measurement"));
            return;
        }
        QJsonObject failed;
        for (const QJsonValue taken :
             record["steps"].toArray().at(1).toObject()["measurements"].toArray())
            if (taken["outcome"] == "fail" && failed.isEmpty())
                failed = taken.toObject();
        QVERIFY(!failed.isEmpty());
        failed.remove("reason");
        if (cut) {
            QCOMPARE(failed["value"].toString().size(), 1500);
            failed["value"] = failed["value"].toString().left(kCap);
            failed["valueCut"] = true;
        }
        QCOMPARE(status["measurement"].toObject(), failed);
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

    // Between tries the publisher waits a second, then twice as long each
    // time up to 8 s, and a second again once a connection it had made is
    // lost (not the grown back-off: the end of a connection must not hide
    // that there was one); the broker away is told once, and back once. The
    // waits are recorded, not waited (messagesWaitWhileTheBrokerIsAway waits
    // them).
    void theBrokerIsTriedAgainOnItsSchedule()
    {
        using std::chrono::milliseconds;
        MosquittoServer broker;
        QVERIFY2(broker.start(), broker.log().constData());
        QVERIFY(broker.stop());
        SteppedPause pause;
        News news;
        MqttPublisher publisher(loopback(broker), "st-13", news.teller(),
                                MqttPublisher::Voice::Station, &pause);
        QCOMPARE(publisher.error(), QString());
        const std::vector<milliseconds> away{milliseconds(1000), milliseconds(2000),
                                             milliseconds(4000), milliseconds(8000),
                                             milliseconds(8000)};
        for (std::size_t tries = 1; tries <= away.size(); ++tries) {
            QTRY_COMPARE_WITH_TIMEOUT(pause.count(), tries, kArriveMs);
            if (tries < away.size())
                pause.pass();
        }
        QVERIFY(pause.waits() == away);
        QCOMPARE(news.texts().filter("away").size(), 1);
        publisher.publishRecord(made("st-13", 0));
        QVERIFY2(broker.start(), broker.log().constData());
        pause.pass();
        QTRY_COMPARE_WITH_TIMEOUT(publisher.waiting(), 0, kArriveMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            news.texts().filter(QRegularExpression("^broker \\S+ back$")).size(), 1, kArriveMs);
        QVERIFY(broker.stop());
        QTRY_COMPARE_WITH_TIMEOUT(pause.count(), away.size() + 1, kArriveMs);
        QCOMPARE(pause.waits().back(), milliseconds(1000));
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
};

QTEST_GUILESS_MAIN(TstLineBroker)
#include "tst_linebroker.moc"
