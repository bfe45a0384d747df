// A run's records, made by lumaport-cli on virtual chips: what a record
// holds, what names the board, a record that cannot be kept failing its
// board, and the options that do not go together.
#include "support/ProgramRun.h"
#include "support/PtyPair.h"
#include "support/SimProcess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <vector>

using namespace lumaport::test;

namespace {

const QString kCli = QStringLiteral(LUMAPORT_CLI_PATH);

const QByteArray kSequence = "send \"clear screen\"\n"
                             "send \"get device id\" --until \"\\r\" --timeout 2000 --names-board\n"
                             "text \"BOARD OK\"\n";

} // namespace

class TstStationRecords : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<Sim>> m_sims;

    QString journal() const { return m_dir->filePath(QStringLiteral("journal.sqlite")); }
    QString sequence(const QByteArray &text) const
    {
        const QString path = m_dir->filePath(QStringLiteral("board.seq"));
        return writeFile(path, text) ? path : QString();
    }
    QString simPath(std::size_t index) const { return m_sims[index]->path(); }
    // The made-up /dev whose by-id folder holds each simulator's link, sim-N.
    QString portsRoot() const { return m_dir->filePath(QStringLiteral("root")); }
    QProcessEnvironment withPortsRoot() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LUMAPORT_PORTS_ROOT"), portsRoot());
        return environment;
    }
    // The journal's records, as `results --json` prints them.
    std::vector<QJsonObject> records()
    {
        const Run run = runProgram(kCli, {"--json", "results", "--journal", journal()});
        std::vector<QJsonObject> found;
        for (const QByteArray &line : run.out.split('\n'))
            if (!line.isEmpty())
                found.push_back(QJsonDocument::fromJson(line).object());
        return found;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_sims.clear();
        const QString byId = portsRoot() + QStringLiteral("/dev/serial/by-id");
        QVERIFY(QDir().mkpath(byId));
        for (int i = 0; i < 3; ++i) {
            const QString dir = m_dir->filePath(QStringLiteral("sim%1").arg(i));
            QVERIFY(QDir().mkpath(dir));
            m_sims.push_back(std::make_unique<Sim>(
                dir, QStringList{"--link", byId + QStringLiteral("/sim-%1").arg(i)}));
            QVERIFY(m_sims.back()->started());
        }
        for (const auto &sim : m_sims)
            QTRY_VERIFY_WITH_TIMEOUT(!sim->path().isEmpty(), kSimTimeoutMs);
    }
    void cleanup() { m_sims.clear(); }

    // What a record holds, on one port and on a station of two.
    void aRecordHoldsTheBoardsRun_data()
    {
        QTest::addColumn<int>("ports");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("boardId");
        QTest::newRow("a step with --names-board names it")
            << 1 << QStringList{} << "LUMAPORT-SIM virtual chip";
        QTest::newRow("--board-id wins over the step that names the board")
            << 1 << QStringList{"--board-id", "SN-0042"} << "SN-0042";
        QTest::newRow("a station of two: each named by its reply")
            << 2 << QStringList{} << "LUMAPORT-SIM virtual chip";
    }
    void aRecordHoldsTheBoardsRun()
    {
        QFETCH(int, ports);
        QFETCH(QStringList, extra);
        QFETCH(QString, boardId);
        const QString file = sequence(kSequence);
        QStringList args;
        for (int i = 0; i < ports; ++i)
            args << "--port" << simPath(std::size_t(i));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const Run run = runProgram(
            kCli, args + QStringList{"run", file, "--journal", journal(), "--station", "bench-3"} +
                      extra);
        QCOMPARE(run.code, 0);
        const std::vector<QJsonObject> kept = records();
        QCOMPARE(int(kept.size()), ports);
        QSet<QString> fixtures;
        for (const QJsonObject &record : kept) {
            QCOMPARE(record["station"].toString(), "bench-3");
            fixtures << record["fixture"].toString();
            QCOMPARE(record["boardId"].toString(), boardId);
            QCOMPARE(record["sequence"].toString(), file);
            QCOMPARE(record["sequenceSha256"].toString(),
                     QCryptographicHash::hash(kSequence, QCryptographicHash::Sha256).toHex());
            QCOMPARE(record["version"].toString(), LUMAPORT_VERSION);
            QCOMPARE(record["result"].toString(), "passed");
            QCOMPARE(record["status"].toInt(), 0);
            QVERIFY(record["startedMs"].toInteger() >= before);
            QVERIFY(record["endedMs"].toInteger() >= record["startedMs"].toInteger());
            QVERIFY(record["failedLine"].isNull());
            QCOMPARE(QUuid::fromString(record["id"].toString()).isNull(), false);
            const QJsonArray steps = record["steps"].toArray();
            QCOMPARE(steps.size(), 3);
            QCOMPARE(steps[1].toObject()["line"].toInt(), 2);
            QCOMPARE(steps[1].toObject()["step"].toString(),
                     QString::fromLatin1(kSequence.split('\n')[1]));
            QCOMPARE(steps[1].toObject()["outcome"].toString(), "ok");
            QCOMPARE(steps[1].toObject()["reply"].toString(), "LUMAPORT-SIM virtual chip\r");
        }
        QCOMPARE(fixtures.size(), ports);
        QVERIFY(fixtures.contains(simPath(0)));
    }

    // A board that fails: its line, the step, the reason and the result.
    void aFailedBoardsRecordSaysWhere()
    {
        const QString file = sequence("send \"clear screen\"\n"
                                      "send \"clear screen\" --until \"NEVER\" --timeout 200\n");
        const Run run = runProgram(
            kCli, {"--port", simPath(0), "run", file, "--journal", journal(), "--board-id", "B7"});
        QCOMPARE(run.code, 4);
        const std::vector<QJsonObject> kept = records();
        QCOMPARE(kept.size(), 1u);
        const QJsonObject record = kept.front();
        QCOMPARE(record["boardId"].toString(), "B7");
        QCOMPARE(record["result"].toString(), "timed out");
        QCOMPARE(record["status"].toInt(), 4);
        QCOMPARE(record["failedLine"].toInt(), 2);
        QCOMPARE(record["failedStep"].toString(),
                 "send \"clear screen\" --until \"NEVER\" --timeout 200");
        QVERIFY2(record["reason"].toString().contains("no \"NEVER\" within 200 ms"),
                 qPrintable(record["reason"].toString()));
        QCOMPARE(record["steps"].toArray()[1].toObject()["outcome"].toString(), "timeout");
    }

    // A board that fails at a step, on one port and on each kind of station:
    // its record's reason is its step's, never the station's words for a
    // port that failed after the last step.
    void aFailedBoardsRecordCarriesItsStepsReason_data()
    {
        QTest::addColumn<QString>("station");
        QTest::addColumn<bool>("pulled");
        for (const char *station : {"one port", "several --port", "a pattern", "--each"}) {
            QTest::addRow("%s, a wait that timed out", station) << station << false;
            QTest::addRow("%s, a board pulled mid-upload", station) << station << true;
        }
    }
    void aFailedBoardsRecordCarriesItsStepsReason()
    {
        QFETCH(QString, station);
        QFETCH(bool, pulled);
        const int boards = station == "one port" ? 1 : 3;
        const QString file =
            pulled ? sequence("font upload 1 " +
                              QFile::encodeName(QStringLiteral(LUMAPORT_FONT_FIXTURES) +
                                                QStringLiteral("/font_1bit.bmp")) +
                              "\nsend \"get device id\" --until \"\\r\" --timeout 2000\n")
                   : sequence("send \"clear screen\"\n"
                              "send \"get device id\" --until \"OK\\r\" --timeout 500\n");
        QStringList args;
        if (station == "a pattern" || station == "--each")
            args << "--port"
                 << "sim-*";
        else
            for (int i = 0; i < boards; ++i)
                args << "--port" << simPath(std::size_t(i));
        args << "run" << file << "--journal" << journal();
        if (station == "--each")
            args << "--each"
                 << "--count" << QString::number(boards);
        QProcess cli;
        cli.setProcessEnvironment(withPortsRoot());
        cli.start(kCli, args);
        if (pulled) {
            // The first board is pulled out once its upload is under way.
            QTRY_VERIFY_WITH_TIMEOUT(
                m_sims[0]->events(QStringLiteral("font      block-number packet")).size() >= 4,
                kSimTimeoutMs);
            ::kill(pid_t(m_sims[0]->process().processId()), SIGUSR1);
        }
        QVERIFY(cli.waitForFinished(kProgramTimeoutMs));
        const QByteArray err = cli.readAllStandardError();
        QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == (pulled ? 1 : 4),
                 err.constData());
        const std::vector<QJsonObject> kept = records();
        QCOMPARE(int(kept.size()), boards);
        int failed = 0;
        for (const QJsonObject &record : kept) {
            if (record["result"].toString() == "passed")
                continue;
            ++failed;
            const QJsonArray steps = record["steps"].toArray();
            const QJsonObject last = steps.last().toObject();
            QCOMPARE(record["failedLine"].toInt(), pulled ? 1 : 2);
            QCOMPARE(record["result"].toString(), pulled ? "failed" : "timed out");
            QVERIFY2(last["reason"].toString().contains(pulled ? "font 1 is incomplete"
                                                               : "no \"OK\\r\" within 500 ms"),
                     qPrintable(last["reason"].toString()));
            QCOMPARE(record["reason"].toString(), last["reason"].toString());
        }
        // The pulled board fails; under a sanitizer on a loaded machine a
        // chip that was not pulled may fall behind its upload too, and its
        // record must then say so in the same words.
        if (pulled)
            QVERIFY(failed >= 1);
        else
            QCOMPARE(failed, boards);
    }

    // The journal's disk full: the board is reported with that failure and
    // the status is not 0; on a station, its line says so.
    // The room is a file-size limit (ulimit -f, prlimit --fsize), under which
    // a write fails with EFBIG as on a full disk, once SIGXFSZ no longer ends
    // the program on the spot.
    void aRecordThatCannotBeKeptFailsItsBoard_data()
    {
        QTest::addColumn<int>("ports");
        QTest::addColumn<bool>("each");
        QTest::newRow("one port") << 1 << false;
        QTest::newRow("a station") << 2 << false;
        QTest::newRow("a station loop") << 2 << true;
    }
    void aRecordThatCannotBeKeptFailsItsBoard()
    {
        QFETCH(int, ports);
        QFETCH(bool, each);
        // A record larger than the room left: many steps, each with its
        // reply.
        QByteArray text;
        for (int step = 0; step < 200; ++step)
            text += "send \"get device id\" --until \"\\r\" --timeout 2000\n";
        const QString file = sequence(text);
        // The journal exists, with a record of a short sequence; then its
        // files may grow to 40 KiB, which the shared-memory index fits in
        // and the long record does not.
        QCOMPARE(runProgram(kCli, {"--port", simPath(0), "run", sequence(kSequence), "--journal",
                                   journal()})
                     .code,
                 0);
        sequence(text);
        QStringList args;
        for (int i = 0; i < ports; ++i)
            args << "--port" << simPath(std::size_t(i));
        QProcess cli;
        cli.setChildProcessModifier([] {
            // As a shell leaves it: the program must not die of it.
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit room{40960, 40960};
            setrlimit(RLIMIT_FSIZE, &room);
        });
        cli.start(kCli, args + QStringList{"run", file, "--journal", journal()} +
                            (each ? QStringList{"--each", "--count", QString::number(ports)}
                                  : QStringList{}));
        QVERIFY(cli.waitForFinished(kProgramTimeoutMs));
        const QByteArray err = cli.readAllStandardError();
        const QByteArray out = cli.readAllStandardOutput();
        QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 1, out + err);
        // Every step passed; the board did not, for its record.
        QVERIFY2(!err.contains("line "), err.constData());
        const QByteArray told = ports == 1 ? err : out;
        QVERIFY2(told.contains("journal " + journal().toUtf8() + ": "), told.constData() + err);
        // The board whose record was not kept failed; the station's status
        // is its.
        if (ports > 1 && !each)
            QVERIFY2(out.contains("exit status 1"), out.constData());
        if (each)
            QVERIFY2(out.contains(QByteArray::number(ports) + " boards: ") &&
                         !out.contains(" 0 failed"),
                     out.constData());
        // Not every board's record is there.
        QVERIFY(records().size() < 1u + unsigned(ports));
    }

    // stdout in a file that reaches the file-size limit: the station ends as
    // for a full disk, saying so, rather than dying of SIGXFSZ.
    void aStdoutPastTheFileSizeLimitEndsTheStation()
    {
        QByteArray text;
        for (int step = 0; step < 200; ++step)
            text += "send \"get device id\" --until \"\\r\" --timeout 2000\n";
        const QString file = sequence(text);
        QProcess cli;
        cli.setChildProcessModifier([] {
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit room{20480, 20480};
            setrlimit(RLIMIT_FSIZE, &room);
        });
        cli.setStandardOutputFile(m_dir->filePath(QStringLiteral("out.json")));
        cli.start(kCli, {"--json", "--port", simPath(0), "--port", simPath(1), "run", file,
                         "--no-journal"});
        QVERIFY(cli.waitForFinished(kProgramTimeoutMs));
        const QByteArray err = cli.readAllStandardError();
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QVERIFY2(cli.exitCode() == 1,
                 (QByteArray::number(cli.exitCode()) + ": " + err).constData());
        QVERIFY2(err.contains("lumaport-cli: write error: File too large\n"), err.constData());
    }

    // A chip's odd bytes in the board's id (its reply to the step that names
    // the board): results prints the id plainly, and neither the table nor
    // the CSV holds a raw control byte; each is escaped as a step's text
    // shows it.
    void resultsEscapeAChipsControlBytes_data()
    {
        QTest::addColumn<QStringList>("form");
        QTest::addColumn<QByteArray>("cell");
        QTest::newRow("the table: the id plain")
            << QStringList{} << QByteArray("  SN\\e[31m-7\\x00X  ");
        QTest::newRow("CSV: the cell escaped")
            << QStringList{"--csv"} << QByteArray(",SN\\e[31m-7\\x00X,");
    }
    void resultsEscapeAChipsControlBytes()
    {
        QFETCH(QStringList, form);
        QFETCH(QByteArray, cell);
        PtyPair chip;
        const QString file = sequence("send \"get device id\" --until \"\\r\" --timeout 5000 "
                                      "--names-board\n");
        QProcess cli;
        cli.start(kCli, {"--port", QString::fromStdString(chip.slavePath()), "run", file,
                         "--journal", journal()});
        QByteArray asked;
        QTRY_VERIFY_WITH_TIMEOUT((asked += chip.readAvailable(0)).contains("\x1b?"),
                                 kProgramTimeoutMs);
        chip.write(QByteArray("SN\x1b[31m-7\x00X\r", 12));
        QVERIFY(cli.waitForFinished(kProgramTimeoutMs));
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(records().front()["boardId"].toString(),
                 QString::fromLatin1("SN\x1b[31m-7\0X", 11));
        const Run listed = runProgram(kCli, QStringList{"results", "--journal", journal()} + form);
        QCOMPARE(listed.code, 0);
        QVERIFY2(listed.out.contains(cell), listed.out.constData());
        for (const char control : {'\0', '\x1b', '\r', '"'})
            QVERIFY2(!listed.out.contains(control), listed.out.toHex(' ').constData());
    }

    void optionsThatDoNotGoTogether_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("problem");
        QTest::newRow("--board-id on a station")
            << QStringList{"--board-id", "B1"} << "--board-id names the board of a run on one port";
        QTest::newRow("--results with --no-journal")
            << QStringList{"--results", "postgresql://x@127.0.0.1/x", "--no-journal"}
            << "--results and --publish take the records from the journal";
        QTest::newRow("--journal and --no-journal")
            << QStringList{"--journal", "x.sqlite", "--no-journal"} << "give one";
        QTest::newRow("--names-board without a wait")
            << QStringList{"STEP", "send \"get device id\" --names-board"}
            << "--names-board needs a wait";
        QTest::newRow("--publish without a prefix")
            << QStringList{"--publish", "mqtt://127.0.0.1:1"} << "needs a topic prefix";
    }
    void optionsThatDoNotGoTogether()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, problem);
        QString file = sequence(kSequence);
        if (args.first() == "STEP") {
            file = sequence(args[1].toUtf8() + "\n");
            args.clear();
        }
        if (!args.contains("--no-journal") && !args.contains("--journal"))
            args << "--journal" << journal();
        const Run run = runProgram(
            kCli, QStringList{"--port", simPath(0), "--port", simPath(1), "run", file} + args);
        QVERIFY2(run.err.contains(problem.toUtf8()), run.err.constData());
        QVERIFY(run.code == 2 || run.code == 1);
        QCOMPARE(m_sims[0]->events(QStringLiteral("command")), QStringList());
    }

    // A journal that cannot be opened: nothing is sent.
    void aJournalThatCannotOpenStartsNoBoard()
    {
        QVERIFY(QDir().mkpath(journal()));
        const Run run = runProgram(
            kCli, {"--port", simPath(0), "run", sequence(kSequence), "--journal", journal()});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.startsWith("lumaport-cli: journal " + journal().toUtf8() + ": "),
                 run.err.constData());
        QCOMPARE(m_sims[0]->events(QStringLiteral("command")), QStringList());
        // --no-journal runs as before.
        QCOMPARE(
            runProgram(kCli, {"--port", simPath(0), "run", sequence(kSequence), "--no-journal"})
                .code,
            0);
    }
};

QTEST_GUILESS_MAIN(TstStationRecords)
#include "tst_stationrecords.moc"
