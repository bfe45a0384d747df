// A step's verdict at work: lumaport-cli against the real lumaport-sim,
// told to answer otherwise (another id, another version line, late), with
// the exit status, --json's result and measurements and the reason told.
#include "support/SimProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace lumaport::test;

namespace {

// Runs the command-line program as a child process against a simulated chip and checks its exit
// status, its JSON on stdout and its messages on stderr. Every test keeps the same order: start
// the simulator in a temporary directory, wait until it has a port path, hand that path over with
// --port, then examine the finished run. Single steps go through send with their options as
// arguments, whole boards through run with a sequence file.
const QString kCli = QStringLiteral(LUMAPORT_CLI_PATH);

// Trimming drops the final newline; without that the last piece of the split would be empty. Empty
// output still splits into one empty piece, so last() has an element and the result is an empty
// object, on which the later comparisons fail.
QJsonObject lastJsonLine(const QByteArray &out)
{
    const QList<QByteArray> lines = out.trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

} // namespace

// Many row names state the fault a failing row would reveal, not the behaviour expected: "a
// malformed id that passes" expects status 1 and "failed".
class TstStepVerdicts : public QObject
{
    Q_OBJECT

private slots:
    void aStepJudgesItsReply_data()
    {
        QTest::addColumn<QStringList>("sim");  // the simulator's options
        QTest::addColumn<QStringList>("step"); // after "send"
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("result");   // --json's
        QTest::addColumn<QString>("outcome");  // the last measurement's
        QTest::addColumn<QJsonValue>("value"); // its value; undefined: not checked
        QTest::addColumn<bool>("marginal");    // its marginal flag
        QTest::addColumn<QString>("reason");   // the start of --json's reason
        QTest::addColumn<int>("attempt");      // the step's last try

        // The doubled backslash passes a backslash and the letter r, which the program itself has
        // to read as a carriage return. The expected values with a single backslash hold the real
        // character.
        const QStringList id{"get device id", "--until", "\\r"};
        const QStringList version{"show version info", "--until", "\\r"};
        QTest::newRow("a reply that fits, taken as failing")
            << QStringList{"--serial", "SN%06d"}
            << id + QStringList{"--expect-match", "^SN[0-9]{6}\\r$"} << 0 << "ok"
            << "pass" << QJsonValue("SN000001\r") << false << "" << 1;
        // SN00x7%d gives SN00x71, whose x is no digit, so [0-9]{6} cannot match. The reason shows
        // the carriage return escaped, while the measured value keeps the real one.
        QTest::newRow("a malformed id that passes")
            << QStringList{"--serial", "SN00x7%d"}
            << id + QStringList{"--expect-match", "^SN[0-9]{6}\\r$"} << 1 << "failed"
            << "fail" << QJsonValue("SN00x71\r") << false
            << "reply \"SN00x71\\r\" does not match ^SN[0-9]{6}\\r$" << 1;
        // --expect compares the whole reply, line end included: the simulator sends OK and a
        // carriage return, which is not OK alone.
        QTest::newRow("an --expect without its line end matched")
            << QStringList{"--version-reply", "OK"} << version + QStringList{"--expect", "OK"} << 1
            << "failed"
            << "fail" << QJsonValue("OK\r") << false << "reply \"OK\\r\" is not \"OK\"" << 1;
        QTest::newRow("--expect's \\r taken as two letters")
            << QStringList{"--version-reply", "OK"} << version + QStringList{"--expect", "OK\\r"}
            << 0 << "ok"
            << "pass" << QJsonValue("OK\r") << false << "" << 1;
        // The group in --take cuts 2.1.4 out of the reply. With two dots it is no number, so it is
        // compared as text and reported as a JSON string.
        QTest::newRow("a version --take found, compared as a number where it is a text")
            << QStringList{"--version-reply", "ZQ4800 v2.1.4"}
            << version +
                   QStringList{"--measure", "firmware", "--take", "v([0-9.]+)", "--equals", "2.1.4"}
            << 0 << "ok"
            << "pass" << QJsonValue("2.1.4") << false << "" << 1;
        QTest::newRow("another version passing")
            << QStringList{"--version-reply", "ZQ4800 v2.0.9"}
            << version +
                   QStringList{"--measure", "firmware", "--take", "v([0-9.]+)", "--equals", "2.1.4"}
            << 1 << "failed"
            << "fail" << QJsonValue("2.0.9") << false << "firmware \"2.0.9\"" << 1;
        // The piece taken is a number here: 10 is at least 9, though as text "10" sorts before
        // "9". The JSON value must be the number 10, not a string.
        QTest::newRow("a number from --take compared as text (10 < 9)")
            << QStringList{"--version-reply", "ZQ4800 v10"}
            << version + QStringList{"--measure", "major", "--take", "v([0-9]+)", "--min", "9"} << 0
            << "ok"
            << "pass" << QJsonValue(10) << false << "" << 1;
        // A delay of 300 ms is sure to exceed --max 100. The exact time differs from run to run,
        // so the value is left null and the reason is matched by its start.
        QTest::newRow("a late reply within --max, --of time not measured")
            << QStringList{"--reply-delay", "300"}
            << id + QStringList{"--measure", "reply_ms", "--of",  "time",
                                "--units",   "ms",       "--max", "100"}
            << 1 << "failed"
            << "fail" << QJsonValue() << false << "reply_ms " << 1;
        // 150 ms is over --marginal-max 100 but far under --max 10000, so the step passes with its
        // marginal flag set.
        QTest::newRow("a marginal value counted as a failure")
            << QStringList{"--reply-delay", "150"}
            << id + QStringList{"--measure", "reply_ms", "--of",  "time",           "--units",
                                "ms",        "--max",    "10000", "--marginal-max", "100"}
            << 0 << "ok"
            << "pass" << QJsonValue() << true << "" << 1;
        // --retries 2 allows two more tries after the first, hence attempt 3. The id is expected
        // unchanged at the third try.
        QTest::newRow("--retries: a failing reply tried once only")
            << QStringList{"--serial", "SN00x7%d"}
            << id + QStringList{"--expect-match", "^SN[0-9]{6}\\r$", "--retries", "2"} << 1
            << "failed"
            << "fail" << QJsonValue("SN00x71\r") << false << "reply \"SN00x71" << 3;
        // Either id is accepted, so a needless second try could still pass; the attempt number,
        // expected to be 1, gives it away.
        QTest::newRow("--retries: a passing step tried again")
            << QStringList{"--serial", "SN%06d"}
            << id + QStringList{"--expect-one-of", "SN000001\\r,SN000002\\r", "--retries", "2"} << 0
            << "ok"
            << "pass" << QJsonValue("SN000001\r") << false << "" << 1;
    }
    void aStepJudgesItsReply()
    {
        QFETCH(QStringList, sim);
        QFETCH(QStringList, step);
        QFETCH(int, status);
        QFETCH(QString, result);
        QFETCH(QString, outcome);
        QFETCH(QJsonValue, value);
        QFETCH(bool, marginal);
        QFETCH(QString, reason);
        QFETCH(int, attempt);
        // Declared before the simulator and so destroyed after it: the directory is still there
        // while the simulator is taken down.
        QTemporaryDir dir;
        Sim chip(dir.path(), sim);
        QVERIFY(chip.started());
        // A started simulator need not have its port yet, so the path is polled; an empty one
        // would otherwise go to --port below.
        QTRY_VERIFY_WITH_TIMEOUT(!chip.path().isEmpty(), kSimTimeoutMs);

        const Run run =
            runProgram(kCli, QStringList{"--port", chip.path(), "--json", "send"} + step);
        QVERIFY2(run.code == status, run.err.constData());
        const QJsonObject line = lastJsonLine(run.out);
        QCOMPARE(line.value("result").toString(), result);
        // An empty expectation means that the key must be absent from the JSON, not merely hold an
        // empty string.
        if (reason.isEmpty())
            QVERIFY2(!line.contains("reason"), qPrintable(line.value("reason").toString()));
        else
            QVERIFY2(line.value("reason").toString().startsWith(reason),
                     qPrintable(line.value("reason").toString()));
        const QJsonArray measurements = line.value("measurements").toArray();
        QCOMPARE(measurements.size(), 1);
        const QJsonObject measured = measurements.last().toObject();
        QCOMPARE(measured.value("outcome").toString(), outcome);
        QCOMPARE(measured.value("marginal").toBool(), marginal);
        QCOMPARE(measured.value("attempt").toInt(), attempt);
        // QJsonValue() in the rows is null, not undefined, so both are taken as not checked.
        if (!value.isUndefined() && !value.isNull())
            QCOMPARE(measured.value("value"), value);
        // Rows with --of must also give the simulator --reply-delay, since the lower bound is read
        // from the option after it. With a delay of 300, any time from 300 ms up is accepted, as
        // machine load can add to it.
        if (step.contains("--of")) {
            // From the last byte sent: never less than the chip's delay.
            const int delay = sim.at(sim.indexOf("--reply-delay") + 1).toInt();
            QVERIFY2(measured.value("value").toDouble() >= delay,
                     qPrintable(QString::number(measured.value("value").toDouble())));
            QCOMPARE(measured.value("units").toString(), QStringLiteral("ms"));
        }
        // The final line lists the failed tries before it under earlier. With attempt 3 there are
        // two, numbered 1 and 2; with attempt 1 the list is empty and the loop does not run.
        if (step.contains("--retries")) {
            QCOMPARE(line.value("attempt").toInt(), attempt);
            const QJsonArray earlier = line.value("earlier").toArray();
            QCOMPARE(earlier.size(), attempt - 1);
            for (int i = 0; i < earlier.size(); ++i) {
                QCOMPARE(earlier[i].toObject().value("attempt").toInt(), i + 1);
                QCOMPARE(earlier[i].toObject().value("result").toString(),
                         QStringLiteral("failed"));
            }
        }
    }

    // A timeout is no verdict: it stays a timeout (status 4), and is tried
    // again like a reply that failed.
    void aTimeoutTriedAgainStaysATimeout()
    {
        QTemporaryDir dir;
        Sim chip(dir.path());
        QVERIFY(chip.started());
        QTRY_VERIFY_WITH_TIMEOUT(!chip.path().isEmpty(), kSimTimeoutMs);
        // The reply lacks the text NEVER, so the 100 ms run out on both tries that --retries 1
        // allows. The --expect is there to show that a verdict option does not turn the timeout
        // into a failed verdict with status 1.
        const Run run =
            runProgram(kCli, {"--port", chip.path(), "--json", "send", "get device id", "--until",
                              "NEVER", "--timeout", "100", "--expect", "NEVER", "--retries", "1"});
        QVERIFY2(run.code == 4, run.err.constData());
        const QJsonObject line = lastJsonLine(run.out);
        QCOMPARE(line.value("result").toString(), QStringLiteral("timeout"));
        QCOMPARE(line.value("attempt").toInt(), 2);
        QCOMPARE(line.value("earlier").toArray().size(), 1);
        QCOMPARE(line.value("earlier")[0].toObject().value("result").toString(),
                 QStringLiteral("timeout"));
        // Nothing to judge without the awaited text.
        QCOMPARE(line.value("measurements").toArray().size(), 0);
    }

    // In a run the failing verdict ends the board with its line and reason;
    // a mistake in the verdict options is refused with its line before the
    // port opens.
    void aRunStopsAtAFailingVerdict_data()
    {
        // A status of 2 in a row also makes the test require that the chip received no command.
        QTest::addColumn<QByteArray>("sequence");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("told"); // on stderr
        // A simulator without options answers LUMAPORT-SIM virtual chip, which is no serial
        // number. The message quotes the step as the file has it, and "0 of 2" counts the failed
        // step as not done.
        QTest::newRow("a failed verdict not ending the board")
            << QByteArray(
                   "send \"get device id\" --until \"\\r\" --expect-match '^SN[0-9]{6}\\r$'\n"
                   "send \"clear screen\"\n")
            << 1
            << "line 1: send \"get device id\" --until \"\\r\" --expect-match '^SN[0-9]{6}\\r$': "
               "reply \"LUMAPORT-SIM virtual chip\\r\" does not match ^SN[0-9]{6}\\r$; 0 of 2 "
               "steps done";
        QTest::newRow("a contradiction found only on the port")
            << QByteArray("send \"clear screen\"\n"
                          "send \"get device id\" --until \"\\r\" --measure n --min 5 --max 3\n")
            << 2 << "line 2: --min 5 and --max 3: no value passes";
        QTest::newRow("a verdict on a step that waits for nothing")
            << QByteArray("send \"get device id\" --expect OK\n") << 2
            << "line 1: --expect needs a wait for the reply";
        // --idle does wait for the reply, so the complaint is about the missing --until and not
        // about a missing wait.
        QTest::newRow("a step's time measured without its awaited text")
            << QByteArray("send \"get device id\" --idle 50 --measure ms --of time\n") << 2
            << "line 1: --of time measures until the awaited text: it needs --until";
    }
    void aRunStopsAtAFailingVerdict()
    {
        QFETCH(QByteArray, sequence);
        QFETCH(int, status);
        QFETCH(QString, told);
        QTemporaryDir dir;
        Sim chip(dir.path());
        QVERIFY(chip.started());
        QTRY_VERIFY_WITH_TIMEOUT(!chip.path().isEmpty(), kSimTimeoutMs);
        const QString file = dir.filePath("board.seq");
        QVERIFY(writeFile(file, sequence));
        const Run run = runProgram(kCli, {"--port", chip.path(), "run", "--no-journal", file});
        QVERIFY2(run.code == status, run.err.constData());
        QVERIFY2(QString::fromLatin1(run.err).contains(told), run.err.constData());
        // Refused before the port opened: the chip heard nothing.
        if (status == 2)
            QVERIFY(chip.events("command").isEmpty());
    }

    // run --keep-going: the steps after a failed verdict still run and
    // measure, the board's status and its failure stay the first's; without
    // it the first failure ends the board.
    void keepGoingRunsTheRest_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("results"); // each step's, in --json
        QTest::newRow("--keep-going ending the board at its failure")
            << QStringList{"--keep-going"} << QStringList{"failed", "ok", "timeout", "ok"};
        QTest::newRow("the first failure not ending the board without it")
            << QStringList{} << QStringList{"failed"};
    }
    void keepGoingRunsTheRest()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, results);
        QTemporaryDir dir;
        Sim chip(dir.path(), {"--version-reply", "ZQ4800 v2.0.9"});
        QVERIFY(chip.started());
        QTRY_VERIFY_WITH_TIMEOUT(!chip.path().isEmpty(), kSimTimeoutMs);
        const QString file = dir.filePath("board.seq");
        // Four steps with different ends: firmware 2.0.9 is not 2.1.4 and fails, the id is
        // measured without limits and passes, NEVER is awaited for 50 ms in vain, and the last
        // step waits for nothing.
        QVERIFY(writeFile(file, "send \"show version info\" --until \"\\r\" --measure firmware "
                                "--take 'v([0-9.]+)' --equals 2.1.4\n"
                                "send \"get device id\" --until \"\\r\" --measure id\n"
                                "send \"get device id\" --until NEVER --timeout 50\n"
                                "send \"clear screen\"\n"));
        const Run run = runProgram(
            kCli,
            QStringList{"--port", chip.path(), "--json", "run", "--no-journal", file} + options);
        // Status 1 belongs to the failed verdict in both rows; the later timeout taking over would
        // give 4, as in the timeout test above.
        QVERIFY2(run.code == 1, run.err.constData());
        // A run prints one JSON line for each step that ran, so the number of results also shows
        // where the board stopped.
        QStringList got;
        for (const QByteArray &text : run.out.trimmed().split('\n'))
            got << QJsonDocument::fromJson(text).object().value("result").toString();
        QCOMPARE(got, results);
        // The failure told is the first, counted from the steps that passed.
        QVERIFY2(run.err.startsWith("lumaport-cli: line 1: "), run.err.constData());
        QVERIFY2(run.err.contains("firmware \"2.0.9\""), run.err.constData());
    }
};

QTEST_GUILESS_MAIN(TstStepVerdicts)
#include "tst_stepverdicts.moc"
