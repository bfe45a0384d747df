// lumaport-cli run on a station: one sequence on several virtual chips at
// once, a board that fails among boards that finish, a signal that stops
// them all, and the station loop that takes each board as it is plugged in.
// Every port is left as it was found.
#include "support/PortState.h"
#include "support/PtyPair.h"
#include "support/ReplugPort.h"
#include "support/SimProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

using namespace lumaport::test;

namespace {

const QString kFixtures = QStringLiteral(LUMAPORT_FONT_FIXTURES);

// A port given odd settings before the run, to be found the same after it.
struct Port
{
    std::string path;
    termios before{};
};

// The port was put back as it was found and let go.
bool leftAsFound(const Port &port)
{
    termios now{};
    return lineSettings(port.path, now) && sameTerminalSettings(now, port.before) &&
           !exclusive(port.path) && unlocked(port.path);
}

// The last line of what a program printed that parses as a JSON object.
QJsonObject lastObject(const QByteArray &out)
{
    const QList<QByteArray> lines = out.trimmed().split('\n');
    return QJsonDocument::fromJson(lines.value(lines.size() - 1)).object();
}

// A board's row of the summary table, its columns split.
QStringList summaryRow(const QByteArray &out, const QString &port)
{
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith(port.toUtf8() + ' '))
            return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return {};
}

// A fixture of a station: a board appears on it and goes again. Here the
// board is a pseudo-terminal the test plays, behind a link of a made-up
// /dev/serial/by-id, made and removed as an adapter's link would be; its
// port gets odd settings before the link shows it.
class Fixture
{
public:
    Fixture(const QString &byIdDir, const QString &name)
        : m_adapter((byIdDir + u'/' + name).toStdString())
    {
    }
    bool plug()
    {
        return m_adapter.plugIn([this](const std::string &device) {
            m_port.path = device;
            m_port.before = oddSettings(device);
        });
    }
    void unplug() { m_adapter.unplug(); }
    PtyPair &chip() { return m_adapter.chip(); }
    const Port &port() const { return m_port; }

private:
    ReplugPort m_adapter;
    Port m_port;
};

} // namespace

class TstStation : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<Sim>> m_sims;
    std::vector<Port> m_ports;

    // Starts count simulators and gives their ports odd settings.
    bool startSims(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QString dir = m_dir->filePath(QStringLiteral("sim%1").arg(i));
            if (!QDir().mkpath(dir))
                return false;
            m_sims.push_back(std::make_unique<Sim>(dir));
            if (!m_sims.back()->started())
                return false;
        }
        for (const auto &sim : m_sims) {
            if (!QTest::qWaitFor([&] { return !sim->path().isEmpty(); }, kSimTimeoutMs))
                return false;
            const std::string path = sim->path().toStdString();
            m_ports.push_back({path, oddSettings(path)});
        }
        return true;
    }
    QStringList portArguments() const
    {
        QStringList args;
        for (const Port &port : m_ports)
            args << QStringLiteral("--port") << QString::fromStdString(port.path);
        return args;
    }
    QString sequence(const QByteArray &text)
    {
        const QString path = m_dir->filePath(QStringLiteral("board.seq"));
        return writeFile(path, text) ? path : QString();
    }
    // The made-up /dev/serial/by-id that a station loop looks in; empty when
    // it could not be made.
    QString byIdDir()
    {
        const QString byId = m_dir->filePath(QStringLiteral("root/dev/serial/by-id"));
        return QDir().mkpath(byId) ? byId : QString();
    }
    // Starts lumaport-cli run --each (args after it) on ports matching pattern
    // in the made-up /dev.
    bool startEach(QProcess &cli, const QString &pattern, const QStringList &args)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LUMAPORT_PORTS_ROOT"),
                           m_dir->filePath(QStringLiteral("root")));
        cli.setProcessEnvironment(environment);
        cli.start(QStringLiteral(LUMAPORT_CLI_PATH),
                  QStringList{"--port", pattern, "run", "--each"} + args);
        return cli.waitForStarted(kSimTimeoutMs);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup()
    {
        for (const auto &sim : m_sims)
            QVERIFY(sim->stop());
        m_sims.clear();
        m_ports.clear();
        m_dir.reset();
    }

    void oneBoardFailsTheOthersFinish_data()
    {
        QTest::addColumn<bool>("json");
        QTest::newRow("summary table") << false;
        QTest::newRow("json objects") << true;
    }
    void oneBoardFailsTheOthersFinish()
    {
        QFETCH(bool, json);
        QVERIFY(startSims(3));
        // The fourth board never answers: its line 3 waits in vain.
        PtyPair silent;
        m_ports.push_back({silent.slavePath(), oddSettings(silent.slavePath())});
        const QString file = sequence("# station\n"
                                      "send \"clear screen\"\n"
                                      "send \"get device id\" --until \"\\r\" --timeout 300\n"
                                      "text \"BOARD OK\"\n");
        QStringList args = portArguments() << QStringLiteral("run") << file;
        if (json)
            args.prepend(QStringLiteral("--json"));
        const Run run = runProgram(QStringLiteral(LUMAPORT_CLI_PATH), args);

        QCOMPARE(run.code, 4);
        const QString failing = QString::fromStdString(silent.slavePath());
        if (json) {
            const QJsonObject summary =
                lastObject(run.out).value(QStringLiteral("summary")).toObject();
            QCOMPARE(summary.value(QStringLiteral("passed")).toInt(), 3);
            QCOMPARE(summary.value(QStringLiteral("failed")).toInt(), 1);
            QCOMPARE(summary.value(QStringLiteral("status")).toInt(), 4);
            const QJsonArray results = summary.value(QStringLiteral("results")).toArray();
            QCOMPARE(results.size(), 4);
            for (const QJsonValue &value : results) {
                const QJsonObject board = value.toObject();
                const bool fails = board.value(QStringLiteral("port")).toString() == failing;
                QCOMPARE(board.value(QStringLiteral("status")).toInt(), fails ? 4 : 0);
                QCOMPARE(board.value(QStringLiteral("line")).toInt(), fails ? 3 : 0);
            }
            // Each step's object names its port: three boards did three steps.
            QCOMPARE(run.out.count("\"port\":"), 3 * 3 + 2 + 4);
        } else {
            QCOMPARE(summaryRow(run.out, failing).mid(1, 3), (QStringList{"timed", "out", "4"}));
            QCOMPARE(summaryRow(run.out, failing).value(4), QStringLiteral("3"));
            for (std::size_t i = 0; i < m_sims.size(); ++i)
                QCOMPARE(summaryRow(run.out, QString::fromStdString(m_ports[i].path)).mid(1, 3),
                         (QStringList{"passed", "0", "-"}));
            QVERIFY(run.out.contains("4 boards: 3 passed, 1 failed; exit status 4\n"));
            QVERIFY(run.out.contains(
                (failing + QStringLiteral(": line 3: send \"get device id\" --until \"\\r\" "
                                          "--timeout 300: timeout: no \"\\r\" within 300 ms\n"))
                    .toUtf8()));
        }
        for (const auto &sim : m_sims)
            QTRY_COMPARE_WITH_TIMEOUT(sim->events(QStringLiteral("text")),
                                      QStringList{QStringLiteral("text      \"BOARD OK\"")},
                                      kSimTimeoutMs);
        for (const Port &port : m_ports)
            QVERIFY2(leftAsFound(port), port.path.c_str());
    }

    // On a terminal each board keeps one line, redrawn in place, and the
    // summary follows the lines as the boards ended.
    void progressLinesOnATerminal()
    {
        QVERIFY(startSims(2));
        PtyPair terminal;
        const QString file = sequence("send \"clear screen\"\nwait 300\n");
        QProcess cli;
        cli.setStandardOutputFile(QString::fromStdString(terminal.slavePath()));
        cli.start(QStringLiteral(LUMAPORT_CLI_PATH), portArguments() + QStringList{"run", file});
        QVERIFY(cli.waitForFinished(kSimTimeoutMs));
        QCOMPARE(cli.exitCode(), 0);
        const QByteArray screen = terminal.readAvailable(0).replace("\r\n", "\n");
        // Back up over the two lines to draw them again.
        QVERIFY(screen.contains("\x1b[2A"));
        QVERIFY(!screen.contains(": line 1: send"));
        const qsizetype table = screen.lastIndexOf("\nPORT ");
        QVERIFY(table > 0);
        QVERIFY(screen.left(table).contains(QByteArray::fromStdString(m_ports[1].path) +
                                            ": line 2 of 2: wait 300"));
        // Nothing is drawn after the summary.
        QVERIFY(!screen.mid(table).contains("\x1b"));
        QVERIFY(screen.endsWith("\n2 boards: 2 passed, 0 failed; exit status 0\n"));
        for (const Port &port : m_ports)
            QVERIFY(screen.left(table).contains("\x1b[K" + QByteArray::fromStdString(port.path) +
                                                ": passed, 2 steps in "));
        for (const Port &port : m_ports)
            QVERIFY2(leftAsFound(port), port.path.c_str());
    }

    void aSignalStopsEveryBoard_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("TERM") << int(SIGTERM);
        QTest::newRow("HUP") << int(SIGHUP);
    }
    void aSignalStopsEveryBoard()
    {
        QFETCH(int, sig);
        QVERIFY(startSims(3));
        const QString file = sequence(
            "send \"clear screen\"\nfont upload 1 " +
            QFile::encodeName(kFixtures + QStringLiteral("/font_1bit.bmp")) + "\ntext \"NEVER\"\n");
        QProcess cli;
        cli.start(QStringLiteral(LUMAPORT_CLI_PATH),
                  QStringList{"--json"} + portArguments() + QStringList{"run", file});
        // Every board has done its first step and is uploading.
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).count('\n') >= 3,
                                 kSimTimeoutMs);
        ::kill(cli.processId(), sig);
        QVERIFY(cli.waitForFinished(kSimTimeoutMs));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 128 + sig);
        out += cli.readAllStandardOutput();
        const QJsonObject summary = lastObject(out).value(QStringLiteral("summary")).toObject();
        QCOMPARE(summary.value(QStringLiteral("stopped")).toInt(), 3);
        for (const QJsonValue &value : summary.value(QStringLiteral("results")).toArray()) {
            // Where each board was stopped: in its upload.
            const QJsonObject board = value.toObject();
            QCOMPARE(board.value(QStringLiteral("result")).toString(), QStringLiteral("stopped"));
            QCOMPARE(board.value(QStringLiteral("line")).toInt(), 2);
            QVERIFY(board.value(QStringLiteral("reason"))
                        .toString()
                        .contains(QStringLiteral("blocks sent")));
        }
        for (const Port &port : m_ports)
            QVERIFY2(leftAsFound(port), port.path.c_str());
        for (const auto &sim : m_sims)
            QCOMPARE(sim->events(QStringLiteral("text")), QStringList());
    }

    void eachTakesOneBoardPerAppearance_data()
    {
        QTest::addColumn<bool>("untilSignal");
        QTest::newRow("--count 3") << false;
        QTest::newRow("until INT") << true;
    }
    void eachTakesOneBoardPerAppearance()
    {
        QFETCH(bool, untilSignal);
        const QString byId = byIdDir();
        QVERIFY(!byId.isEmpty());
        const QString file =
            sequence("send \"clear screen\"\nsend \"get device id\" --until \"\\r\" "
                     "--timeout 300\n");
        QStringList args{file};
        if (!untilSignal)
            args << QStringLiteral("--count") << QStringLiteral("3");
        QProcess cli;
        QVERIFY(startEach(cli, QStringLiteral("fixture-*"), args));

        Fixture fixture(byId, QStringLiteral("fixture-1"));
        QByteArray out;
        // The second board does not answer.
        const bool answers[] = {true, false, true};
        for (int board = 0; board < 3; ++board) {
            QVERIFY(fixture.plug());
            const QByteArray result =
                board == 1 ? "fixture-1: timed out (4) at line 2" : "fixture-1: passed, 2 steps";
            // The board's answer comes again until its result is in: what
            // came before the port opened was dropped.
            QTRY_VERIFY_WITH_TIMEOUT(
                ((answers[board] ? fixture.chip().write("ID\r") : void()),
                 (out += cli.readAllStandardOutput()).count(result) == (board == 2 ? 2 : 1)),
                kSimTimeoutMs);
            // Clear Screen reached the board (after what the odd settings
            // echoed of its answers before the port opened).
            QVERIFY(fixture.chip().readAvailable(0).contains("\x1b"
                                                             "C"));
            QVERIFY(leftAsFound(fixture.port()));
            fixture.unplug();
            if (board < 2 || untilSignal)
                QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput())
                                                 .count("fixture-1: ready for the next board\n") ==
                                             board + 1,
                                         kSimTimeoutMs);
        }
        if (untilSignal)
            ::kill(cli.processId(), SIGINT);
        // With --count it may have ended while its output was read.
        QVERIFY(cli.state() == QProcess::NotRunning || cli.waitForFinished(kSimTimeoutMs));
        out += cli.readAllStandardOutput();
        QCOMPARE(cli.exitCode(), untilSignal ? 128 + SIGINT : 4);
        QVERIFY2(out.endsWith("3 boards: 2 passed, 1 failed\n"), out.constData());
        // The board that failed is told once, on its board line.
        QCOMPARE(out.count("no \"\\r\" within 300 ms"), 1);
    }

    // A fixture that stays plugged in (an RS-232 one): the operator's Enter
    // starts each board on the virtual chip, and the end of input ends the
    // loop with its tally.
    void enterStartsEachBoardOnAFixedPort()
    {
        QVERIFY(startSims(1));
        const QString file = sequence("send \"clear screen\"\nsend \"get device id\" --until "
                                      "\"\\r\" --timeout 2000\n");
        QProcess cli;
        cli.start(QStringLiteral(LUMAPORT_CLI_PATH),
                  portArguments() + QStringList{"run", "--each", "--next", "enter", file});
        QVERIFY(cli.waitForStarted(kSimTimeoutMs));
        QByteArray out;
        const QByteArray passed = QByteArray::fromStdString(m_ports[0].path) + ": passed, 2 steps";
        for (int board = 1; board <= 3; ++board) {
            QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput())
                                             .count("press Enter to test the next board\n") ==
                                         board,
                                     kSimTimeoutMs);
            // Nothing runs until Enter.
            QCOMPARE(out.count(passed), board - 1);
            if (board == 3)
                break;
            cli.write("\n");
            QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).count(passed) == board,
                                     kSimTimeoutMs);
        }
        cli.closeWriteChannel();
        QVERIFY(cli.waitForFinished(kSimTimeoutMs));
        out += cli.readAllStandardOutput();
        QCOMPARE(cli.exitCode(), 0);
        QVERIFY2(out.endsWith("2 boards: 2 passed, 0 failed\n"), out.constData());
        QTRY_COMPARE_WITH_TIMEOUT(
            m_sims[0]->events(QStringLiteral("command   Get Device ID")).size(), 2, kSimTimeoutMs);
        QVERIFY(leftAsFound(m_ports[0]));
    }

    // A fixture that stays plugged in, with a probe: each board is taken
    // when it answers, after the last one stopped answering, and its reply
    // names it on its line. The port never goes away.
    void aProbeTakesEachBoardThatAnswers_data()
    {
        QTest::addColumn<bool>("json");
        QTest::newRow("board lines") << false;
        QTest::newRow("json objects") << true;
    }
    void aProbeTakesEachBoardThatAnswers()
    {
        QFETCH(bool, json);
        PtyPair fixture;
        const Port port{fixture.slavePath(), oddSettings(fixture.slavePath())};
        const QString file = sequence("send \"clear screen\"\n");
        QProcess cli;
        cli.start(QStringLiteral(LUMAPORT_CLI_PATH),
                  QStringList{"--port", QString::fromStdString(port.path), "run", "--each",
                              "--next", "probe", "--count", "2", file} +
                      (json ? QStringList{"--json"} : QStringList{}));
        QVERIFY(cli.waitForStarted(kSimTimeoutMs));
        // The board in the fixture answers Get Device ID with its name; an
        // empty fixture answers nothing.
        QByteArray board;
        int asked = 0;
        auto serve = [&] {
            const QByteArray got = fixture.readAvailable(0);
            if (got.contains("\x1b?")) {
                ++asked;
                if (!board.isEmpty())
                    fixture.write(board);
            }
        };
        QByteArray out;
        auto read = [&] { return out += cli.readAllStandardOutput(); };
        const QByteArray passed = json ? "\"result\":\"passed\"" : ": passed, 1 steps";
        // Empty at first: the probe asks, nothing starts.
        QTRY_VERIFY_WITH_TIMEOUT((serve(), asked >= 2), kSimTimeoutMs);
        QCOMPARE(read().count(passed), 0);
        const QByteArray named[] = {"BOARD-0001\r", "BOARD-0002\r"};
        for (int i = 0; i < 2; ++i) {
            board = named[i];
            const QByteArray line = json ? "\"reply\":\"" + named[i].chopped(1) + "\\r\""
                                         : QByteArray::fromStdString(port.path) + " \"" +
                                               named[i].chopped(1) + "\": passed, 1 steps in ";
            QTRY_VERIFY_WITH_TIMEOUT((serve(), read().contains(line)), kSimTimeoutMs);
            QVERIFY2(read().count(passed) == i + 1, out.constData());
            if (i == 1)
                break;
            // Still there: the probe keeps asking, and the board is not taken again.
            asked = 0;
            QTRY_VERIFY_WITH_TIMEOUT((serve(), asked >= 2), kSimTimeoutMs);
            QCOMPARE(read().count(passed), 1);
            board.clear(); // taken out
            if (!json)
                QTRY_VERIFY_WITH_TIMEOUT((serve(), read().contains(": ready for the next board\n")),
                                         kSimTimeoutMs);
            else
                QTRY_VERIFY_WITH_TIMEOUT((serve(), asked >= 4), kSimTimeoutMs);
        }
        // It may have ended while its output was read.
        QVERIFY(cli.state() == QProcess::NotRunning || cli.waitForFinished(kSimTimeoutMs));
        read();
        QCOMPARE(cli.exitCode(), 0);
        if (json)
            QCOMPARE(lastObject(out).value("summary").toObject().value("passed").toInt(), 2);
        else
            QVERIFY2(out.endsWith("2 boards: 2 passed, 0 failed\n"), out.constData());
        QVERIFY(leftAsFound(port));
    }

    // What the operator reads outside a terminal: each board's id on its
    // line (or in the summary's BOARD column), and a station loop that says
    // once that it waits for its first board.
    void theScreenNamesEachBoard_data()
    {
        QTest::addColumn<bool>("each");
        QTest::newRow("a station loop's board lines") << true;
        QTest::newRow("the summary of several --port") << false;
    }
    void theScreenNamesEachBoard()
    {
        QFETCH(bool, each);
        const QString byId = byIdDir();
        QVERIFY(!byId.isEmpty());
        std::vector<std::unique_ptr<Sim>> sims;
        for (int i = 0; i < 2; ++i) {
            const QString dir = m_dir->filePath(QStringLiteral("linked%1").arg(i));
            QVERIFY(QDir().mkpath(dir));
            sims.push_back(std::make_unique<Sim>(
                dir, QStringList{"--link", byId + QStringLiteral("/sim-%1").arg(i)}));
            QVERIFY(sims.back()->started());
            QTRY_VERIFY_WITH_TIMEOUT(!sims.back()->path().isEmpty(), kSimTimeoutMs);
        }
        const QString file = sequence("send \"clear screen\"\n"
                                      "send \"get device id\" --until \"\\r\" --timeout 2000 "
                                      "--names-board\n");
        QProcess cli;
        if (each) {
            QVERIFY(startEach(cli, QStringLiteral("sim-*"), {file, "--count", "2"}));
        } else {
            cli.start(QStringLiteral(LUMAPORT_CLI_PATH),
                      {"--port", sims[0]->path(), "--port", sims[1]->path(), "run", file});
        }
        QVERIFY(cli.waitForFinished(kSimTimeoutMs));
        const QByteArray out = cli.readAllStandardOutput();
        QVERIFY2(cli.exitCode() == 0, out + cli.readAllStandardError());
        if (each) {
            QVERIFY2(out.startsWith("waiting for a board: sim-*\n"), out.constData());
            QCOMPARE(out.count("waiting for a board"), 1);
            for (int i = 0; i < 2; ++i)
                QVERIFY2(out.contains(QStringLiteral("sim-%1 \"LUMAPORT-SIM virtual chip\": "
                                                     "passed, 2 steps in ")
                                          .arg(i)
                                          .toUtf8()),
                         out.constData());
        } else {
            QVERIFY2(out.simplified().contains(" PORT BOARD RESULT STATUS LINE TIME REASON "),
                     out.constData());
            for (const auto &sim : sims) {
                QByteArray row;
                for (const QByteArray &line : out.split('\n'))
                    if (line.startsWith(sim->path().toUtf8() + ' '))
                        row = line.simplified();
                QVERIFY2(
                    row.startsWith(sim->path().toUtf8() + " LUMAPORT-SIM virtual chip passed 0 -"),
                    out.constData());
            }
        }
        for (const auto &sim : sims)
            QVERIFY(sim->stop());
    }

    // The station loop over a virtual chip that is plugged in and pulled out
    // three times behind its by-id name (SIGUSR1 unplugs it, and plugs it
    // back in): one result per appearance, each board brought up.
    void eachTakesTheSimulatorOncePerPlugging()
    {
        const QString byId = byIdDir();
        QVERIFY(!byId.isEmpty());
        const QString link = byId + QStringLiteral("/sim-fixture");
        const QString simDir = m_dir->filePath(QStringLiteral("sim"));
        QVERIFY(QDir().mkpath(simDir));
        Sim sim(simDir, {QStringLiteral("--link"), link});
        QVERIFY(sim.started());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), kSimTimeoutMs);
        const auto toggle = [&] { ::kill(pid_t(sim.process().processId()), SIGUSR1); };

        const QString file = sequence("send \"clear screen\"\nsend \"get device id\" --until "
                                      "\"\\r\" --timeout 2000\n");
        QProcess cli;
        QVERIFY(startEach(cli, QStringLiteral("sim-*"), {file, "--count", "3"}));
        QByteArray out;
        for (int board = 1; board <= 3; ++board) {
            QTRY_VERIFY_WITH_TIMEOUT(
                (out += cli.readAllStandardOutput()).count("sim-fixture: passed, 2 steps") == board,
                kSimTimeoutMs);
            toggle(); // pulled out
            if (board == 3)
                break;
            QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput())
                                             .count("sim-fixture: ready for the next board\n") ==
                                         board,
                                     kSimTimeoutMs);
            toggle(); // plugged in again
        }
        // It may have ended while its output was read.
        QVERIFY(cli.state() == QProcess::NotRunning || cli.waitForFinished(kSimTimeoutMs));
        out += cli.readAllStandardOutput();
        QCOMPARE(cli.exitCode(), 0);
        QVERIFY2(out.endsWith("3 boards: 3 passed, 0 failed\n"), out.constData());
        // Pulled out three times, plugged in again twice.
        QCOMPARE(sim.log().filter(QStringLiteral("plugged in as")).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TstStation)
#include "tst_station.moc"
