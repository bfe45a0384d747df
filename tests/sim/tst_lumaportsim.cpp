// The lumaport-sim program itself, on real pseudo-terminals, with Lumaport's
// own serial port code playing Lumaport.
#include "screen/ScreenImage.h"
#include "serial/PortSettings.h"
#include "serial/SerialPort.h"
#include "sim/ChipReplies.h"
#include "sim/EventText.h"
#include "support/FontStream.h"
#include "support/ProgramRun.h"
#include "support/PtyPair.h"
#include "support/ScreenStream.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>

using namespace lumaport;
using namespace lumaport::sim;
using namespace lumaport::test;

namespace {

// The simulator as a child process, with everything it printed so far.
class Sim : public ChildProcess
{
public:
    // Returns before the program is known to run, so callers wait for its first line, its link or
    // waitForStarted before they rely on it.
    explicit Sim(const QStringList &arguments)
    {
        // Set before start, since the channel mode applies to the process being started. The
        // simulator's errors go straight to this test's stderr, and output() holds standard output
        // alone; tests that check error text use a plain QProcess instead.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(LUMAPORT_SIM_PATH), arguments);
    }

    // Reading takes the bytes out of QProcess, so they are added to m_output and the whole text so
    // far is returned. It does not wait: callers poll it with QTRY macros, whose event processing
    // lets new output arrive.
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }
    // A last line that is still being printed counts as a line here, so last() is dependable once
    // the process has finished.
    QStringList lines() { return output().split(u'\n', Qt::SkipEmptyParts); }
    // The first line, once it is complete.
    QString firstLine()
    {
        // One snapshot, because a second call to output() could return a longer text than the one
        // searched.
        const QString all = output();
        // Without a newline the result is empty, which is what the callers' wait on isEmpty()
        // relies on: a path cut off halfway is not taken for the whole one.
        const auto end = all.indexOf(u'\n');
        return end < 0 ? QString() : all.left(end);
    }
    // The first capture of pattern in the output, or an empty string.
    QString find(const QString &pattern)
    {
        // MultilineOption lets ^ and $ match at line boundaries inside the output. The search
        // starts at the beginning each time, so when a line occurs twice the earlier one is
        // returned. The pattern needs at least one capture group.
        const auto match =
            QRegularExpression(pattern, QRegularExpression::MultilineOption).match(output());
        return match.hasMatch() ? match.captured(1) : QString();
    }

private:
    QString m_output;
};

// Gives a null pointer when the port can't be opened, after printing the reason; callers check it
// with QVERIFY. The port lives as long as the returned pointer, so tests end its scope where they
// want it closed.
std::shared_ptr<SerialPort> openPort(const QString &path)
{
    auto result = SerialPort::open(path.toStdString());
    if (!result.port)
        qWarning("%s", result.detail.c_str());
    return result.port;
}

// Reads n bytes, as Lumaport's receiver does, giving up after ten seconds.
QByteArray readBytes(SerialPort &port, qsizetype n)
{
    // readByte blocks, so it runs on a thread of its own while this one keeps processing events.
    // Until join, got belongs to the reader and done is the one variable both threads use.
    QByteArray got;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::uint8_t byte = 0;
        while (got.size() < n && port.readByte(byte) == SerialPort::ReadStatus::Byte)
            got.append(char(byte));
        // Reached after n bytes and also after a read that gave no byte, so done means that the
        // loop ended, not that it succeeded.
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    // qWait keeps the event loop running, so output from the simulator is still collected while
    // the reply is awaited.
    while (!done && timer.elapsed() < 10000)
        QTest::qWait(10);
    // A reader still blocked in readByte would make the join below wait forever; aborting the read
    // lets its loop end.
    if (!done)
        port.abortRead();
    // The thread holds references to locals of this function, so it must have ended before they
    // go. After a timeout or a failed read got is shorter than n, and the caller's comparison
    // fails with what did arrive.
    reader.join();
    return got;
}

// True only when the port reports the write as Written. It says nothing about the simulator having
// read the bytes; tests wait for a reply or a log line to know that.
bool send(SerialPort &port, const QByteArray &bytes)
{
    return port.write(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                      std::size_t(bytes.size())) == SerialPort::WriteStatus::Written;
}

} // namespace

// Tests run the real program and observe it from outside: through its output, its files, its exit
// code and the bytes on the line. The simulator works at its own pace, so effects are awaited with
// QTRY macros; their ten seconds are an upper limit, not a delay. QVERIFY and QCOMPARE return from
// the function they stand in, which matters inside lambdas.
class TstLumaportSim : public QObject
{
    Q_OBJECT
private slots:
    void servesPseudoTerminal_data()
    {
        QTest::addColumn<int>("stopSignal");
        QTest::newRow("Ctrl+C ends it cleanly") << int(SIGINT);
        QTest::newRow("SIGTERM ends it cleanly") << int(SIGTERM);
        QTest::newRow("a closed terminal (SIGHUP) ends it cleanly") << int(SIGHUP);
        // A script's `lumaport-sim &` inherits QUIT ignored.
        QTest::newRow("QUIT ends it cleanly, though started with QUIT ignored") << int(SIGQUIT);
    }
    void servesPseudoTerminal()
    {
        QFETCH(int, stopSignal);
        QTemporaryDir dir;
        const QString pathFile = dir.filePath(QStringLiteral("com1"));
        // Ignored dispositions survive exec: the child starts as a
        // background job of a shell script would.
        const auto previousQuit = std::signal(SIGQUIT, SIG_IGN);
        Sim sim({"--log-dir", dir.path(), "--path-file", pathFile});
        // Waits until the program runs, so that the child has surely inherited the ignored SIGQUIT
        // before the next line restores this process's own handling.
        QVERIFY(sim.process().waitForStarted(10000));
        std::signal(SIGQUIT, previousQuit);

        QTRY_VERIFY_WITH_TIMEOUT(!sim.firstLine().isEmpty(), 10000);
        // Anchored at both ends, so extra text on the line fails the test too. The capture is the
        // terminal's path, which the path file must repeat.
        const auto first =
            QRegularExpression(
                QStringLiteral("^lumaport-sim: serving (/dev/\\S+) \\(use it as COM1\\)$"))
                .match(sim.firstLine());
        QVERIFY2(first.hasMatch(), qPrintable(sim.firstLine()));
        const QString path = first.captured(1);
        // Read without a further wait: the path file has to be complete by the time the first line
        // is out, since a script may react to either.
        QFile file(pathFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), path + u'\n');

        // One action: Lumaport opens the port, sends and closes it again.
        {
            auto port = openPort(path);
            QVERIFY(port);
            QVERIFY(send(*port, QByteArray::fromHex("1b5303071b43")));
        }
        // The next action finds the line still up, and the answer comes back.
        {
            auto port = openPort(path);
            QVERIFY(port);
            // 1B 3F is Get Device ID, as the log line checked below spells out.
            QVERIFY(send(*port, QByteArray::fromHex("1b3f")));
            // sizeof counts the terminating NUL of the array, which is not sent, hence the minus
            // 1.
            QCOMPARE(readBytes(*port, qsizetype(sizeof sim::kDeviceIdReply) - 1),
                     QByteArray(sim::kDeviceIdReply));
        }
        // The find calls below look once and don't wait, so the text that ends the log's remark on
        // the reply is awaited first, with its newline so that the line is whole.
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("not a real chip's)\n"), 10000);
        // A time to the millisecond and a space, such as "12:34:56.789 ". Being anchored with ^,
        // it also requires each entry to start a line of its own.
        const QString time = QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ");
        // The bytes 1B 53 03 07 1B 43 went out in one write and must be split into two commands:
        // 1B 53 takes the two bytes after it as x=3 and y=7, and 1B 43 stands alone.
        QVERIFY(!sim.find(time + "(command   Set Cursor Position x=3 y=7  \\[1B 53 03 07\\])$")
                     .isEmpty());
        QVERIFY(!sim.find(time + "(command   Clear Screen  \\[1B 43\\])$").isEmpty());
        QVERIFY(!sim.find(time + "(command   Get Device ID  \\[1B 3F\\])$").isEmpty());
        // Four backslashes in the source are two in the pattern, which match one in the output:
        // the log shows the reply's carriage return as the two characters \r.
        QVERIFY(!sim.find(time + "(reply     \"LUMAPORT-SIM virtual chip\\\\r\")").isEmpty());
        QVERIFY(!sim.output().contains("VIOLATION"));

        ::kill(sim.process().processId(), stopSignal);
        QVERIFY(sim.process().waitForFinished(10000));
        // Had the signal's default action ended the process, this would be CrashExit. NormalExit
        // with code 0 shows that the simulator handled the signal and left by itself.
        QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process().exitCode(), 0);
        QCOMPARE(sim.lines().last(), QStringLiteral("lumaport-sim: stopped"));
        QVERIFY(!QFile::exists(pathFile));

        // The log holds what was printed, line for line.
        const QString logPath = sim.find(QStringLiteral("^lumaport-sim: log (\\S+\\.log);"));
        // Both sides are made absolute, so the form in which the simulator prints the path doesn't
        // matter.
        QCOMPARE(QFileInfo(logPath).absolutePath(), QDir(dir.path()).absolutePath());
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Compared after the exit, when neither the log nor the output can grow any more.
        QCOMPARE(QString::fromUtf8(log.readAll()), sim.output());
    }

    // Sends a complete font in one write and compares the picture the simulator saves from it with
    // the one the blocks were made from.
    void savesRebuiltFont()
    {
        QTemporaryDir dir;
        // The pacing check has its own tests; here all blocks go in one write.
        Sim sim({"--log-dir", dir.path(), "--min-gap-ms", "0"});
        QTRY_VERIFY_WITH_TIMEOUT(!sim.firstLine().isEmpty(), 10000);
        const QString path = sim.find(QStringLiteral("^lumaport-sim: serving (\\S+)"));

        const QImage image = randomFontImage(42);
        QByteArray upload;
        // Twelve rows of four quarters make the 48 blocks of a font, sent row by row. The font
        // argument counts from 0, so 2 is the one logged as Font3.
        for (int r = 0; r < 12; ++r)
            for (int q = 0; q < 4; ++q)
                upload += fontBlockPackets(image, 2, r, q);
        auto port = openPort(path);
        QVERIFY(port);
        QVERIFY(send(*port, upload));

        const QString pattern = QStringLiteral("font      Font3 image saved as (\\S+\\.bmp)$");
        // The wait repeats the search itself, so the file is opened once its name has been logged.
        // The ending .bmp is part of the capture, which keeps a name cut short from matching.
        QTRY_VERIFY_WITH_TIMEOUT(!sim.find(pattern).isEmpty(), 10000);
        const QString bmp = sim.find(pattern);
        QCOMPARE(QFileInfo(bmp).absolutePath(), QDir(dir.path()).absolutePath());
        const QImage saved(bmp);
        QCOMPARE(saved.size(), QSize(2048, 12));
        // -1 stands for no difference; another result would be the place of the first one.
        QCOMPARE(firstInkDifference(saved, image), -1);
        QVERIFY(!sim.output().contains("VIOLATION"));
    }

    // The simulator times the silence between font blocks on its own reading
    // thread: a sender that really leaves 10 ms is reported, and blocks that
    // had all arrived before it read are said to be unmeasured, not short.
    void timesTheSilenceBetweenBlocks_data()
    {
        QTest::addColumn<bool>("together");
        // A regular expression, as the number of milliseconds measured varies from run to run,
        // while the absent text is searched for literally.
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("absent");
        QTest::newRow("a writer that leaves 10 ms")
            << false << "VIOLATION at most \\d+ ms of silence before this font block"
            << "not measured";
        QTest::newRow("blocks written together")
            << true << "font      silence before this block not measured"
            << "VIOLATION";
    }
    void timesTheSilenceBetweenBlocks()
    {
        QFETCH(bool, together);
        QFETCH(QString, expected);
        QFETCH(QString, absent);
        QTemporaryDir dir;
        // No --min-gap-ms here: the simulator's default minimum applies, and a pause of 10 ms must
        // fall short of it.
        Sim sim({"--log-dir", dir.path()});
        QTRY_VERIFY_WITH_TIMEOUT(!sim.firstLine().isEmpty(), 10000);
        const QString path = sim.find(QStringLiteral("^lumaport-sim: serving (\\S+)"));
        const QImage image = randomFontImage(5);
        auto port = openPort(path);
        QVERIFY(port);
        QByteArray written;
        // The four quarters of one font row. They are either gathered for a single write after the
        // loop or written one at a time with a pause between them.
        for (int q = 0; q < 4; ++q) {
            const QByteArray block = fontBlockPackets(image, 0, 0, q);
            if (together) {
                written += block;
                continue;
            }
            // Pauses come between blocks, not before the first, so four blocks have three silences
            // to judge.
            if (q > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the writer's pause
            QVERIFY(send(*port, block));
        }
        if (together)
            QVERIFY(send(*port, written));
        // Blocks count from 0, so block 3 is the last one sent. Waiting for it matters most for
        // the absent text, whose absence proves nothing while blocks are still being read.
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("block 3 = Font1 row 0 quarter 3"), 10000);
        QVERIFY2(QRegularExpression(expected).match(sim.output()).hasMatch(),
                 qPrintable(sim.output()));
        QVERIFY2(!sim.output().contains(absent), qPrintable(sim.output()));
    }

    // With --device the simulator opens a terminal that exists already instead of making one. The
    // test holds the other end of the pair and plays Lumaport there directly, without SerialPort.
    void servesGivenDevice()
    {
        QTemporaryDir dir;
        PtyPair line; // its terminal end stands in for a real port
        const QString pathFile = dir.filePath(QStringLiteral("com1"));
        Sim sim({"--log-dir", dir.path(), "--path-file", pathFile, "--device",
                 QString::fromStdString(line.slavePath())});
        QTRY_VERIFY_WITH_TIMEOUT(!sim.firstLine().isEmpty(), 10000);
        // The line differs from the one for a pseudo-terminal of the simulator's own: it names the
        // given device and its settings.
        QCOMPARE(sim.firstLine(), QStringLiteral("lumaport-sim: serving %1 at 9600 8N1")
                                      .arg(QString::fromStdString(line.slavePath())));
        // Reads the settings back from the terminal itself, so the simulator must have applied
        // them and not merely printed them.
        QVERIFY(hasChipPortSettings(line.slaveSettings()));

        // 1B 2A is Show version info; its reply has to come back on the same line.
        line.write(QByteArray::fromHex("1b2a"));
        QCOMPARE(line.readExactly(qsizetype(sizeof sim::kVersionReply) - 1, 10000),
                 QByteArray(sim::kVersionReply));
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("command   Show version info  [1B 2A]\n"),
                                 10000);

        // A device given by path is not the simulator's to unplug: SIGUSR1
        // is told and ignored, where it used to end the simulator unreported.
        ::kill(sim.process().processId(), SIGUSR1);
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("lumaport-sim: SIGUSR1 ignored: a device "
                                                       "given with --device is not the "
                                                       "simulator's to unplug\n"),
                                 10000);
        // SIGUSR1 ends a process that doesn't handle it, so still running after the message shows
        // that the signal was caught.
        QCOMPARE(sim.process().state(), QProcess::Running);
        ::kill(sim.process().processId(), SIGTERM);
        QVERIFY(sim.process().waitForFinished(10000));
        QCOMPARE(sim.process().exitCode(), 0);
        QCOMPARE(sim.lines().last(), QStringLiteral("lumaport-sim: stopped"));
        QVERIFY(!QFile::exists(pathFile));
    }

    // Unplugged while a text run or a command waits for the quiet that ends
    // it: the quiet still comes, and the simulator serves on.
    void unpluggedWhileQuietWaits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("logged");
        // Neither row is complete by itself: "AB" could be followed by more text, and a lone 1B is
        // the start of a command whose next byte never comes. Silence is what ends both, the first
        // as text and the second as a violation.
        QTest::newRow("text") << QByteArray("AB") << QStringLiteral("text      \"AB\"");
        QTest::newRow("a command cut short") << QByteArray("\x1b") << QStringLiteral("VIOLATION ");
    }
    void unpluggedWhileQuietWaits()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("chip"));
        const QString pathFile = dir.filePath(QStringLiteral("com1"));
        // A quiet time of 100 ms keeps the test short, yet leaves time for the port to close and
        // the unplug signal to be sent while the bytes are still pending.
        Sim sim({"--log-dir", dir.path(), "--link", link, "--path-file", pathFile, "--quiet-ms",
                 "100"});
        // The port is opened through the link, so the link is awaited here rather than the first
        // line.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), 10000);
        {
            auto port = openPort(link);
            QVERIFY(port);
            QVERIFY(send(*port, bytes));
        }
        ::kill(sim.process().processId(), SIGUSR1);
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(QStringLiteral("lumaport-sim: unplugged")),
                                 10000);
        // Awaited after the unplug message: the pending bytes must still be logged although no
        // terminal is there to deliver more.
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(logged), 10000);
        QCOMPARE(sim.process().state(), QProcess::Running);

        // Plugged back in, it serves as before.
        ::kill(sim.process().processId(), SIGUSR1);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), 10000);
        {
            auto port = openPort(link);
            QVERIFY(port);
            QVERIFY(send(*port, QByteArray::fromHex("1b2a")));
            // A reply proves more than a running process: the reopened line is read and written
            // again.
            QCOMPARE(readBytes(*port, qsizetype(sizeof sim::kVersionReply) - 1),
                     QByteArray(sim::kVersionReply));
        }
        ::kill(sim.process().processId(), SIGTERM);
        QVERIFY(sim.process().waitForFinished(10000));
        QCOMPARE(sim.process().exitCode(), 0);
        // The path file and the link must both be gone after an ordinary end, also when there was
        // an unplug in between.
        QVERIFY(!QFile::exists(pathFile));
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    // A station of simulators makes distinct boards: with --serial each
    // plug-in is a new board, whose serial number Get Device ID answers
    // where the simulator's own id stood, before the same CR.
    void answersGetDeviceIdWithTheBoardsSerial_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second"); // after an unplug and a plug-in
        QTest::newRow("without --serial, the simulator's own id, plugged in again too")
            << QStringList{} << QByteArray(kDeviceIdReply) << QByteArray(kDeviceIdReply);
        // %06d pads with zeros to six digits: board 1 gives SN000001 and board 2, after the
        // plug-in, SN000002.
        QTest::newRow("--serial SN%06d: board 1, then board 2")
            << QStringList{"--serial", "SN%06d"} << QByteArray("SN000001\r")
            << QByteArray("SN000002\r");
        // %% gives one percent sign and %3d pads with spaces to three characters, so board 99
        // answers "% 99" and board 100 "%100". Starting at 99 makes the number outgrow its padding
        // at the second board.
        QTest::newRow("--serial-start 99, a width and %%")
            << QStringList{"--serial", "%%%3d", "--serial-start", "99"} << QByteArray("% 99\r")
            << QByteArray("%100\r");
    }
    void answersGetDeviceIdWithTheBoardsSerial()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("chip"));
        Sim sim(QStringList{"--log-dir", dir.path(), "--link", link} + args);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), 10000);
        // Opens the port for one question and closes it on return, so that it isn't held open
        // across the unplug that follows.
        const auto ask = [&](const QByteArray &expected) {
            auto port = openPort(link);
            QVERIFY(port);
            QVERIFY(send(*port, QByteArray::fromHex("1b3f")));
            // Reads just as many bytes as expected, so a longer reply would pass here. The log
            // check below catches it: the closing quote must come right after the expected bytes.
            QCOMPARE(readBytes(*port, expected.size()), expected);
            // Nothing more: the log says the whole reply.
            QTRY_VERIFY_WITH_TIMEOUT(
                sim.output().contains("reply     " + quotedBytes(expected) + "  ["), 10000);
        };
        ask(first);
        // A failed check inside ask leaves the lambda alone; without this the test would go on
        // after the failure.
        if (QTest::currentTestFailed())
            return;
        ::kill(sim.process().processId(), SIGUSR1);
        // The same signal unplugs and plugs in, and pending signals of one kind are merged. Sent
        // in a row, two could arrive as one, so the first one's effect is awaited before the
        // second is sent.
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(QStringLiteral("lumaport-sim: unplugged")),
                                 10000);
        ::kill(sim.process().processId(), SIGUSR1);
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(QStringLiteral("lumaport-sim: plugged in")),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), 10000);
        ask(second);
        if (QTest::currentTestFailed())
            return;
        // Without --serial there are no numbered boards to announce. Otherwise the second board is
        // number 2, or 100 when the count started at 99.
        if (!args.isEmpty())
            QVERIFY2(sim.output().contains(
                         QStringLiteral("lumaport-sim: board %1 answers Get Device ID with %2\n")
                             .arg(args.contains("--serial-start") ? 100 : 2)
                             .arg(quotedBytes(second))),
                     qPrintable(sim.output()));
        ::kill(sim.process().processId(), SIGTERM);
        QVERIFY(sim.process().waitForFinished(10000));
        QCOMPARE(sim.process().exitCode(), 0);
    }

    // What a sequence's verdicts are shown on: another version line, and
    // answers that come late (never before their delay).
    void answersAsToldAndLate_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("reply");
        // The least time in milliseconds between sending and having the whole reply; 0 sets no
        // demand.
        QTest::addColumn<int>("lateMs");
        QTest::newRow("--version-reply ignored: the simulator's own line")
            << QStringList{"--version-reply", "ZQ4800 v2.1.4"} << QByteArray::fromHex("1b2a")
            << QByteArray("ZQ4800 v2.1.4\r") << 0;
        // The row names say which mistake each row would uncover. Here the option for the version
        // line is given, but the device id is asked for and must stay the simulator's own.
        QTest::newRow("--version-reply leaks into Get Device ID")
            << QStringList{"--version-reply", "ZQ4800 v2.1.4"} << QByteArray::fromHex("1b3f")
            << QByteArray(kDeviceIdReply) << 0;
        QTest::newRow("--id-reply ignored: the simulator's own id")
            << QStringList{"--id-reply", "ZQ4800 SN 00x7"} << QByteArray::fromHex("1b3f")
            << QByteArray("ZQ4800 SN 00x7\r") << 0;
        QTest::newRow("--reply-delay ignored: the answer at once")
            << QStringList{"--reply-delay", "400"} << QByteArray::fromHex("1b3f")
            << QByteArray(kDeviceIdReply) << 400;
    }
    void answersAsToldAndLate()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, reply);
        QFETCH(int, lateMs);
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("chip"));
        Sim sim(QStringList{"--log-dir", dir.path(), "--link", link} + args);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), 10000);
        auto port = openPort(link);
        QVERIFY(port);
        // Started before the write, so the time measured covers the whole exchange and can't come
        // out shorter than the real delay.
        QElapsedTimer sinceSent;
        sinceSent.start();
        QVERIFY(send(*port, command));
        QCOMPARE(readBytes(*port, reply.size()), reply);
        // Checked from below only: a slow machine makes the answer later, which must not fail the
        // test.
        QVERIFY2(sinceSent.elapsed() >= lateMs, qPrintable(QString::number(sinceSent.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("reply     " + quotedBytes(reply) + "  ["),
                                 10000);
        ::kill(sim.process().processId(), SIGTERM);
        QVERIFY(sim.process().waitForFinished(10000));
        QCOMPARE(sim.process().exitCode(), 0);
    }

    // The path file and the link replace only what the simulator itself left
    // there: run as root with --path-file /dev/null, it once replaced the
    // system's /dev/null with a file and removed it at exit.
    void leavesAloneWhatItDidNotMake_data()
    {
        QTest::addColumn<QByteArray>("pathFileHolds"); // null: nothing there
        QTest::addColumn<QString>("linkTo");           // "": nothing there
        QTest::addColumn<bool>("serves");
        // A null QByteArray, as opposed to the empty but non-null QByteArray("") further down. The
        // test tells them apart with isNull(): null makes no file, empty makes a file without
        // content.
        const QByteArray none;
        // The rows that are refused have something in place that the simulator would not have
        // left. Names in angle brackets are markers which the test turns into a FIFO, a regular
        // file or a link to the other file.
        QTest::newRow("someone's file as the path file")
            << QByteArray("keep me\n") << QString() << false;
        QTest::newRow("a FIFO as the path file, as /dev/null is a device")
            << QByteArray("<fifo>") << QString() << false;
        QTest::newRow("someone's file as the link") << none << QStringLiteral("<file>") << false;
        QTest::newRow("a link to someone's file") << none << QStringLiteral("<other>") << false;
        // Served, because an empty file holds nothing that could be lost.
        QTest::newRow("an empty path file, as mktemp makes") << QByteArray("") << QString() << true;
        // The content has the form the simulator writes itself, a terminal's path and a newline,
        // so it counts as a leftover and may be replaced.
        QTest::newRow("a path file a killed simulator left")
            << QByteArray("/dev/pts/999\n") << QString() << true;
        QTest::newRow("a link a killed simulator left")
            << none << QStringLiteral("/dev/pts/999") << true;
    }
    void leavesAloneWhatItDidNotMake()
    {
        QFETCH(QByteArray, pathFileHolds);
        QFETCH(QString, linkTo);
        QFETCH(bool, serves);
        QTemporaryDir dir;
        const QString pathFile = dir.filePath(QStringLiteral("com1"));
        const QString link = dir.filePath(QStringLiteral("chip"));
        const QString other = dir.filePath(QStringLiteral("other"));
        // True only if the whole text was taken; the file is closed when the lambda returns, so
        // the simulator finds it complete.
        const auto writeFile = [](const QString &path, const QByteArray &text) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        // Made in every row, so that the link to someone's file has a target and the refused rows
        // have a file to check afterwards.
        QVERIFY(writeFile(other, "mine\n"));
        if (pathFileHolds == "<fifo>")
            QCOMPARE(::mkfifo(QFile::encodeName(pathFile).constData(), 0600), 0);
        else if (!pathFileHolds.isNull())
            QVERIFY(writeFile(pathFile, pathFileHolds));
        // Puts a regular file where the link should go, or a symbolic link. The link's target
        // needn't exist, which is how a leftover to a vanished terminal is imitated.
        if (linkTo == QLatin1String("<file>"))
            QVERIFY(writeFile(link, "mine\n"));
        else if (!linkTo.isEmpty())
            QVERIFY(QFile::link(linkTo == QLatin1String("<other>") ? other : linkTo, link));
        const QFileInfo pathFileBefore(pathFile);
        // Kept as text from before the start. It is empty when there is no link, so the comparison
        // later also shows that none was made.
        const QString linkBefore = QFileInfo(link).symLinkTarget();

        const QStringList args{"--log-dir",   dir.filePath(QStringLiteral("log")),
                               "--path-file", pathFile,
                               "--link",      link};
        // A plain QProcess instead of Sim, whose forwarded error channel would keep the message
        // out of the test's reach.
        if (!serves) {
            QProcess refused;
            refused.start(QStringLiteral(LUMAPORT_SIM_PATH), args);
            QVERIFY(refused.waitForFinished(10000));
            QCOMPARE(refused.exitCode(), 1);
            const QString err = QString::fromUtf8(refused.readAllStandardError());
            // The message must name the path that is blocked. A row occupies just one of the two
            // places, so it is the link's whenever the path file was left out.
            QVERIFY2(err.startsWith(QStringLiteral("lumaport-sim: %1 is in the way: ")
                                        .arg(pathFileHolds.isNull() ? link : pathFile)),
                     qPrintable(err));
            // Untouched, whatever it was.
            QCOMPARE(QFileInfo(pathFile).exists(), pathFileBefore.exists());
            QCOMPARE(QFileInfo(pathFile).isFile(), pathFileBefore.isFile());
            // Just a regular file is read back: opening a FIFO for reading would block until
            // someone writes to it.
            if (pathFileBefore.isFile()) {
                QFile file(pathFile);
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(file.readAll(), pathFileHolds);
            }
            QCOMPARE(QFileInfo(link).symLinkTarget(), linkBefore);
            // The text "mine" is in the link's own place when a regular file was put there, and
            // otherwise in the other file, where writing through the link would have changed it.
            QFile mine(linkTo == QLatin1String("<file>") ? link : other);
            QVERIFY(mine.open(QIODevice::ReadOnly));
            QCOMPARE(mine.readAll(), QByteArray("mine\n"));
            return;
        }
        Sim sim(args);
        QTRY_VERIFY_WITH_TIMEOUT(!sim.firstLine().isEmpty(), 10000);
        QVERIFY(QFileInfo(link).symLinkTarget().startsWith(QLatin1String("/dev/pts/")));
        ::kill(sim.process().processId(), SIGTERM);
        QVERIFY(sim.process().waitForFinished(10000));
        QCOMPARE(sim.process().exitCode(), 0);
        // Whatever lay there before the start was taken over, so the simulator clears it away at
        // the end like files it made afresh.
        QVERIFY(!QFileInfo::exists(pathFile));
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    // The picture follows the line: text shows as it arrives, before its run
    // ends, and the last picture is the screen at the end. It is the model's
    // picture of the same bytes, with or without a window beside it.
    void screenPictureFollowsTheLine_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<int>("givenScale"); // 0: none given
        QTest::addColumn<int>("scale");
        QTest::newRow("--screen") << false << 0 << kDefaultScreenScale;
        // A given scale is used as it is, also for the window: 3 in, 3 out.
        QTest::newRow("--screen and --screen-window") << true << 3 << 3;
        // The offscreen platform's screen is 800 x 600: the window takes a
        // scale that fits, and the picture shares it.
        QTest::newRow("--screen-window fits a small screen") << true << 0 << 2;
    }
    void screenPictureFollowsTheLine()
    {
        QFETCH(bool, window);
        QFETCH(int, givenScale);
        QFETCH(int, scale);
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("screen.png"));
        // The quiet time of a minute outlasts the test's waits, so the text run stays open. A
        // minimum gap of 0 allows the font blocks to go in one write, and the 20 columns must
        // match the geometry below.
        QStringList args{"--log-dir", dir.path(), "--min-gap-ms", "0", "--quiet-ms", "60000",
                         "--screen",  png,        "--columns",    "20"};
        if (window)
            args << "--screen-window";
        if (givenScale > 0)
            args << "--screen-scale" << QString::number(givenScale);
        Sim sim(args);
        QTRY_VERIFY_WITH_TIMEOUT(!sim.firstLine().isEmpty(), 10000);
        const QString path = sim.find(QStringLiteral("^lumaport-sim: serving (\\S+)"));
        QVERIFY(QFileInfo::exists(png)); // the blank screen, before the path is out

        // Loads the file anew at each call, so a waiting comparison sees later pictures. Both
        // sides must have one format, because QImage's comparison also fails on differing formats.
        const auto picture = [&png] {
            return QImage(png, "PNG").convertToFormat(QImage::Format_RGB32);
        };
        // The test keeps a screen model of its own and feeds it the same bytes as the simulator.
        // The number of rows stays at its default on both sides.
        ScreenGeometry geometry;
        geometry.columns = 20;
        ChipScreen expected(geometry);
        const QImage blank = renderScreen(expected, scale);
        // Compared without waiting, as the blank picture is written before the path is printed.
        QCOMPARE(picture(), blank);

        // A font in part, inverted text, and text whose run stays open: the
        // line is never quiet long enough to end it.
        const QByteArray bytes = fontBlocks(randomFontImage(3), 0, 0, 27) + kInverted +
                                 cursorTo(18, 2) + "AB" + kNormal + "open run";
        auto port = openPort(path);
        QVERIFY(port);
        QVERIFY(send(*port, bytes));
        // The model keeps its state between calls, so this builds on the blank screen and the
        // clear further down builds on this.
        feedScreen(expected, bytes);
        const QImage shown = renderScreen(expected, scale);
        // The open run has to be in the picture already, although no quiet has ended it.
        QTRY_COMPARE_WITH_TIMEOUT(picture(), shown, 10000);

        // Cleared just before the end: the last picture shows it, however
        // close to the one before.
        QVERIFY(send(*port, kClear));
        ::kill(sim.process().processId(), SIGTERM);
        QVERIFY(sim.process().waitForFinished(10000));
        QCOMPARE(sim.process().exitCode(), 0);
        // Clearing goes through the model too, rather than comparing with the blank picture, so
        // whatever else the earlier bytes set stays as it was.
        feedScreen(expected, kClear);
        QCOMPARE(picture(), renderScreen(expected, scale));
        // The only fault: the font upload that stopped halfway.
        const QStringList violations = sim.lines().filter(QStringLiteral("VIOLATION"));
        // Blocks 0 to 27 were sent, which is 28 of the 48. The text that followed cut the upload
        // short, and nothing else on the line may be reported.
        QCOMPARE(violations.size(), 1);
        QVERIFY2(violations[0].contains("Font1 upload ended with 28 of 48 blocks"),
                 qPrintable(violations[0]));
        QVERIFY(sim.output().contains(
            "lumaport-sim: screen model, 20 x 16 cells (PAL/SECAM) or 20 x 13 (NTSC), picture in " +
            png));
    }

    void badScreenOptionsAreRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        // The start of the error text after the program's name. Some rows stop before the part
        // that depends on the system or that lists choices.
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("code"); // 2: a usage error, told with the usage
        QTest::newRow("usage: unknown option")
            << QStringList{"--colums", "20"} << "unknown option '--colums'" << 2;
        QTest::newRow("usage: missing value")
            << QStringList{"--columns"} << "missing value after '--columns'" << 2;
        // 0 and, in the next row, 81 are the nearest values outside the range 1 to 80.
        QTest::newRow("no columns")
            << QStringList{"--columns", "0"} << "--columns takes a whole number from 1 to 80" << 2;
        QTest::newRow("too many columns")
            << QStringList{"--columns", "81"} << "--columns takes a whole number from 1 to 80" << 2;
        QTest::newRow("rows not a number")
            << QStringList{"--pal-rows", "many"}
            << "--pal-rows and --ntsc-rows take a whole number from 1 to 40" << 2;
        QTest::newRow("scale 9") << QStringList{"--screen-scale", "9"}
                                 << "--screen-scale takes a whole number from 1 to 8" << 2;
        QTest::newRow("usage: a stray argument")
            << QStringList{"extra"} << "unexpected argument 'extra'" << 2;
        QTest::newRow("not a PNG") << QStringList{"--screen", "screen.bmp"}
                                   << "--screen takes the name of a .png file" << 2;
        QTest::newRow("usage: a --serial format without a number")
            << QStringList{"--serial", "SN"}
            << "--serial takes one %d, %Nd or %0Nd (N up to 20) and %% for a percent sign: "
               "there is none"
            << 2;
        QTest::newRow("usage: --serial-start without --serial")
            << QStringList{"--serial-start", "5"} << "--serial-start needs --serial" << 2;
        QTest::newRow("usage: an --id-reply beside --serial")
            << QStringList{"--id-reply", "SN1", "--serial", "SN%d"}
            << "--id-reply and --serial: give one" << 2;
        QTest::newRow("usage: a --version-reply with a line end in it")
            << QStringList{"--version-reply", "v1\r"}
            << "--version-reply takes Latin-1 text without control characters, not \"v1\r\"" << 2;
        QTest::newRow("usage: a --reply-delay over a minute")
            << QStringList{"--reply-delay", "60001"}
            << "--reply-delay takes a number of milliseconds from 0 to 60000" << 2;
        QTest::newRow("nowhere to write")
            << QStringList{"--screen", "/nonexistent/dir/screen.png"}
            << "could not write the screen /nonexistent/dir/screen.png: " << 1;
        QTest::newRow("usage: a video option without --video-out")
            << QStringList{"--video-noise", "2"} << "--video-noise needs --video-out" << 2;
        QTest::newRow("usage: an unknown video fault")
            << QStringList{"--video-out", "fakesink", "--video-fault", "dead-pixel"}
            << "--video-fault takes one of " << 2;
        QTest::newRow("usage: a blur beyond 10")
            << QStringList{"--video-out", "fakesink", "--video-blur", "11"}
            << "--video-blur takes a number from 0 to 10, not '11'" << 2;
        QTest::newRow("usage: noise that is not a number")
            << QStringList{"--video-out", "fakesink", "--video-noise", "lots"}
            << "--video-noise takes a number from 0 to 64, not 'lots'" << 2;
        QTest::newRow("usage: black above white")
            << QStringList{"--video-out", "fakesink",      "--video-black",
                           "200",         "--video-white", "100"}
            << "--video-black and --video-white take levels" << 2;
        QTest::newRow("usage: an offset of three numbers")
            << QStringList{"--video-out", "fakesink", "--video-offset", "1,2,3"}
            << "--video-offset takes X or X,Y, each from -100 to 100, not '1,2,3'" << 2;
        // 4294967296 is 2 to the power of 32, one more than the greatest seed, so it shows that
        // the number is refused and not wrapped round to 0.
        QTest::newRow("usage: a seed beyond 32 bits")
            << QStringList{"--video-out", "fakesink", "--video-seed", "4294967296"}
            << "--video-seed takes a whole number from 0 to 4294967295" << 2;
        // A single space counts as empty too.
        QTest::newRow("usage: an empty sink")
            << QStringList{"--video-out", " "} << "--video-out takes a GStreamer sink description"
            << 2;
        // The option is well formed and GStreamer is what rejects it, so this is a failure with
        // status 1, without the usage text.
        QTest::newRow("a sink that does not parse: GStreamer's words")
            << QStringList{"--video-out", "lumaportnosuchsink"}
            << "could not send the video: video sink 'lumaportnosuchsink': no element "
               "\"lumaportnosuchsink\""
            << 1;
    }
    void badScreenOptionsAreRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QFETCH(int, code);
        QTemporaryDir dir;
        QProcess sim;
        sim.start(QStringLiteral(LUMAPORT_SIM_PATH), QStringList{"--log-dir", dir.path()} + args);
        QVERIFY(sim.waitForFinished(10000));
        QCOMPARE(sim.exitCode(), code);
        const QString err = QString::fromUtf8(sim.readAllStandardError());
        QVERIFY2(err.startsWith("lumaport-sim: " + message), qPrintable(err));
        // Compares two truth values, so it works both ways: status 2 must end with the usage text,
        // and status 1 must not.
        QCOMPARE(err.endsWith("\nUsage: lumaport-sim [options]\n"
                              "Try 'lumaport-sim --help' for more information.\n"),
                 code == 2);
        // The refusal comes before anything is announced, so a script waiting for the first line
        // doesn't get a path that nobody serves.
        QCOMPARE(sim.readAllStandardOutput(), QByteArray());
    }

    // The help says the screen is a model and what it assumes; asking for it
    // needs no display, even with --screen-window.
    void helpStatesTheScreensAssumptions()
    {
        QProcess sim;
        // The platform choice goes as well as the display names: an offscreen platform inherited
        // from the test run would hide a help that tries to open a display.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        sim.setProcessEnvironment(environment);
        sim.start(QStringLiteral(LUMAPORT_SIM_PATH), {"--screen-window", "--help"});
        QVERIFY(sim.waitForFinished(10000));
        QCOMPARE(sim.exitCode(), 0);
        const QString help = QString::fromUtf8(sim.readAllStandardOutput());
        // One part contains a line break, so the help must be wrapped at that very place;
        // rewrapping its text means changing this list too.
        for (const char *part :
             {"That screen is a model", "--columns", "--pal-rows", "--ntsc-rows", "--screen-scale",
              "Clear Screen empties every cell and leaves the cursor", "Save current state keeps",
              "no scrolling", "blank fonts",
              // and how far its timing of the font blocks can be trusted
              "may be late\nby up to 10 ms", "logged as not measured"})
            QVERIFY2(help.contains(QLatin1String(part)), part);
    }

    // No display for the screen window: one line naming it and status 1, not
    // Qt's abort.
    void screenWindowWithoutADisplay()
    {
        QTemporaryDir dir;
        QProcess sim;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Forces the X platform and points it at a display number where no server is expected.
        // Wayland's variable is removed so that it can't offer another way to a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9873"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        sim.setProcessEnvironment(environment);
        sim.start(QStringLiteral(LUMAPORT_SIM_PATH), {"--log-dir", dir.path(), "--screen-window"});
        QVERIFY(sim.waitForFinished(10000));
        // Qt ends a program without a usable platform by abort(), which would show here as
        // CrashExit.
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 1);
        // The whole error output is compared, so an additional message from Qt itself would fail
        // the test.
        QCOMPARE(QString::fromUtf8(sim.readAllStandardError()),
                 QStringLiteral("lumaport-sim: no display could be opened: the X display "
                                "\":9873\" (DISPLAY) did not accept a connection\n"));
        QCOMPARE(sim.readAllStandardOutput(), QByteArray());
    }
};

// Runs the tests on a QCoreApplication, so they need no display themselves; loading, drawing and
// comparing QImages works without a GUI application.
QTEST_GUILESS_MAIN(TstLumaportSim)
#include "tst_lumaportsim.moc"
