// The operator's judgement (an ask step) at work: lumaport-cli against the
// real lumaport-sim, its question on a pseudo-terminal made the program's
// controlling terminal (setsid --ctty), answered there or in an --answers
// file, and refused when there is no terminal to ask on.
#include "support/PtyPair.h"
#include "support/SimProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace lumaport::test;

namespace {

// Runs the command-line program as a child process against a simulated board and checks how an
// operator's yes or no becomes a step's verdict. A test writes a short sequence file, waits for
// the simulator's device path, starts the program under setsid, then compares its exit status and
// output. What setsid is given decides where answers can come from: with --ctty a pseudo-terminal
// the test types on, without it no terminal, leaving only an answers file. The terminal tests must
// see the question before they type, because the prompt's text is part of what they check.
const QString kCli = QStringLiteral(LUMAPORT_CLI_PATH);

const QByteArray kAsks = "send \"get device id\" --until \"\\r\" --names-board\n"
                         "ask \"Does the screen show BOARD OK?\" --timeout 2 --measure screen\n";

QJsonObject lastJsonLine(const QByteArray &out)
{
    // Trimming drops the final newline, which would otherwise make the last element empty. Empty
    // output still splits into one empty element, so last() is valid and the result is an empty
    // object that fails the caller's comparisons.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

} // namespace

// The tests share no state: each makes its own folder and simulator. The exit statuses expected
// here are 0 for a yes, 1 for a no, 2 for a refused sequence and 4 when no answer came.
class TstAskStep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so a machine lacking setsid reports
        // skipped tests, not failures.
        if (QStandardPaths::findExecutable(QStringLiteral("setsid")).isEmpty())
            QSKIP("setsid is needed to give the program a terminal of its own, or none");
    }

    // The question reaches the terminal naming the fixture's device and the
    // board's id; the answer typed there is the step's verdict.
    void anAnswerOnTheTerminal_data()
    {
        QTest::addColumn<QByteArray>("typed"); // empty: nothing typed
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("result"); // --json's
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("reason");
        // Row names state the mistake the row would catch, not the expected outcome: here a y must
        // pass, and is recorded as "yes".
        QTest::newRow("yes taken as a failure")
            << QByteArray("y\r\n") << 0 << "ok" << QJsonValue("yes") << QString();
        QTest::newRow("no passing the board")
            << QByteArray("no\n") << 1 << "failed" << QJsonValue("no")
            << "the operator answered no to \"Does the screen show BOARD OK?\"";
        // "maybe" must not settle the question; the N on the next line does, which also shows that
        // capitals count.
        QTest::newRow("a wrong word taken for an answer")
            << QByteArray("maybe\nN\n") << 1 << "failed" << QJsonValue("no")
            << "the operator answered no to \"Does the screen show BOARD OK?\"";
        QTest::newRow("no answer waited for forever")
            << QByteArray() << 4 << "timeout" << QJsonValue(QJsonValue::Null)
            << "no answer to \"Does the screen show BOARD OK?\" within 2 s";
    }
    void anAnswerOnTheTerminal()
    {
        QFETCH(QByteArray, typed);
        QFETCH(int, status);
        QFETCH(QString, result);
        QFETCH(QJsonValue, value);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        Sim chip(dir.path());
        QVERIFY(chip.started());
        // The program needs the device path as its --port argument, so it can't be started until
        // the simulator has given one.
        QTRY_VERIFY_WITH_TIMEOUT(!chip.path().isEmpty(), kSimTimeoutMs);
        const QString sequence = dir.filePath(QStringLiteral("asks.seq"));
        QVERIFY(writeFile(sequence, kAsks));

        PtyPair terminal;
        QProcess cli;
        // setsid --ctty makes its standard input the controlling terminal, so the slave end has to
        // be set here before the start.
        cli.setStandardInputFile(QString::fromStdString(terminal.slavePath()));
        cli.start(QStringLiteral("setsid"), {"--ctty", kCli, "--port", chip.path(), "--json", "run",
                                             sequence, "--no-journal"});
        QVERIFY(cli.waitForStarted());
        QByteArray shown;
        const QByteArray prompt =
            "[" + chip.path().toUtf8() +
            ", LUMAPORT-SIM virtual chip] Does the screen show BOARD OK? [y/n] ";
        // QTRY evaluates this expression repeatedly and the prompt may arrive in pieces, so what
        // is read is appended; a plain assignment would lose the earlier part.
        QTRY_VERIFY_WITH_TIMEOUT((shown += terminal.readAvailable(20)).contains(prompt),
                                 kSimTimeoutMs);
        if (!typed.isEmpty())
            terminal.write(typed);
        QVERIFY(cli.waitForFinished(kProgramTimeoutMs));
        QVERIFY2(cli.exitCode() == status, cli.readAllStandardError().constData());
        const QJsonObject line = lastJsonLine(cli.readAllStandardOutput());
        QCOMPARE(line.value("result").toString(), result);
        // Two steps ran, but the ask alone takes a measurement, hence one entry.
        const QJsonArray measurements = line.value("measurements").toArray();
        QCOMPARE(measurements.size(), 1);
        const QJsonObject measured = measurements[0].toObject();
        QCOMPARE(measured.value("name").toString(), QStringLiteral("screen"));
        // A missing key would read as undefined, which is not equal to null, so the timeout row
        // also proves that "value" is present.
        QCOMPARE(measured.value("value"), value);
        // A timeout counts as a failed measurement too, although the step's own result is
        // "timeout".
        QCOMPARE(measured.value("outcome").toString(),
                 status == 0 ? QStringLiteral("pass") : QStringLiteral("fail"));
        QCOMPARE(measured.value("reason").toString(), reason);
        if (typed.startsWith("maybe"))
            QTRY_VERIFY_WITH_TIMEOUT(
                (shown += terminal.readAvailable(20)).contains("answer y or n"), kSimTimeoutMs);
    }

    // A station of two fixtures asks one question at a time, each naming its
    // fixture by number; an answer names the fixture it is for, and one
    // typed for the other fixture waits for that fixture's question.
    void twoFixturesEachTheirAnswer()
    {
        QTemporaryDir dir;
        Sim first(dir.filePath(QStringLiteral("first")));
        Sim second(dir.filePath(QStringLiteral("second")));
        QVERIFY(first.started());
        QVERIFY(second.started());
        QTRY_VERIFY_WITH_TIMEOUT(!first.path().isEmpty() && !second.path().isEmpty(),
                                 kSimTimeoutMs);
        const QString sequence = dir.filePath(QStringLiteral("asks.seq"));
        QVERIFY(writeFile(sequence, kAsks));

        PtyPair terminal;
        QProcess cli;
        cli.setStandardInputFile(QString::fromStdString(terminal.slavePath()));
        cli.start(QStringLiteral("setsid"), {"--ctty", kCli, "--port", first.path(), "--port",
                                             second.path(), "run", sequence, "--no-journal"});
        QVERIFY(cli.waitForStarted());
        QByteArray shown;
        // Either fixture may ask first, so the wait looks for the part of the prompt they share,
        // and the check after it accepts either number with its own path.
        const QByteArray question =
            ", LUMAPORT-SIM virtual chip] Does the screen show BOARD OK? [y/n] ";
        QTRY_VERIFY_WITH_TIMEOUT((shown += terminal.readAvailable(20)).contains(question),
                                 kSimTimeoutMs);
        QVERIFY2(shown.contains("[1: " + first.path().toUtf8() + question) ||
                     shown.contains("[2: " + second.path().toUtf8() + question),
                 shown.constData());
        // Both answers go in together after one question. If fixture 1 is asking, "2: n" arrives
        // first and must be kept for later; if fixture 2 is asking, "1: y" is the one left
        // waiting.
        terminal.write("2: n\n1: y\n");
        QVERIFY(cli.waitForFinished(kProgramTimeoutMs));
        const QByteArray out = cli.readAllStandardOutput() + cli.readAllStandardError();
        QVERIFY2(cli.exitCode() == 1, out.constData());
        // The summary's columns are as wide as the longest device path.
        const auto board = [&out](const QString &device, const char *result) {
            return QRegularExpression(QRegularExpression::escape(device) +
                                      QStringLiteral("\\s+LUMAPORT-SIM virtual chip\\s+") +
                                      QLatin1String(result))
                .match(QString::fromUtf8(out))
                .hasMatch();
        };
        // Swapped answers would still give exit status 1 and "1 passed, 1 failed"; tying each
        // verdict to its device path is what catches them.
        QVERIFY2(board(first.path(), "passed"), out.constData());
        QVERIFY2(board(second.path(), "failed"), out.constData());
        QVERIFY2(out.contains("1 passed, 1 failed"), out.constData());
    }

    // Without a terminal the file is refused before the port opens, unless
    // --answers gives the answers.
    void refusedWithoutATerminal()
    {
        QTemporaryDir dir;
        Sim chip(dir.path());
        QVERIFY(chip.started());
        QTRY_VERIFY_WITH_TIMEOUT(!chip.path().isEmpty(), kSimTimeoutMs);
        const QString sequence = dir.filePath(QStringLiteral("asks.seq"));
        QVERIFY(writeFile(sequence, kAsks));
        // Without --ctty the new session has no controlling terminal, even when the tests are
        // started from one. --wait makes setsid return the program's own exit status.
        const Run run = runProgram(QStringLiteral("setsid"), {"--wait", kCli, "--port", chip.path(),
                                                              "run", sequence, "--no-journal"});
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains("line 2: ask needs a terminal to ask the operator on, and "
                                  "there is none; give the answers with --answers FILE"),
                 run.err.constData());
        // Nothing went out: the chip heard no command.
        QVERIFY(chip.events(QStringLiteral("command")).isEmpty());
    }

    // Answers from a file, one a line, for an unattended run.
    void answersFromAFile_data()
    {
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("yes failing the board") << QByteArray("yes\n") << 0 << QJsonValue("yes");
        // The file's last line counts without a newline, and a lone fixture answers to number 1.
        QTest::newRow("the fixture's number not read")
            << QByteArray("1: y") << 0 << QJsonValue("yes");
        // The y is addressed to fixture 2, so it is passed over and the n decides.
        QTest::newRow("another fixture's answer taken")
            << QByteArray("2: y\nn\n") << 1 << QJsonValue("no");
        // The blank line and "ok" are skipped, not taken as a no or as the end of the answers.
        QTest::newRow("an answer after a line that is none lost")
            << QByteArray("\nok\nY\n") << 0 << QJsonValue("yes");
        QTest::newRow("the end of the answers waited out")
            << QByteArray() << 4 << QJsonValue(QJsonValue::Null);
    }
    void answersFromAFile()
    {
        QFETCH(QByteArray, answers);
        QFETCH(int, status);
        QFETCH(QJsonValue, value);
        QTemporaryDir dir;
        Sim chip(dir.path());
        QVERIFY(chip.started());
        QTRY_VERIFY_WITH_TIMEOUT(!chip.path().isEmpty(), kSimTimeoutMs);
        const QString sequence = dir.filePath(QStringLiteral("asks.seq"));
        const QString file = dir.filePath(QStringLiteral("answers"));
        // No --timeout: the end of the file is the end of the answers.
        QVERIFY(writeFile(sequence, "ask \"Is the screen lit?\"\n"));
        QVERIFY(writeFile(file, answers));
        QElapsedTimer clock;
        clock.start();
        const Run run = runProgram(QStringLiteral("setsid"),
                                   {"--wait", kCli, "--port", chip.path(), "--json", "run",
                                    sequence, "--no-journal", "--answers", file});
        QVERIFY2(run.code == status, run.err.constData());
        const QJsonObject measured = lastJsonLine(run.out).value("measurements")[0].toObject();
        QCOMPARE(measured.value("name").toString(), QStringLiteral("ask_line_1"));
        QCOMPARE(measured.value("value"), value);
        // The reason must say that the answers ended, unlike the terminal test's "within 2 s".
        if (status == 4)
            QVERIFY2(run.err.contains("no answer to \"Is the screen lit?\": the answers ended"),
                     run.err.constData());
    }
};

QTEST_GUILESS_MAIN(TstAskStep)
#include "tst_askstep.moc"
