// lumaport-cli as a script runs it: the real program against the real
// lumaport-sim on a pseudo-terminal, checked by what the virtual chip decoded,
// rebuilt and answered, and by stdout, stderr and the exit status.
#include "chip/CommandTable.h"
#include "sim/ChipReplies.h"
#include "support/PtyPair.h"
#include "support/SimProcess.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

using namespace lumaport;
using namespace lumaport::test;

namespace {

// Besides the font pictures, helpExplainsItself() climbs from this folder to the man page source
// by a relative path, so moving the fixtures breaks that test too.
const QString kFixtures = QStringLiteral(LUMAPORT_FONT_FIXTURES);

// Runs the program with just these arguments and adds no port, for tests that need no chip or name
// their own port. Tests that change the environment call runProgram() directly instead.
Run cli(const QStringList &args)
{
    return runProgram(QStringLiteral(LUMAPORT_CLI_PATH), args);
}

} // namespace

// Each test, and each data row, gets its own simulator and folder: Qt Test calls init() before it
// and cleanup() after it. What the chip decoded in one row therefore cannot show up in another,
// and tests may compare whole event lists. The tests drive the program through onSim() or cli(),
// then ask m_sim what arrived.
class TstCli : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir so that it is destroyed first: the simulator was given that folder's
    // path and must not outlive it.
    std::unique_ptr<Sim> m_sim;

    // Puts the simulator's port ahead of the caller's words, so args may begin with further global
    // options such as --quiet or with the command itself.
    Run onSim(QStringList args)
    {
        return cli(QStringList{QStringLiteral("--port"), m_sim->path()} + args);
    }

private slots:
    // Leaves a simulator that is ready for use: the path is polled until it is known, because
    // onSim() hands it to the program at once.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // A text run ends after the simulator's quiet time: short here, where
        // the command line writes each run in one piece.
        m_sim = std::make_unique<Sim>(
            m_dir->path(), QStringList{QStringLiteral("--quiet-ms"), QStringLiteral("300")});
        QVERIFY(m_sim->started());
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->path().isEmpty(), kSimTimeoutMs);
    }
    // Stops the simulator before reading its violations, so that the check covers the whole run.
    // This makes a clean protocol record a condition of every test here, including those that
    // expect the program to fail.
    void cleanup()
    {
        QVERIFY(m_sim->stop());
        QCOMPARE(m_sim->events(QStringLiteral("VIOLATION")), QStringList());
        // The simulator goes before its folder, which QTemporaryDir deletes on destruction.
        m_sim.reset();
        m_dir.reset();
    }

    // Collects the expected event lines while sending, then compares the complete lists once, so a
    // missing, extra or reordered command fails as well as a wrongly decoded one.
    void everyCommandByCaptionAndCodeStringsAreDecoded()
    {
        QStringList expected;
        for (const CommandRow &row : kCommandRows) {
            const QString caption = QString::fromLatin1(row.caption.data(), row.caption.size());
            // The caption is sent in lower case while the expected line keeps the table's
            // spelling, which shows that names are matched without regard to case.
            const Run run = onSim({QStringLiteral("send"), caption.toLower()});
            QCOMPARE(run.code, 0);
            QCOMPARE(run.out, QByteArray());
            QString line = QStringLiteral("command   ") + caption;
            // No --x, --y or position is passed, so these are the values the program fills in by
            // itself: 3 and 3 for the cursor, 16 for the vertical position.
            if (row.params == CommandParams::CursorXY)
                line += QStringLiteral(" x=3 y=3");
            else if (row.params == CommandParams::VerticalPos)
                line += QStringLiteral(" pos=16");
            expected << line;
        }
        // 255 is the largest value a parameter may have; one more needs --as-window, as the next
        // run shows.
        QCOMPARE(onSim({"send", "Set Cursor Position", "--x", "40", "--y", "255"}).code, 0);
        expected << QStringLiteral("command   Set Cursor Position x=40 y=255");
        // The window's lenient reading, when asked for: 300 is sent modulo 256.
        QCOMPARE(
            onSim({"send", "Set Cursor Position", "--x", "40", "--y", "300", "--as-window"}).code,
            0);
        // 300 - 256 = 44.
        expected << QStringLiteral("command   Set Cursor Position x=40 y=44");
        // The same command given as raw codes: 27,86 is Set Vertical Position and the third value,
        // 7, becomes its pos.
        QCOMPARE(onSim({"send", "27,86,7", "--quiet"}).code, 0);
        expected << QStringLiteral("command   Set Vertical Position pos=7");
        QCOMPARE(onSim({"text", "ZQ4800 on the bench"}).code, 0);
        expected << QStringLiteral("text      \"ZQ4800 on the bench\"");
        // Polled, because the text event appears only after the quiet time. Commands are joined
        // before texts, so the list matches only with the text expected last; the order between
        // the two kinds is not compared.
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->events(QStringLiteral("command")) +
                                      m_sim->events(QStringLiteral("text")),
                                  expected, kSimTimeoutMs);
    }

    void fontUploadIsRebuiltIdentically()
    {
        const QString file = kFixtures + QStringLiteral("/font_8bit_rle8.bmp");
        const Run run = onSim({"font", "upload", "3", file});
        QCOMPARE(run.code, 0);
        // Not a terminal: plain percentage lines, ending at 100%.
        QVERIFY(run.err.startsWith("font 3: 0%\nfont 3: 2%\n"));
        // The font goes out in 48 blocks and percentages are cut down, not rounded: 1 of 48 is
        // 2.08, shown as 2%, and 47 of 48 is 97.9, shown as 97%.
        QVERIFY(run.err.endsWith("font 3: 97%\nfont 3: 100%\n"));
        // The simulator is a separate process and may save the font after the program has exited,
        // hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->savedFont(3).isEmpty(), kSimTimeoutMs);
        // firstDifference() gives an empty string for equal pictures; otherwise its text appears
        // in the failure output.
        QCOMPARE(firstDifference(QImage(file), QImage(m_sim->savedFont(3))), QString());
    }

    // Compares stdout as a whole, so any progress or status line mixed into the chip's answer
    // would fail.
    void answerIsPrintedOnStdout()
    {
        const Run run = onSim({"send", "Get Device ID", "--listen", "500"});
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, QByteArray(sim::kDeviceIdReply));
        // Here a global option stands between the port and the command, and the answer must still
        // be printed: --quiet does not silence it.
        const Run version = onSim({"--quiet", "send", "show version info", "--listen", "500"});
        QCOMPARE(version.out, QByteArray(sim::kVersionReply));
    }

    // Each message is only the beginning of the expected stderr, so a row may leave out the tail.
    // Status 1 stands for a port that does not open, 2 for a usage mistake and 3 for a refused
    // file. A row without --port runs on the simulator's port, which the test keeps locked.
    void failuresGiveTheirMessageAndStatus_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("absent device")
            << QStringList{"--port", "/nonexistent/ttyS9", "send", "clear screen"} << 1
            << "lumaport-cli: COM port is busy or absent.\nlumaport-cli: Try other port.\n"
               "lumaport-cli: open /nonexistent/ttyS9: No such file or directory\n";
        // These arguments would succeed on a free port; only the lock taken in the test makes them
        // fail.
        QTest::newRow("busy: held by another program")
            << QStringList{"send", "clear screen"} << 1
            << "lumaport-cli: COM port is busy or absent.\nlumaport-cli: Try other port.\n";
        // The port is locked for this row too, yet the status is 3 and not 1: the file is judged
        // before the port is opened. The usage rows below rely on the same order.
        QTest::newRow("refused file: not 2048 wide")
            << QStringList{"font", "upload", "1",
                           kFixtures + "/fuzz-findings/rle8_7079936_wide.bmp"}
            << 3
            << "lumaport-cli: " + kFixtures +
                   "/fuzz-findings/rle8_7079936_wide.bmp: File unproper format. Horizontal size "
                   "should be 2048.\n";
        QTest::newRow("refused file: missing")
            << QStringList{"font", "upload", "1", "/nonexistent/font.bmp"} << 3
            << "lumaport-cli: /nonexistent/font.bmp: Cannot open file /nonexistent/font.bmp: No "
               "such file or directory\n";
        // Positions count characters from 1, not bytes: the accented letter takes two bytes in
        // UTF-8 but counts once, so the sixth character is the euro sign. The accented letter
        // itself is in Latin-1 and passes.
        QTest::newRow("usage: text outside Latin-1")
            << QStringList{"text", QString::fromUtf8("h\xc3\xa9llo\xe2\x82\xac")} << 2
            << QString::fromUtf8("lumaport-cli: text \"h\xc3\xa9llo\xe2\x82\xac\": character 6, "
                                 "\"\xe2\x82\xac\" (U+20AC), is not Latin-1\n");
        QTest::newRow("usage: unknown command name")
            << QStringList{"send", "Clear Everything"} << 2
            << "lumaport-cli: no command is called \"Clear Everything\"";
        QTest::newRow("usage: parameters of another command")
            << QStringList{"send", "Clear Screen", "--x", "4"} << 2
            << "lumaport-cli: --x and --y go with \"Set Cursor Position\"";
        // Code strings and parameters are strict: nothing is sent on a guess.
        QTest::newRow("usage: a space in a code string")
            << QStringList{"send", "27 67"} << 2
            << "lumaport-cli: code string \"27 67\": value 1, \"27 67\", is not a decimal "
               "value from 0 to 255";
        QTest::newRow("usage: a value over 255")
            << QStringList{"send", "27,300"} << 2
            << "lumaport-cli: code string \"27,300\": value 2, \"300\", is not a decimal value "
               "from 0 to 255";
        QTest::newRow("usage: a negative value")
            << QStringList{"send", "27,-1"} << 2
            << "lumaport-cli: code string \"27,-1\": value 2, \"-1\", is not";
        // The one usage format: the word named, the usage, where to read more.
        const QString usage =
            "Usage: lumaport-cli [--port PORT] [--quiet] [--json] COMMAND [ARGS]\n"
            "Try 'lumaport-cli --help' for more information.\n";
        QTest::newRow("usage: unknown option")
            << QStringList{"send", "clear screen", "--bogus"} << 2
            << "lumaport-cli: unknown option '--bogus'\n" + usage;
        // --x is the last word, so nothing is left to be its value.
        QTest::newRow("usage: missing value")
            << QStringList{"send", "set cursor position", "--x"} << 2
            << "lumaport-cli: missing value after '--x'\n" + usage;
        // Without --as-window, 300 is refused instead of being reduced modulo 256.
        QTest::newRow("usage: a parameter over 255")
            << QStringList{"send", "set cursor position", "--x", "300"} << 2
            << "lumaport-cli: --x \"300\" is not a decimal value from 0 to 255";
    }
    void failuresGiveTheirMessageAndStatus()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process.
        QFETCH(QString, message);
        // A port the window (or any program) holds is busy for the command line.
        const int holder = ::open(m_sim->path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(holder >= 0);
        // LOCK_NB makes the test fail at once, rather than hang, if something else already holds
        // the lock.
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        // The program must run while the lock is held, and the descriptor is closed before the
        // checks because a failing check returns from the function immediately.
        const Run run = args.contains("--port") ? cli(args) : onSim(args);
        ::close(holder);
        QCOMPARE(run.code, code);
        QVERIFY2(run.err.startsWith(message.toLocal8Bit()), run.err.constData());
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(m_sim->events(QStringLiteral("command")), QStringList());
        QCOMPARE(m_sim->events(QStringLiteral("text")), QStringList());
    }

    // --json keeps stdout JSON: a port that does not open is an object with
    // its reason, ports and commands are objects, and the font tools, which
    // print for a person, refuse it.
    void jsonWhereAScriptReadsIt_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("objects");
        QTest::addColumn<QString>("key");  // each object has it
        QTest::addColumn<QString>("says"); // in the last object's key, or on stderr
        const QStringList absent{"--json", "--port", "/nonexistent/ttyS9"};
        // The same three messages that go to stderr on separate lines without --json, here joined
        // by spaces into one string.
        const QString reason = "COM port is busy or absent. Try other port. open "
                               "/nonexistent/ttyS9: No such file or directory";
        QTest::newRow("send: a port that does not open")
            << absent + QStringList{"send", "clear screen"} << 1 << 1 << "reason" << reason;
        QTest::newRow("send with a wait: a port that does not open")
            << absent + QStringList{"send", "get device id", "--until", "\\r"} << 1 << 1 << "reason"
            << reason;
        // SEQUENCE is a placeholder: the test replaces it with the path of a file in a temporary
        // folder that does not exist yet when the rows are built.
        QTest::newRow("run: a port that does not open")
            << absent + QStringList{"run", "SEQUENCE"} << 1 << 1 << "reason" << reason;
        QTest::newRow("listen: a port that does not open")
            << absent + QStringList{"listen"} << 1 << 1 << "reason" << reason;
        // The count comes from the command table, so a new command needs no change here. The
        // expected text also fixes the order of the members.
        QTest::newRow("commands: one object a command")
            << QStringList{"--json", "commands"} << 0 << int(std::size(kCommandRows)) << "caption"
            << "\"caption\":\"Set Vertical Position\",\"code\":\"27,86\",\"params\":{\"pos\":16}";
        QTest::newRow("ports: none, no line") << QStringList{"--json", "ports"} << 0 << 0 << ""
                                              << "";
        QTest::newRow("font check refuses it")
            << QStringList{"--json", "font", "check", kFixtures + "/font_1bit.bmp"} << 2 << 0 << ""
            << "lumaport-cli: --json goes with font upload, not with font check\n";
    }
    // Checks the number of lines first, then parses each line on its own, and lastly compares the
    // wording in the place that suits the row.
    void jsonWhereAScriptReadsIt()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(int, objects);
        QFETCH(QString, key);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString sequence = dir.filePath("board.seq");
        QVERIFY(writeFile(sequence, "send \"clear screen\"\n"));
        // Rows without the placeholder pass through unchanged.
        args.replaceInStrings(QStringLiteral("SEQUENCE"), sequence);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LUMAPORT_PORTS_ROOT", dir.path()); // a machine without ports
        const Run run = runProgram(QStringLiteral(LUMAPORT_CLI_PATH), args, environment);
        QCOMPARE(run.code, code);
        const QList<QByteArray> lines = run.out.split('\n');
        // Every object ends with a newline, so splitting gives one piece more than there are
        // objects: one object gives two pieces, and empty output gives one piece and 0 objects.
        QCOMPARE(lines.size() - 1, objects);
        QVERIFY(run.out.isEmpty() || run.out.endsWith('\n'));
        QJsonObject last;
        // first() needs at least that many pieces, which the size check above has ensured.
        for (const QByteArray &line : lines.first(objects)) {
            QJsonParseError error{};
            // A line that does not parse gives an empty object, so the parse error is checked
            // before the key; otherwise the failure would be blamed on a missing key.
            last = QJsonDocument::fromJson(line, &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
            QVERIFY2(last.contains(key), line.constData());
        }
        // With no objects the wording is expected on stderr; a reason must match exactly; anything
        // else only has to occur somewhere in stdout.
        if (objects == 0)
            QVERIFY2(run.err.startsWith(says.toUtf8()), run.err.constData());
        else if (key == QStringLiteral("reason"))
            QCOMPARE(last.value(key).toString(), says);
        else
            QVERIFY(run.out.contains(says.toUtf8()));
    }

    // A production line's sequence: font, commands, text and a wait for the
    // chip's answer, in one open of the port.
    void aSequenceRunsInOneOpen()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("fonts")));
        // The picture lies in a folder beside board.seq, and the step names it by the relative
        // path fonts/main.bmp.
        QVERIFY(QFile::copy(kFixtures + "/font_1bit.bmp", dir.filePath("fonts/main.bmp")));
        const QString file = dir.filePath("board.seq");
        QVERIFY(writeFile(file, "# board bring-up\n"
                                "font upload 1 fonts/main.bmp\n"
                                "send \"clear screen\"\n"
                                "send \"set cursor position\" --x 2 --y 1   # top left\n"
                                "text \"BOARD OK\"\n"
                                "\n"
                                "send \"get device id\" --until \"\\r\" --timeout 5000\n"
                                "wait 50\n"));
        const Run run = onSim({"--quiet", "run", file});
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, QByteArray(sim::kDeviceIdReply));
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->savedFont(1).isEmpty(), kSimTimeoutMs);
        QCOMPARE(firstDifference(QImage(kFixtures + "/font_1bit.bmp"), QImage(m_sim->savedFont(1))),
                 QString());
        // The text was sent before Get Device ID but stands last here, because events are joined
        // by kind.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_sim->events(QStringLiteral("command")) + m_sim->events(QStringLiteral("text")),
            (QStringList{"command   Clear Screen", "command   Set Cursor Position x=2 y=1",
                         "command   Get Device ID", "text      \"BOARD OK\""}),
            kSimTimeoutMs);

        // The same with one JSON object a step.
        const Run json = onSim({"--json", "--quiet", "run", file});
        QCOMPARE(json.code, 0);
        const QList<QByteArray> lines = json.out.trimmed().split('\n');
        // One object for each step, the wait included; comments and empty lines give none.
        QCOMPARE(lines.size(), 6);
        const QJsonObject upload = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(upload.value("line").toInt(), 2);
        // 48 blocks of 71 bytes, 3408 in all.
        QCOMPARE(upload.value("sent").toInt(), 48 * 71);
        QCOMPARE(upload.value("result").toString(), QStringLiteral("ok"));
        const QJsonObject answer = QJsonDocument::fromJson(lines[4]).object();
        QCOMPARE(answer.value("step").toString(),
                 QStringLiteral("send \"get device id\" --until \"\\r\" --timeout 5000"));
        QCOMPARE(answer.value("reply").toString(), QString::fromLatin1(sim::kDeviceIdReply));
        QCOMPARE(answer.value("received").toInt(), int(qstrlen(sim::kDeviceIdReply)));
        // Staying under the 5000 ms timeout shows that the reply ended the wait.
        QVERIFY(answer.value("ms").toInt() < 5000);
    }

    // The whole file is judged first: a bad step sends nothing.
    void aBadSequenceSendsNothing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("a mistake on line 3")
            << QByteArray("send \"clear screen\"\n\nsend 27,300\n") << 2
            << "lumaport-cli: line 3: code string \"27,300\": value 2";
        QTest::newRow("an open quote") << QByteArray("send \"clear screen\"\ntext \"open\n") << 2
                                       << "lumaport-cli: line 2: a \" quote is not closed";
        QTest::newRow("a refused font file")
            << QByteArray("send \"clear screen\"\nfont upload 1 missing.bmp\n") << 3
            << "lumaport-cli: line 2: missing.bmp: Cannot open file";
        QTest::newRow("an empty font file, not taken for a narrow picture")
            << QByteArray("font upload 1 empty.bmp\n") << 3
            << "lumaport-cli: line 1: empty.bmp: the file is empty.";
        QTest::newRow("nothing but comments")
            << QByteArray("# nothing\n") << 2 << "lumaport-cli: no steps in";
        QTest::newRow("a negative wait")
            << QByteArray("wait -5\n") << 2
            << "lumaport-cli: line 1: wait takes a whole number of milliseconds, 0 or more, not "
               "\"-5\"\n";
    }
    void aBadSequenceSendsNothing()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, code);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString file = dir.filePath("bad.seq");
        QVERIFY(writeFile(file, text));
        // Written for every row although only one uses it; missing.bmp is left absent on purpose.
        QVERIFY(writeFile(dir.filePath("empty.bmp"), QByteArray()));
        const Run run = onSim({"run", file});
        QCOMPARE(run.code, code);
        QVERIFY2(run.err.startsWith(message.toLocal8Bit()), run.err.constData());
        // A mistake in the file is told on its one line, without the usage.
        QCOMPARE(run.err.count('\n'), 1);
        QTest::qWait(400); // the simulator's quiet time: a text run would end by now
        QCOMPARE(m_sim->events(QStringLiteral("command")), QStringList());
    }

    // The first failing step ends the run, naming its line and what was done.
    void aTimedOutWaitEndsTheRun()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("wait.seq");
        QVERIFY(writeFile(file, "send \"clear screen\"\n"
                                "send \"clear screen\" --until OK --timeout 300\n"
                                "send \"screen off\"\n"));
        const Run run = onSim({"run", file});
        // Status 4 is kept for waits that time out, so a script can tell them from port, usage and
        // file errors.
        QCOMPARE(run.code, 4);
        // Only the first step counts as done: the second was sent but its wait failed, and the
        // third was not reached.
        QVERIFY2(run.err.contains("lumaport-cli: line 2: send \"clear screen\" --until OK "
                                  "--timeout 300: no \"OK\" within 300 ms; 1 of 3 steps done\n"),
                 run.err.constData());
        // Clear Screen is there twice because the second step sends its command before it starts
        // waiting; Screen Off is absent because the run had ended.
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->events(QStringLiteral("command")),
                                  (QStringList{"command   Clear Screen", "command   Clear Screen"}),
                                  kSimTimeoutMs);
    }

    void aDryRunPrintsTheBytes()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("dry.seq");
        QVERIFY(writeFile(file, "send \"set cursor position\" --x 2 --y 1\nwait 10\n"
                                "text \"AB\"   # as written\n"));
        // --dry-run stands anywhere, as --port does.
        const Run run = cli({"--dry-run", "--port", "/nonexistent/ttyS9", "run", file});
        QCOMPARE(run.code, 0);
        // The command's bytes are its code and then x and y: decimal 27 is 1B. Each step is echoed
        // without its trailing comment, and a wait has no line of bytes.
        QCOMPARE(run.out, QByteArray("line 1: send \"set cursor position\" --x 2 --y 1\n"
                                     "  1B 53 02 01\n"
                                     "line 2: wait 10\n"
                                     "line 3: text \"AB\"\n"
                                     "  41 42\n"));
        QCOMPARE(run.err, QByteArray());
    }

    // --until ends the wait as soon as the answer is in, not at the timeout;
    // a wait that times out is status 4.
    void untilEndsWithTheAnswer()
    {
        QElapsedTimer clock;
        clock.start();
        const Run run = onSim({"send", "Get Device ID", "--until", "\\r", "--timeout", "10000"});
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, QByteArray(sim::kDeviceIdReply));
        // Half the timeout leaves ample room for a slow program start and still tells an answered
        // wait from one that ran out.
        QVERIFY2(clock.elapsed() < 5000, "the wait did not end with the answer");
        const Run none = onSim({"send", "Clear Screen", "--until", "\\r", "--timeout", "200"});
        QCOMPARE(none.code, 4);
        // The message shows the pattern as it was typed, a backslash and an r, not a real carriage
        // return.
        QCOMPARE(none.err, QByteArray("lumaport-cli: no \"\\r\" within 200 ms\n"));
    }

    // A longer pause between font blocks, for slow adapters; never shorter
    // than the chip needs.
    void pauseBetweenBlocks()
    {
        const QString file = kFixtures + QStringLiteral("/font_1bit.bmp");
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(onSim({"--quiet", "font", "upload", "2", file, "--pause", "60"}).code, 0);
        // 48 blocks at 60 ms each make at least 2880 ms. Only a lower bound is checked, since
        // transfer and start-up add to it.
        QVERIFY(clock.elapsed() >= 48 * 60);
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->savedFont(2).isEmpty(), kSimTimeoutMs);
        // 10 is below the minimum of 30, so it is refused as a usage mistake instead of being
        // raised silently.
        const Run tooShort = onSim({"font", "upload", "2", file, "--pause", "10"});
        QCOMPARE(tooShort.code, 2);
        QVERIFY(tooShort.err.startsWith(
            "lumaport-cli: --pause takes a whole number, 30 or more, not \"10\"\n"));
    }

    // A machine without adapters still answers, with one clear line.
    void portsWithoutAdapters()
    {
        // The empty folder stands in for the place where ports are looked up, so the result does
        // not depend on the adapters of the machine running the test.
        QTemporaryDir root;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LUMAPORT_PORTS_ROOT", root.path());
        const Run run = runProgram(QStringLiteral(LUMAPORT_CLI_PATH), {"ports"}, environment);
        // Finding no port is an answer, not a failure, so the status stays 0.
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, QByteArray("No serial ports found: no USB serial adapter is plugged in "
                                     "and no serial port answers.\n"));
    }

    void helpExplainsItself()
    {
        const Run help = cli({"--help"});
        QCOMPARE(help.code, 0);
        for (const char *word :
             {"commands", "send", "text", "font upload", "listen", "run", "ports", "--until",
              "--idle", "--timeout", "--json", "--port", "4 a wait timed out"})
            QVERIFY2(help.out.contains(word), word);
        // The man page's synopsis names every option a step or run takes.
        QFile page(kFixtures + "/../../../data/man/lumaport-cli.1.in");
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QByteArray text = page.readAll();
        // Cuts out the text between the two headings, so an option described only further down the
        // page does not count.
        const QByteArray synopsis =
            text.mid(text.indexOf(".SH SYNOPSIS"),
                     text.indexOf(".SH DESCRIPTION") - text.indexOf(".SH SYNOPSIS"));
        // Man page source writes a hyphen as a backslash and a hyphen, so the search puts that
        // form twice before each name, and dry-run carries it inside as well.
        for (const char *option :
             {"until", "idle", "timeout", "hex", "pause", "json", "dry\\-run", "listen", "each",
              "count", "next", "probe", "seconds", "reconnect"})
            QVERIFY2(synopsis.contains(QByteArray("\\-\\-") + option), option);
        // Help for a single command works without a port.
        QCOMPARE(cli({"send", "--help"}).code, 0);
        QCOMPARE(cli({"--version"}).out, QByteArray("lumaport-cli " LUMAPORT_VERSION "\n"));
        // Called without a command, the program prints its usage on stderr and returns the usage
        // status, whereas --help succeeds and prints on stdout.
        const Run none = cli({});
        QCOMPARE(none.code, 2);
        QVERIFY(none.err.contains("Usage: lumaport-cli"));
    }
};

// No window is shown here, and QImage works without a GUI application, so the test can run on a
// machine without a display.
QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
