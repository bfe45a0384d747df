// lumaport-cli against a pseudo-terminal the test plays as the chip: what it
// prints while listening, how it ends on a signal, a failing port or a
// failing stdout, and that the port is always left as it was found and free.
#include "support/PortState.h"
#include "support/PtyPair.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace lumaport::test;

namespace {

constexpr int kWaitMs = 20000;
const QString kFixtures = QStringLiteral(LUMAPORT_FONT_FIXTURES);

bool exclusive(const PtyPair &chip)
{
    return lumaport::test::exclusive(chip.slavePath());
}

bool unlocked(const PtyPair &chip)
{
    return lumaport::test::unlocked(chip.slavePath());
}

// A running process's resident memory, in bytes (0 when it cannot be read).
qint64 residentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

} // namespace

class TstCliOnPty : public QObject
{
    Q_OBJECT
    std::unique_ptr<PtyPair> m_chip;
    termios m_before{};

    // The program on the chip's pseudo-terminal, started, not waited for.
    std::unique_ptr<QProcess>
    start(const QStringList &args,
          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->start(
            QStringLiteral(LUMAPORT_CLI_PATH),
            QStringList{QStringLiteral("--port"), QString::fromStdString(m_chip->slavePath())} +
                args);
        return process;
    }
    static bool finished(QProcess &process)
    {
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(kWaitMs))
            return false;
        return process.exitStatus() == QProcess::NormalExit;
    }
    // Waits until the program reads: what comes before its Start is dropped,
    // so the chip says "b" until something arrives.
    bool reading(QProcess &process)
    {
        return QTest::qWaitFor(
            [&] {
                m_chip->write("b");
                return process.waitForReadyRead(50);
            },
            kWaitMs);
    }
    // Waits until the program has the port open and configured.
    bool listening()
    {
        return QTest::qWaitFor([&] { return exclusive(*m_chip); }, kWaitMs);
    }
    // The port was put back as it was found and let go.
    void leftAsFound()
    {
        QVERIFY(sameTerminalSettings(m_chip->slaveSettings(), m_before));
        QVERIFY(!exclusive(*m_chip));
        QVERIFY(unlocked(*m_chip));
    }

private slots:
    void init()
    {
        m_chip = std::make_unique<PtyPair>();
        // Settings a shared port might have, which the program must restore.
        termios odd = m_chip->slaveSettings();
        cfsetispeed(&odd, B57600);
        cfsetospeed(&odd, B57600);
        odd.c_lflag |= ECHO | ICANON;
        m_chip->setSlaveSettings(odd);
        m_before = m_chip->slaveSettings();
    }
    void cleanup() { m_chip.reset(); }

    void listenPrintsWhatArrives_data()
    {
        QTest::addColumn<bool>("hex");
        QTest::newRow("raw, byte for byte") << false;
        QTest::newRow("hex, 16 a line") << true;
    }
    void listenPrintsWhatArrives()
    {
        QFETCH(bool, hex);
        auto cli = start(hex ? QStringList{"listen", "--hex", "--idle", "300"}
                             : QStringList{"listen", "--idle", "300"});
        QVERIFY(reading(*cli));
        const QByteArray bytes = QByteArray::fromHex("00010d0a1b41ff") + QByteArray(12, 'z');
        m_chip->write(bytes);
        QVERIFY(finished(*cli));
        QCOMPARE(cli->exitCode(), 0);
        // The chip said "b" until the program read; then the bytes.
        QByteArray out = cli->readAllStandardOutput();
        if (hex) {
            QVERIFY(out.endsWith('\n'));
            QList<QByteArray> lines = out.split('\n');
            lines.removeLast(); // behind the final line break
            for (qsizetype i = 0; i + 1 < lines.size(); ++i)
                QCOMPARE(lines[i].count(' '), 15); // 16 pairs a line
            QVERIFY(lines.constLast().count(' ') < 16);
            out = QByteArray::fromHex(out);
        }
        QVERIFY2(out.endsWith(bytes), out.toHex().constData());
        QCOMPARE(out.left(out.size() - bytes.size()), QByteArray(out.size() - bytes.size(), 'b'));
        QCOMPARE(cli->readAllStandardError(), QByteArray());
        leftAsFound();
    }

    // A run's chip may answer with escape sequences: a terminal gets them as
    // the received-data pane shows them (control pictures, a carriage return
    // a line break), never raw; a pipe gets the bytes as they came.
    void aRunShowsTheChipsControlBytesOnATerminal_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::newRow("a terminal: as the pane shows them") << true;
        QTest::newRow("a pipe: as they came") << false;
    }
    void aRunShowsTheChipsControlBytesOnATerminal()
    {
        QFETCH(bool, terminal);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("id.seq"));
        QFile sequence(file);
        QVERIFY(sequence.open(QIODevice::WriteOnly));
        sequence.write("send \"get device id\" --until \"\\r\" --timeout 5000\n");
        sequence.close();
        PtyPair screen;
        auto process = std::make_unique<QProcess>();
        if (terminal)
            process->setStandardOutputFile(QString::fromStdString(screen.slavePath()));
        process->start(
            QStringLiteral(LUMAPORT_CLI_PATH),
            {"--quiet", "--port", QString::fromStdString(m_chip->slavePath()), "run", file});
        // The reply clears the screen and retitles the window on a terminal
        // that obeys it.
        const QByteArray reply = "\x1b[2J\x1b]0;owned\x07SN-7\r";
        QByteArray asked;
        QTRY_VERIFY_WITH_TIMEOUT((asked += m_chip->readAvailable(0)).contains("\x1b?"), kWaitMs);
        m_chip->write(reply);
        QVERIFY(finished(*process));
        QCOMPARE(process->exitCode(), 0);
        if (!terminal) {
            QCOMPARE(process->readAllStandardOutput(), reply);
            return;
        }
        const QByteArray shown = screen.readAvailable(200);
        QVERIFY2(!shown.contains('\x1b'), shown.toHex(' ').constData());
        QCOMPARE(QString::fromUtf8(shown).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                 QStringLiteral("\u241b[2J\u241b]0;owned\u2407SN-7\n"));
    }

    // --seconds ends a listen however much arrives; --idle only after
    // silence. Both are judged loosely: the point is that each ends it.
    void listenLimits()
    {
        auto seconds = start({"listen", "--seconds", "1"});
        QVERIFY(listening());
        QElapsedTimer clock;
        clock.start();
        while (seconds->state() == QProcess::Running && clock.elapsed() < kWaitMs) {
            m_chip->write("tick ");
            seconds->waitForFinished(100);
        }
        QVERIFY(finished(*seconds));
        QCOMPARE(seconds->exitCode(), 0);
        QVERIFY(seconds->readAllStandardOutput().startsWith("tick tick "));

        auto idle = start({"listen", "--idle", "200"});
        QVERIFY(listening());
        QVERIFY(finished(*idle));
        QCOMPARE(idle->exitCode(), 0);
        leftAsFound();
    }

    // With --json a listen prints one object a run of bytes: when it came,
    // how many, the bytes as text (JSON's escapes for control characters)
    // and as hex pairs.
    void listenPrintsAnObjectARun()
    {
        auto cli = start({"--json", "listen", "--idle", "300"});
        QVERIFY(reading(*cli));
        const QByteArray bytes = QByteArray::fromHex("000d0a1b41ff") + "OK";
        m_chip->write(bytes);
        QVERIFY(finished(*cli));
        QCOMPARE(cli->exitCode(), 0);
        const QList<QByteArray> lines = cli->readAllStandardOutput().trimmed().split('\n');
        QByteArray received;
        for (const QByteArray &line : lines) {
            QJsonParseError error{};
            const QJsonObject run = QJsonDocument::fromJson(line, &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
            const QByteArray text = run.value("text").toString().toLatin1();
            QCOMPARE(run.value("bytes").toInt(), int(text.size()));
            QCOMPARE(run.value("hex").toString().toLatin1(), text.toHex(' ').toUpper());
            const QDateTime time =
                QDateTime::fromString(run.value("time").toString(), Qt::ISODateWithMs);
            QVERIFY2(time.isValid() &&
                         qAbs(time.msecsTo(QDateTime::currentDateTimeUtc())) < kWaitMs,
                     line.constData());
            received += text;
        }
        QVERIFY2(received.endsWith(bytes), received.toHex().constData());
        QCOMPARE(received.left(received.size() - bytes.size()),
                 QByteArray(received.size() - bytes.size(), 'b'));
        leftAsFound();
    }

    // What ends a listen: --until's text as soon as it has come, --seconds
    // in decimals; a limit that comes first without the text is status 4.
    void aListenEndsAsAsked_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("chipSays");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("--until: the text came")
            << QStringList{"listen", "--until", "OK\\r", "--seconds", "20"}
            << QByteArray("1 2 OK\r") << 0 << QByteArray();
        QTest::newRow("--until: a limit came first")
            << QStringList{"listen", "--until", "OK", "--seconds", "1.5"} << QByteArray("K O") << 4
            << QByteArray("lumaport-cli: the listen ended without \"OK\"\n");
        QTest::newRow("--seconds in decimals")
            << QStringList{"listen", "--seconds", "0.4"} << QByteArray() << 0 << QByteArray();
        QTest::newRow("--seconds that is no number")
            << QStringList{"listen", "--seconds", "2.5s"} << QByteArray() << 2
            << QByteArray("lumaport-cli: --seconds takes a number of seconds, 0 or more");
    }
    void aListenEndsAsAsked()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, chipSays);
        QFETCH(int, status);
        QFETCH(QByteArray, err);
        QElapsedTimer clock;
        clock.start();
        auto cli = start(args);
        if (!chipSays.isEmpty()) {
            QVERIFY(reading(*cli));
            m_chip->write(chipSays);
        }
        QVERIFY(finished(*cli));
        QCOMPARE(cli->exitCode(), status);
        QVERIFY2(clock.elapsed() < 10000, "a listen that should have ended went on");
        QVERIFY(cli->readAllStandardOutput().endsWith(chipSays));
        const QByteArray stderrText = cli->readAllStandardError();
        QVERIFY2(err.isEmpty() ? stderrText.isEmpty() : stderrText.startsWith(err),
                 stderrText.constData());
        leftAsFound();
    }

    // The chip's side goes away while listening: one message, status 1.
    void aFailingPortEndsTheListen()
    {
        auto cli = start({"listen"});
        QVERIFY(listening());
        m_chip->closeMaster();
        QVERIFY(finished(*cli));
        QCOMPARE(cli->exitCode(), 1);
        QVERIFY(cli->readAllStandardError().startsWith(
            "lumaport-cli: Receiving stopped: the COM port failed.\n"));
    }

    // HUP (a closed terminal), INT, QUIT and TERM: the program ends with
    // 128 + the signal, the port restored and released.
    // A chip that stops reading holds a write until its deadline: 64.5 s for
    // 60,000 characters. A signal ends the wait at once, with 128 + the
    // signal and the port left as found.
    void aSignalEndsAWriteThatWaitsForTheChip_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("INT") << SIGINT;
        QTest::newRow("TERM") << SIGTERM;
    }
    void aSignalEndsAWriteThatWaitsForTheChip()
    {
        QFETCH(int, sig);
        auto cli = start({"text", QString(60000, u'x')});
        QVERIFY(cli->waitForStarted(kWaitMs));
        // The chip reads nothing: the line fills, then the write waits.
        const auto held = [&] {
            int n = 0;
            return ::ioctl(m_chip->masterFd(), FIONREAD, &n) == 0 ? n : 0;
        };
        QVERIFY(QTest::qWaitFor([&] { return held() > 0; }, kWaitMs));
        QCOMPARE(cli->state(), QProcess::Running);
        ::kill(pid_t(cli->processId()), sig);
        QVERIFY(cli->waitForFinished(5000));
        QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli->exitCode(), 128 + sig);
        QVERIFY(!cli->readAllStandardError().contains("Data not send"));
        leftAsFound();
    }

    // listen --reconnect on the system's own name for the device, which a
    // replug may give to another device: one line says so, naming the by-id
    // link that follows the device when one does.
    void aReconnectOnANameAReplugMayNotBringBackIsSaidOnce_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::newRow("a by-id link follows it") << true;
        QTest::newRow("no by-id link") << false;
    }
    void aReconnectOnANameAReplugMayNotBringBackIsSaidOnce()
    {
        QFETCH(bool, linked);
        QTemporaryDir root;
        const QString byId = root.filePath(QStringLiteral("dev/serial/by-id"));
        QVERIFY(QDir().mkpath(byId));
        const QString link = byId + QStringLiteral("/usb-Lumaport_Test_Chip_0001-if00-port0");
        if (linked)
            QCOMPARE(::symlink(m_chip->slavePath().c_str(), QFile::encodeName(link).constData()),
                     0);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LUMAPORT_PORTS_ROOT"), root.path());
        auto cli = start({"listen", "--reconnect"}, environment);
        QVERIFY(reading(*cli));
        ::kill(pid_t(cli->processId()), SIGINT);
        QVERIFY(finished(*cli));
        QCOMPARE(cli->exitCode(), 128 + SIGINT);
        const QString said = QString::fromLocal8Bit(cli->readAllStandardError());
        const QString line =
            QStringLiteral("lumaport-cli: %1: a replug may come back as another device")
                .arg(QString::fromStdString(m_chip->slavePath())) +
            (linked ? QStringLiteral("; %1 follows this one").arg(link)
                    : QStringLiteral(", and no %1 name follows this one").arg(byId)) +
            u'\n';
        QVERIFY2(said.contains(line), qPrintable(said));
        QCOMPARE(said.count(QStringLiteral("a replug may")), 1);
    }

    void signalsEndAListenWithThePortLeftAsFound_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("HUP") << SIGHUP;
        QTest::newRow("INT") << SIGINT;
        QTest::newRow("QUIT") << SIGQUIT;
        QTest::newRow("TERM") << SIGTERM;
    }
    void signalsEndAListenWithThePortLeftAsFound()
    {
        QFETCH(int, sig);
        auto cli = start({"listen"});
        QVERIFY(reading(*cli));
        ::kill(pid_t(cli->processId()), sig);
        QVERIFY(finished(*cli));
        QCOMPARE(cli->exitCode(), 128 + sig);
        leftAsFound();
    }

    // An upload that a pulled port or a signal ends between two blocks: whole
    // blocks only reached the chip; on stderr (a log, or a terminal with its
    // bar) the progress line is ended before anything else, no percentage is
    // made up, the reason is given once and the blocks sent are counted.
    void anUploadCutShortSaysHowFarItGot_data()
    {
        QTest::addColumn<int>("sig"); // 0: the chip's side goes away
        QTest::addColumn<bool>("terminal");
        QTest::newRow("port pulled, log") << 0 << false;
        QTest::newRow("port pulled, terminal") << 0 << true;
        QTest::newRow("INT, log") << SIGINT << false;
        QTest::newRow("INT, terminal") << SIGINT << true;
        QTest::newRow("HUP, log") << SIGHUP << false;
    }
    void anUploadCutShortSaysHowFarItGot()
    {
        QFETCH(int, sig);
        QFETCH(bool, terminal);
        PtyPair screen; // stderr, when it is a terminal
        auto cli = std::make_unique<QProcess>();
        if (terminal)
            cli->setStandardErrorFile(QString::fromStdString(screen.slavePath()));
        cli->start(QStringLiteral(LUMAPORT_CLI_PATH),
                   {"--port", QString::fromStdString(m_chip->slavePath()), "font", "upload", "2",
                    kFixtures + "/font_1bit.bmp"});
        QByteArray err;
        auto readErr = [&] {
            err += terminal ? screen.readAvailable(20) : cli->readAllStandardError();
        };
        QVERIFY(QTest::qWaitFor(
            [&] {
                readErr();
                return err.contains(terminal ? "]  10%" : "font 2: 10%\n");
            },
            kWaitMs));
        if (sig)
            ::kill(pid_t(cli->processId()), sig);
        else
            m_chip->closeMaster();
        QVERIFY(finished(*cli));
        readErr();
        QCOMPARE(cli->exitCode(), sig ? 128 + sig : 1);

        QVERIFY2(!QRegularExpression("%[^\\r\\n]").match(err).hasMatch(), err.constData());
        QVERIFY2(!QRegularExpression("-\\d+%").match(err).hasMatch(), err.constData());
        const QRegularExpression incomplete(
            "^lumaport-cli: font 2 is incomplete: (\\d+) of 48 blocks sent to the adapter$",
            QRegularExpression::MultilineOption);
        const QString text = QString::fromLatin1(err);
        QCOMPARE(text.count(incomplete), 1);
        const int blocks = incomplete.match(text).captured(1).toInt();
        QVERIFY(blocks > 0 && blocks < 48);
        if (!sig) {
            QVERIFY2(err.contains("\nlumaport-cli: Data not send\nlumaport-cli: write "),
                     err.constData());
            // The reason names the device, once.
            QCOMPARE(text.count(QString::fromStdString(m_chip->slavePath())), 1);
            return;
        }
        QCOMPARE(m_chip->readAvailable(200).size(), blocks * 71);
        leftAsFound();
    }

    // A listen keeps nothing of what it printed: a flood of many megabytes
    // leaves its resident memory where it was.
    void aLongListenHoldsNoBytes()
    {
        QProcess cli;
        cli.setStandardOutputFile(QStringLiteral("/dev/null"));
        // Under AddressSanitizer freed memory waits in its quarantine (256 MB
        // by default) before it is used again: each run the reader hands
        // over is freed once printed, and the quarantine, not the listen,
        // would hold the flood. Without it the figure is the program's own.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           (asan.isEmpty() ? QString() : asan + u':') +
                               QStringLiteral("quarantine_size_mb=0"));
        cli.setProcessEnvironment(environment);
        cli.start(QStringLiteral(LUMAPORT_CLI_PATH),
                  {QStringLiteral("--port"), QString::fromStdString(m_chip->slavePath()),
                   QStringLiteral("listen"), QStringLiteral("--idle"), QStringLiteral("500")});
        QVERIFY(listening());
        const QByteArray block =
            QByteArray("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU\r\n")
                .repeated(1024);
        m_chip->write(block);
        const qint64 atStart = residentBytes(cli.processId());
        QVERIFY(atStart > 0);
        constexpr qint64 kFlood = qint64(32) << 20;
        for (qint64 sent = 0; sent < kFlood; sent += block.size())
            m_chip->write(block);
        [[maybe_unused]] const qint64 atEnd = residentBytes(cli.processId());
#if !defined(__SANITIZE_THREAD__)
        // ThreadSanitizer's allocator keeps what one thread frees of another's
        // in the freeing thread's cache, and shadows all of it: its resident
        // size is no measure of what the listen holds. The other builds hold
        // the bound.
        QVERIFY2(atEnd - atStart < kFlood / 8,
                 qPrintable(QStringLiteral("%1 -> %2").arg(atStart).arg(atEnd)));
#endif
        QVERIFY(finished(cli));
        QCOMPARE(cli.exitCode(), 0);
        leftAsFound();
    }

    // A reader of stdout that goes away ends the listen at once, the port
    // restored and released, even while the chip is silent.
    void aClosedPipeEndsTheListen()
    {
        QProcess head;
        auto cli = std::make_unique<QProcess>();
        cli->setStandardOutputProcess(&head);
        head.start(QStringLiteral("head"), {QStringLiteral("-c"), QStringLiteral("4")});
        cli->start(QStringLiteral(LUMAPORT_CLI_PATH),
                   {QStringLiteral("--port"), QString::fromStdString(m_chip->slavePath()),
                    QStringLiteral("listen")});
        QVERIFY(listening());
        QVERIFY(QTest::qWaitFor(
            [&] {
                m_chip->write("abcdef");
                return head.waitForFinished(50);
            },
            kWaitMs));
        QCOMPARE(head.readAllStandardOutput().size(), 4);
        QVERIFY(finished(*cli));
        QCOMPARE(cli->exitCode(), 1);
        QVERIFY(cli->readAllStandardError().contains("lumaport-cli: write error: Broken pipe"));
        leftAsFound();
    }

    // Any failed write to stdout is an error with the system's reason.
    void aFullDiskIsAnError_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("chipTalks");
        QTest::newRow("listen") << QStringList{"listen", "--seconds", "5"} << true;
        QTest::newRow("commands") << QStringList{"commands"} << false;
        QTest::newRow("help") << QStringList{"--help"} << false;
        QTest::newRow("font check")
            << QStringList{"font", "check", kFixtures + "/font_1bit.bmp"} << false;
    }
    void aFullDiskIsAnError()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, chipTalks);
        QProcess cli;
        cli.setStandardOutputFile(QStringLiteral("/dev/full"));
        cli.start(
            QStringLiteral(LUMAPORT_CLI_PATH),
            QStringList{QStringLiteral("--port"), QString::fromStdString(m_chip->slavePath())} +
                args);
        if (chipTalks) {
            QVERIFY(listening());
            QVERIFY(QTest::qWaitFor(
                [&] {
                    m_chip->write("x");
                    return cli.waitForFinished(50);
                },
                kWaitMs));
        }
        QVERIFY(finished(cli));
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY2(cli.readAllStandardError().contains(
                     "lumaport-cli: write error: No space left on device"),
                 qPrintable(args.join(' ')));
        leftAsFound();
    }

    // --port and --quiet stand before or after the command; COM1 in any case;
    // without --port the device used is named on stderr, unless --quiet.
    void optionsAndTheNamedDevice()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LUMAPORT_COM1"),
                           QString::fromStdString(m_chip->slavePath()));
        auto run = [&](const QStringList &args) {
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(environment);
            process->start(QStringLiteral(LUMAPORT_CLI_PATH), args);
            return process;
        };
        auto named = run({"send", "clear screen"});
        QVERIFY(finished(*named));
        QCOMPARE(named->exitCode(), 0);
        QCOMPARE(named->readAllStandardError(), QByteArray("lumaport-cli: COM1 is ") +
                                                    QByteArray::fromStdString(m_chip->slavePath()) +
                                                    '\n');
        auto after = run({"send", "clear screen", "--port", "com1", "--quiet"});
        QVERIFY(finished(*after));
        QCOMPARE(after->exitCode(), 0);
        QCOMPARE(after->readAllStandardError(), QByteArray());
        QCOMPARE(m_chip->readExactly(4), QByteArray("\x1b"
                                                    "C\x1b"
                                                    "C"));
        auto version = run({"-v"});
        QVERIFY(finished(*version));
        QCOMPARE(version->readAllStandardOutput(),
                 QByteArray("lumaport-cli " LUMAPORT_VERSION "\n"));
    }
};

QTEST_GUILESS_MAIN(TstCliOnPty)
#include "tst_clionpty.moc"
