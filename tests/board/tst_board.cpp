// The live board (lumaport-cli results board) in headless Chromium, reading a
// real mosquitto over its websockets listener as a user who may only read,
// while a station of three virtual chips publishes as its own user: one
// board passes, one fails a measurement, one is held at its first step. Each
// tile is held to what the broker carried; the broker restarted under the
// page, the station killed, and text from the chip or the broker that holds
// markup, each against the page as the browser shows it.
#include "line/MqttPublisher.h"
#include "support/MosquittoServer.h"
#include "support/ProgramRun.h"
#include "support/SimProcess.h"
#include "support/WebDriver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace lumaport;
using namespace lumaport::test;

namespace {

const QString kCli = QStringLiteral(LUMAPORT_CLI_PATH);
const MqttLogin kStation{QStringLiteral("station"), QStringLiteral("st-s3cret")};
const MqttLogin kBoard{QStringLiteral("board"), QStringLiteral("bd-s3cret")};
// Line 1 names the board; line 2 measures the firmware's version.
const QByteArray kSequence =
    "send \"get device id\" --until \"\\r\" --timeout 60000 --names-board\n"
    "send \"show version info\" --until \"\\r\" --measure firmware --take \"v([0-9.]+)\" "
    "--equals 2.1.4\n";
constexpr int kShownMs = 20000;

// A tile as the page shows it: its data- attributes and its parts' text.
const QString kTileScript = QStringLiteral(
    "var tile = document.querySelector('.tile[data-station=\"' + CSS.escape(arguments[0]) + "
    "'\"][data-fixture=\"' + CSS.escape(arguments[1]) + '\"]');"
    "if (!tile) return null;"
    "var part = function (name) { return tile.querySelector('.' + name).textContent; };"
    "return {state: tile.dataset.state, board: tile.dataset.board,"
    " station: tile.dataset.stationState, fixture: part('fixture'), reason: part('reason'),"
    " measurement: part('measurement'), pictures: part('pictures'), stateText: part('state'),"
    " elements: tile.querySelectorAll('*').length,"
    " images: Array.from(tile.querySelectorAll('img')).map(function (i) {"
    "   return {src: i.src, width: i.naturalWidth}; })};");

} // namespace

class TstBoard : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<MosquittoServer> m_broker;
    std::unique_ptr<MqttSubscriber> m_heard;
    std::unique_ptr<WebDriver> m_browser;
    std::vector<std::unique_ptr<Sim>> m_sims;
    QProcess m_station;
    QStringList m_fixtures; // the sims' topic levels: passes, fails, held

    QString file(const QString &name) const { return m_dir.filePath(name); }

    // Makes the board's page with extra options; its path, or "" (and a
    // failed test) when the command failed.
    QString page(const QString &name, const QStringList &extra = {})
    {
        const Run made = runProgram(
            kCli,
            QStringList{"results", "board", "--html", file(name), "--broker",
                        QStringLiteral("ws://board@127.0.0.1:%1/line").arg(m_broker->wsPort()),
                        "--broker-password-file", file("board.pw")} +
                extra);
        if (made.code != 0)
            qWarning("results board: %s", made.err.constData());
        return made.code == 0 ? file(name) : QString();
    }

    QJsonObject tile(const QString &station, const QString &fixture)
    {
        return m_browser->run(kTileScript, {station, fixture}).toObject();
    }

    // What the broker last kept for a fixture's status.
    QJsonObject lastStatus(const QString &fixture)
    {
        QJsonObject last;
        for (const MqttMessage &message : m_heard->messages())
            if (message.topic == QStringLiteral("line/st-1/%1/status").arg(fixture))
                last = QJsonDocument::fromJson(message.payload).object();
        return last;
    }
    QJsonObject lastRecord(const QString &fixture)
    {
        QJsonObject last;
        for (const MqttMessage &message : m_heard->messages())
            if (message.topic == QStringLiteral("line/st-1/%1/record").arg(fixture))
                last = QJsonDocument::fromJson(message.payload).object();
        return last;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_broker = std::make_unique<MosquittoServer>(kStation);
        m_broker->useWebsockets();
        m_broker->keepSessions();
        m_broker->addReader(kBoard, {QStringLiteral("line/#")});
        QVERIFY2(m_broker->start(), m_broker->log().constData());
        QVERIFY(writeFile(file("board.pw"), kBoard.password.toUtf8() + '\n'));
        QVERIFY(writeFile(file("station.pw"), kStation.password.toUtf8() + '\n'));
        QVERIFY(writeFile(file("board.seq"), kSequence));
        m_heard = std::make_unique<MqttSubscriber>(*m_broker, QStringList{"line/#"});
        QVERIFY(m_heard->waitSubscribed());

        m_browser = std::make_unique<WebDriver>();
        QVERIFY2(m_browser->start(), qPrintable(m_browser->problem()));
        const QString board = page("board.html");
        QVERIFY(!board.isEmpty());
        // The password is in the page: only its owner may read it.
        QCOMPARE(QFile(board).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        QVERIFY(m_browser->open(QUrl::fromLocalFile(board)));
        QTRY_COMPARE_WITH_TIMEOUT(
            m_browser->run("return document.body.dataset.connection").toString(),
            QStringLiteral("connected"), kShownMs);

        // The station: three chips, one board each, as its own user.
        const QList<QStringList> chips{{"--serial", "SNA%04d", "--version-reply", "ZQ4800 v2.1.4"},
                                       {"--serial", "SNB%04d", "--version-reply", "ZQ4800 v2.0.9"},
                                       {"--serial", "SNC%04d", "--reply-delay", "60000"}};
        QStringList ports;
        for (const QStringList &arguments : chips) {
            const QString dir = file(QStringLiteral("sim%1").arg(m_sims.size()));
            QVERIFY(QDir().mkpath(dir));
            m_sims.push_back(std::make_unique<Sim>(dir, arguments));
            QVERIFY(m_sims.back()->started());
            QTRY_VERIFY_WITH_TIMEOUT(!m_sims.back()->path().isEmpty(), kSimTimeoutMs);
            ports << "--port" << m_sims.back()->path();
            m_fixtures << line::MqttPublisher::topicLevel(m_sims.back()->path());
        }
        m_station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_station.setStandardOutputFile(QProcess::nullDevice());
        m_station.start(
            kCli,
            ports + QStringList{
                        "run", "--station", "st-1", "--journal", file("journal.sqlite"),
                        "--publish",
                        QStringLiteral("mqtt://station@127.0.0.1:%1/line").arg(m_broker->port()),
                        "--publish-password-file", file("station.pw"), file("board.seq")});
        QVERIFY(m_station.waitForStarted());
        // Two boards end, the third is held at its first line.
        QTRY_VERIFY_WITH_TIMEOUT(!lastRecord(m_fixtures[0]).isEmpty() &&
                                     !lastRecord(m_fixtures[1]).isEmpty() &&
                                     lastStatus(m_fixtures[2]).value("state") == "testing",
                                 kShownMs);
    }

    void cleanupTestCase()
    {
        if (m_station.state() != QProcess::NotRunning) {
            m_station.kill();
            m_station.waitForFinished(5000);
        }
    }

    // Each tile shows what the broker carried for its fixture: the state
    // (a failure kept until the next board starts), the board's id, and for
    // the failure the failing step's reason and the measurement that failed.
    void eachTileShowsWhatTheBrokerCarried_data()
    {
        QTest::addColumn<int>("chip");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("reopened"); // the page opened after the board ended
        QTest::newRow("passed") << 0 << QStringLiteral("passed") << false;
        QTest::newRow("failed, with its reason and measurement")
            << 1 << QStringLiteral("failed") << false;
        QTest::newRow("failed, on a page opened after its record went")
            << 1 << QStringLiteral("failed") << true;
        QTest::newRow("testing, at its line") << 2 << QStringLiteral("testing") << false;
    }
    void eachTileShowsWhatTheBrokerCarried()
    {
        QFETCH(int, chip);
        QFETCH(QString, state);
        QFETCH(bool, reopened);
        const QString fixture = m_fixtures[chip];
        if (reopened) {
            // The broker does not keep the record: the page that opens now
            // has the fixture's retained status alone.
            QCOMPARE(lastStatus(fixture).value("state").toString(), state);
            QVERIFY(m_browser->open(QUrl::fromLocalFile(file("board.html"))));
            QTRY_COMPARE_WITH_TIMEOUT(
                m_browser->run("return document.body.dataset.connection").toString(),
                QStringLiteral("connected"), kShownMs);
        }
        // A passed board's fixture may have gone idle since.
        QTRY_VERIFY_WITH_TIMEOUT(
            tile("st-1", fixture).value("state").toString() ==
                (state == "passed" ? lastStatus(fixture).value("state").toString() : state),
            kShownMs);
        const QJsonObject shown = tile("st-1", fixture);
        QCOMPARE(shown.value("station").toString(), QStringLiteral("online"));
        const QJsonObject status = lastStatus(fixture);
        if (state == "testing") {
            QCOMPARE(shown.value("stateText").toString(),
                     QStringLiteral("testing, line %1").arg(status.value("line").toInt()));
            QCOMPARE(shown.value("board").toString(), status.value("boardId").toString());
            return;
        }
        const QJsonObject record = lastRecord(fixture);
        QCOMPARE(record.value("result").toString(), state);
        if (shown.value("state") != "idle")
            QCOMPARE(shown.value("board").toString(), record.value("boardId").toString());
        QVERIFY(!record.value("boardId").toString().isEmpty());
        if (state == "failed") {
            QCOMPARE(shown.value("reason").toString(),
                     QStringLiteral("line 2: ") + record.value("reason").toString());
            // The value that failed, against its limit.
            QCOMPARE(shown.value("measurement").toString(),
                     QStringLiteral("firmware = \"2.0.9\" (equals 2.1.4)"));
        }
        if (reopened)
            QCOMPARE(m_browser->run("return document.querySelectorAll('#latest-list li').length")
                         .toInt(),
                     0);
        // The page's policy let its scripts run and refused nothing.
        for (const QString &line : m_browser->consoleLines())
            QVERIFY2(!line.contains(QStringLiteral("Content Security Policy")) &&
                         !line.contains(QStringLiteral("Uncaught")),
                     qPrintable(line));
    }

    // The broker restarted: the page says it is reconnecting while the
    // broker is away, and once it is back shows the tiles the broker holds.
    void aRestartedBrokerIsReconnectedTo()
    {
        const QJsonObject before = tile("st-1", m_fixtures[1]);
        QCOMPARE(before.value("state").toString(), QStringLiteral("failed"));
        // A fixture that goes while the page is away: its tile goes with it.
        QVERIFY(m_broker->publish(QStringLiteral("line/st-gone/fx/status"), R"({"state":"idle"})",
                                  MosquittoServer::Retain::Yes));
        QTRY_COMPARE_WITH_TIMEOUT(tile("st-gone", "fx").value("state").toString(),
                                  QStringLiteral("idle"), kShownMs);
        QVERIFY(m_broker->stop());
        QTRY_COMPARE_WITH_TIMEOUT(
            m_browser->run("return document.body.dataset.connection").toString(),
            QStringLiteral("reconnecting"), kShownMs);
        QVERIFY(m_browser->run("return document.getElementById('connection').textContent")
                    .toString()
                    .startsWith(QStringLiteral("Reconnecting to ws://board@127.0.0.1")));
        QVERIFY2(m_broker->start(), m_broker->log().constData());
        QVERIFY(m_broker->publish(QStringLiteral("line/st-gone/fx/status"), {},
                                  MosquittoServer::Retain::Yes));
        QTRY_COMPARE_WITH_TIMEOUT(
            m_browser->run("return document.body.dataset.connection").toString(),
            QStringLiteral("connected"), kShownMs);
        QTRY_VERIFY_WITH_TIMEOUT(tile("st-gone", "fx").isEmpty(), kShownMs);
        for (const QString &fixture : m_fixtures)
            QTRY_COMPARE_WITH_TIMEOUT(tile("st-1", fixture).value("state"),
                                      lastStatus(fixture).value("state") == "idle" &&
                                              fixture == m_fixtures[1]
                                          ? QJsonValue("failed")
                                          : lastStatus(fixture).value("state"),
                                      kShownMs);
        QCOMPARE(tile("st-1", m_fixtures[1]).value("board"), before.value("board"));
        QCOMPARE(tile("st-1", m_fixtures[1]).value("reason"), before.value("reason"));
    }

    // The measurement a failed tile shows is the failing step's, of its
    // last try: an earlier step's, or an earlier try's, failed too but did
    // not fail the board.
    void aFailedTileShowsTheFailingTrysMeasurement_data()
    {
        QTest::addColumn<int>("failedLine");
        QTest::addColumn<int>("tries"); // of the failing step
        QTest::newRow("an earlier step's failed try") << 2 << 1;
        QTest::newRow("the failing step's earlier tries") << 1 << 3;
    }
    void aFailedTileShowsTheFailingTrysMeasurement()
    {
        QFETCH(int, failedLine);
        QFETCH(int, tries);
        const auto measured = [](int attempt, int value) {
            return QJsonObject{
                {"name", "reply_ms"},
                {"value", value},
                {"units", "ms"},
                {"attempt", attempt},
                {"outcome", "fail"},
                {"validators", QJsonArray{QJsonObject{{"kind", "max"}, {"value", 50}}}}};
        };
        // Line 1 failed its first try at 90 ms (and, when it is the failing
        // step, each try after it at 90 + the try); line 2 failed at 61 ms.
        QJsonArray first;
        for (int attempt = 1; attempt <= (failedLine == 1 ? tries : 1); ++attempt)
            first.append(measured(attempt, 89 + attempt));
        if (failedLine == 2)
            first.append(QJsonObject{
                {"name", "reply_ms"}, {"value", 12}, {"attempt", 2}, {"outcome", "pass"}});
        QJsonArray steps{QJsonObject{
            {"line", 1}, {"attempt", failedLine == 1 ? tries : 2}, {"measurements", first}}};
        if (failedLine == 2)
            steps.append(QJsonObject{{"line", 2}, {"measurements", QJsonArray{measured(1, 61)}}});
        const QString fixture = QStringLiteral("tries-%1").arg(failedLine);
        const QJsonObject record{{"id", QStringLiteral("tries-%1").arg(failedLine)},
                                 {"boardId", "SNT1"},
                                 {"result", "failed"},
                                 {"failedLine", failedLine},
                                 {"reason", "too slow"},
                                 {"endedMs", QDateTime::currentMSecsSinceEpoch()},
                                 {"steps", steps}};
        const QString topic = QStringLiteral("line/st-r/%1/").arg(fixture);
        QVERIFY(m_broker->publish(topic + "record",
                                  QJsonDocument(record).toJson(QJsonDocument::Compact)));
        QVERIFY(m_broker->publish(topic + "status", R"({"state":"failed","boardId":"SNT1"})",
                                  MosquittoServer::Retain::Yes));
        QTRY_COMPARE_WITH_TIMEOUT(tile("st-r", fixture).value("reason").toString(),
                                  QStringLiteral("line %1: too slow").arg(failedLine), kShownMs);
        QCOMPARE(
            tile("st-r", fixture).value("measurement").toString(),
            QStringLiteral("reply_ms = %1 ms (max 50)").arg(failedLine == 2 ? 61 : 89 + tries));
    }

    // A failed board stays on its tile until the fixture's next board
    // starts, its fixture gone idle meanwhile; a passed one does not.
    void aFailedBoardStaysUntilTheNextStarts_data()
    {
        QTest::addColumn<QStringList>("states"); // published in turn
        QTest::addColumn<QString>("shown");
        QTest::newRow("a failure, its board taken out")
            << QStringList{"testing", "failed", "idle"} << "failed";
        QTest::newRow("a pass, its board taken out")
            << QStringList{"testing", "passed", "idle"} << "idle";
        QTest::newRow("the next board started")
            << QStringList{"failed", "idle", "testing"} << "testing";
    }
    void aFailedBoardStaysUntilTheNextStarts()
    {
        QFETCH(QStringList, states);
        QFETCH(QString, shown);
        const QString fixture = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        for (const QString &state : states) {
            QJsonObject status{{"state", state}};
            if (state != "idle")
                status.insert("boardId", "SNQ1");
            if (state == "testing")
                status.insert("line", 1);
            if (state == "failed") {
                status.insert("failedLine", 2);
                status.insert("reason", "too slow");
            }
            QVERIFY(m_broker->publish(QStringLiteral("line/st-q/%1/status").arg(fixture),
                                      QJsonDocument(status).toJson(QJsonDocument::Compact),
                                      MosquittoServer::Retain::Yes));
        }
        QTRY_COMPARE_WITH_TIMEOUT(tile("st-q", fixture).value("stateText").toString(),
                                  shown == "testing" ? "testing, line 1" : shown, kShownMs);
        QCOMPARE(tile("st-q", fixture).value("state").toString(), shown);
        QCOMPARE(tile("st-q", fixture).value("board").toString(), shown == "failed"    ? "SNQ1"
                                                                  : shown == "testing" ? "SNQ1"
                                                                                       : "");
        // Why, from the failure's status, kept through its fixture's idle.
        QCOMPARE(tile("st-q", fixture).value("reason").toString(),
                 shown == "failed" ? "line 2: too slow" : "");
    }

    // A station killed mid-board: its tiles show it offline, from the will
    // the broker sent for it.
    void aKilledStationShowsOfflineFromItsWill()
    {
        QTRY_COMPARE_WITH_TIMEOUT(tile("st-1", m_fixtures[2]).value("station").toString(),
                                  QStringLiteral("online"), kShownMs);
        ::kill(pid_t(m_station.processId()), SIGKILL);
        QVERIFY(m_station.waitForFinished(10000));
        for (const QString &fixture : m_fixtures)
            QTRY_COMPARE_WITH_TIMEOUT(tile("st-1", fixture).value("station").toString(),
                                      QStringLiteral("lost"), kShownMs);
        QVERIFY(m_browser
                    ->run("return document.querySelector('.station[data-station=\"st-1\"] "
                          ".station-state').textContent")
                    .toString()
                    .startsWith(QStringLiteral("offline: lost (its last will)")));
        // The held board's tile still says where it was.
        QCOMPARE(tile("st-1", m_fixtures[2]).value("state").toString(), QStringLiteral("testing"));
    }

    // Text from the chip or the broker that holds markup is shown as text:
    // no element is made of it and no script of it runs.
    void hostileTextShowsAsText_data()
    {
        QTest::addColumn<QString>("part"); // of the tile
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("statusAlone"); // no record heard, the status says why
        QTest::newRow("a board's id") << "board"
                                      << "boardId" << false;
        QTest::newRow("a reason") << "reason"
                                  << "reason" << false;
        QTest::newRow("a measurement's name") << "measurement"
                                              << "measurement" << false;
        QTest::newRow("a picture's name") << "pictures"
                                          << "file" << false;
        QTest::newRow("a reason its status carries") << "reason"
                                                     << "reason" << true;
        QTest::newRow("a measurement's name its status carries") << "measurement"
                                                                 << "measurement" << true;
    }
    void hostileTextShowsAsText()
    {
        QFETCH(QString, part);
        QFETCH(QString, field);
        QFETCH(bool, statusAlone);
        const QString markup = QStringLiteral("<img src=x onerror=\"document.title='run'\">"
                                              "<b>bold</b><script>document.title='run'</script>");
        const QString fixture = QStringLiteral("hostile-") + field + (statusAlone ? "-status" : "");
        const auto text = [&](const QString &name) {
            return name == field ? markup : QStringLiteral("plain");
        };
        const QJsonObject measurement{
            {"name", text("measurement")}, {"value", 61}, {"outcome", "fail"}};
        const QJsonObject picture{{"kind", "captured"}, {"file", text("file")}, {"sha256", "00"}};
        const QJsonObject record{
            {"id", QStringLiteral("hostile-%1").arg(field)},
            {"station", "st-x"},
            {"fixture", fixture},
            {"boardId", text("boardId")},
            {"result", "failed"},
            {"failedLine", 1},
            {"reason", text("reason")},
            {"endedMs", QDateTime::currentMSecsSinceEpoch()},
            {"steps", QJsonArray{QJsonObject{{"line", 1},
                                             {"measurements", QJsonArray{measurement}},
                                             {"pictures", QJsonArray{picture}}}}}};
        QJsonObject status{{"state", "failed"}, {"boardId", text("boardId")}};
        if (statusAlone) {
            status.insert("failedLine", 1);
            status.insert("reason", text("reason"));
            status.insert("measurement", measurement);
        }
        const QString topic = QStringLiteral("line/st-x/%1/").arg(fixture);
        if (!statusAlone)
            QVERIFY(m_broker->publish(topic + "record",
                                      QJsonDocument(record).toJson(QJsonDocument::Compact)));
        QVERIFY(m_broker->publish(topic + "status",
                                  QJsonDocument(status).toJson(QJsonDocument::Compact),
                                  MosquittoServer::Retain::Yes));
        QTRY_COMPARE_WITH_TIMEOUT(tile("st-x", fixture).value("state").toString(),
                                  QStringLiteral("failed"), kShownMs);
        const QJsonObject shown = tile("st-x", fixture);
        const QString expected = part == "reason"        ? QStringLiteral("line 1: ") + markup
                                 : part == "pictures"    ? QStringLiteral("captured: ") + markup
                                 : part == "measurement" ? markup + QStringLiteral(" = 61")
                                                         : markup;
        QCOMPARE(shown.value(part).toString(), expected);
        // The tile's own elements and the picture's figure (a status names
        // no picture), nothing else.
        QCOMPARE(shown.value("elements").toInt(), statusAlone ? 7 : 9);
        QCOMPARE(m_browser->run("return document.title").toString(),
                 QStringLiteral("The line, live"));
        QCOMPARE(m_browser->run("return document.querySelectorAll('script').length").toInt(), 4);
    }

    // A picture check's failure names its pictures; with a base address
    // for them the page shows them from there, which its policy allows.
    void aFailedPictureCheckShowsItsPictures_data()
    {
        QTest::addColumn<bool>("base");
        QTest::newRow("named, without a base address") << false;
        QTest::newRow("shown, from the base address") << true;
    }
    void aFailedPictureCheckShowsItsPictures()
    {
        QFETCH(bool, base);
        QImage picture(32, 24, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(QDir().mkpath(file("pictures")));
        QVERIFY(picture.save(file("pictures/r1-2-captured.png")));
        const QString made =
            page(QStringLiteral("pictures-%1.html").arg(base),
                 base ? QStringList{"--pictures", QUrl::fromLocalFile(m_dir.path()).toString()}
                      : QStringList{});
        QVERIFY(!made.isEmpty());
        QVERIFY(m_browser->open(QUrl::fromLocalFile(made)));
        QTRY_COMPARE_WITH_TIMEOUT(
            m_browser->run("return document.body.dataset.connection").toString(),
            QStringLiteral("connected"), kShownMs);
        const QJsonObject record{
            {"id", QStringLiteral("picture-%1").arg(base)},
            {"station", "st-p"},
            {"fixture", "fx"},
            {"boardId", "SNP1"},
            {"result", "failed"},
            {"failedLine", 2},
            {"reason", "the picture differs"},
            {"endedMs", QDateTime::currentMSecsSinceEpoch()},
            {"steps",
             QJsonArray{QJsonObject{
                 {"line", 2},
                 {"pictures", QJsonArray{QJsonObject{{"kind", "captured"},
                                                     {"file", "pictures/r1-2-captured.png"},
                                                     {"sha256", "00"}}}}}}}};
        QVERIFY(m_broker->publish(QStringLiteral("line/st-p/fx/record"),
                                  QJsonDocument(record).toJson(QJsonDocument::Compact)));
        QVERIFY(m_broker->publish(QStringLiteral("line/st-p/fx/status"),
                                  R"({"state":"failed","boardId":"SNP1"})",
                                  MosquittoServer::Retain::Yes));
        QTRY_COMPARE_WITH_TIMEOUT(tile("st-p", "fx").value("pictures").toString(),
                                  QStringLiteral("captured: pictures/r1-2-captured.png"), kShownMs);
        const QJsonArray images = tile("st-p", "fx").value("images").toArray();
        QCOMPARE(images.size(), base ? 1 : 0);
        if (base)
            QTRY_COMPARE_WITH_TIMEOUT(tile("st-p", "fx")
                                          .value("images")
                                          .toArray()
                                          .first()
                                          .toObject()
                                          .value("width")
                                          .toInt(),
                                      32, kShownMs);
        for (const QString &line : m_browser->consoleLines())
            QVERIFY2(!line.contains(QStringLiteral("Content Security Policy")), qPrintable(line));
    }

    // Over TLS (wss://) the browser checks the broker's certificate, not the
    // page: a browser that trusts it shows the line, one that does not
    // never connects and says it is still trying.
    void aWssBrokerIsReadOverTls_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("a browser that trusts the broker") << true;
        QTest::newRow("a browser that does not") << false;
    }
    void aWssBrokerIsReadOverTls()
    {
        QFETCH(bool, trusted);
        MosquittoServer broker(kStation);
        QVERIFY(broker.useTls());
        broker.useWebsockets();
        broker.addReader(kBoard, {QStringLiteral("line/#")});
        QVERIFY2(broker.start(), broker.log().constData());
        // What the browser is told to trust: the broker's key, as a line's
        // own CA would be installed in its store.
        QProcess key;
        key.start(QStringLiteral("sh"),
                  {"-c",
                   "openssl x509 -in \"$0\" -pubkey -noout | openssl pkey -pubin -outform der "
                   "| openssl dgst -sha256 -binary | base64",
                   QFileInfo(broker.caFile()).dir().filePath("server.crt")});
        QVERIFY(key.waitForFinished(20000));
        const QString spki = QString::fromLatin1(key.readAllStandardOutput()).trimmed();
        QVERIFY(!spki.isEmpty());
        WebDriver browser(trusted ? QStringList{"--ignore-certificate-errors-spki-list=" + spki}
                                  : QStringList{});
        QVERIFY2(browser.start(), qPrintable(browser.problem()));
        const Run made = runProgram(
            kCli, {"results", "board", "--html", file("wss.html"), "--broker",
                   QStringLiteral("wss://board@127.0.0.1:%1/line").arg(broker.wsPort()),
                   "--broker-ca", broker.caFile(), "--broker-password-file", file("board.pw")});
        QCOMPARE(made.code, 0);
        QVERIFY(browser.open(QUrl::fromLocalFile(file("wss.html"))));
        QVERIFY(broker.publish(QStringLiteral("line/st-t/fx/status"), R"({"state":"idle"})",
                               MosquittoServer::Retain::Yes));
        const QString expected = trusted ? "connected" : "reconnecting";
        QTRY_COMPARE_WITH_TIMEOUT(browser.run("return document.body.dataset.connection").toString(),
                                  expected, kShownMs);
        if (trusted) {
            QTRY_COMPARE_WITH_TIMEOUT(
                browser.run("return document.querySelectorAll('.tile').length").toInt(), 1,
                kShownMs);
        } else {
            // Tried again, and again refused.
            QTRY_VERIFY_WITH_TIMEOUT(
                browser.run("return Number(document.body.dataset.attempts)").toInt() >= 2,
                kShownMs);
            QCOMPARE(browser.run("return document.body.dataset.connection").toString(), expected);
            QVERIFY(browser.run("return document.getElementById('connection').textContent")
                        .toString()
                        .startsWith(QStringLiteral("Connecting to wss://board@127.0.0.1")));
        }
    }
};

QTEST_GUILESS_MAIN(TstBoard)
#include "tst_board.moc"
