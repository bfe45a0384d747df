/*
 * Tests the command line from two sides. The parser tests call parseCommandLine() and
 * portDevices() in this process and compare the resulting fields, mostly from tables of arguments.
 * The others start the built program as a child process with an environment prepared for that run,
 * then compare its exit code and, where text is expected, both output streams in full. The signal
 * test goes further: it waits until the child has installed its handler, sends the signal and
 * expects an orderly exit.
 */
#include "app/CommandLine.h"

#include "support/ProgramRun.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace lumaport;
using Action = CommandLine::Action;

namespace {

// True once the process catches sig: /proc's SigCgt mask has its bit.
bool catches(qint64 pid, int sig)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // A process that has already gone has no status file. That counts as not catching the signal,
    // so a caller that polls keeps trying until its own timeout.
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // The mask is hexadecimal text after the seven characters of "SigCgt:", and signal n has bit n
    // - 1. For SIGTERM, which is 15, a mask of 4000 shifted right by 14 leaves 1.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

} // namespace

// The Action columns pass through Qt's meta-type system, which needs to know the enum. The macro
// has to stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(lumaport::CommandLine::Action)

class TstCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("com1");
        QTest::addColumn<QString>("com2");

        // A null string compares equal to an empty one, so this stands for a device that was not
        // given. In rows that do not open the window it is a mere filler.
        const QString none;
        QTest::newRow("no options opens the window")
            << QStringList{"lumaport"} << Action::RunWindow << none << none;
        QTest::newRow("both devices, space-separated")
            << QStringList{"lumaport", "--com1", "/dev/ttyUSB0", "--com2", "/dev/pts/3"}
            << Action::RunWindow << "/dev/ttyUSB0"
            << "/dev/pts/3";
        QTest::newRow("device after an equals sign")
            << QStringList{"lumaport", "--com2=/dev/ttyACM1"} << Action::RunWindow << none
            << "/dev/ttyACM1";
        QTest::newRow("given twice, the last counts")
            << QStringList{"lumaport", "--com1", "/dev/a", "--com1", "/dev/b"} << Action::RunWindow
            << "/dev/b" << none;
        // The values "offscreen" and "Fusion" have to be skipped along with their options. Taken
        // alone they would be bare words, which are a usage error as in the last row.
        QTest::newRow("Qt's own options are left for QApplication")
            << QStringList{"lumaport", "-platform", "offscreen", "-style",
                           "Fusion",   "--com1",    "/dev/x"}
            << Action::RunWindow << "/dev/x" << none;
        // The device given before --help is not compared, since parse() looks at the devices just
        // for runs that open the window.
        QTest::newRow("help wins over everything")
            << QStringList{"lumaport", "--com1", "/dev/x", "--help"} << Action::ShowHelp << none
            << none;
        QTest::newRow("short help")
            << QStringList{"lumaport", "-h"} << Action::ShowHelp << none << none;
        QTest::newRow("version") << QStringList{"lumaport", "--version"} << Action::ShowVersion
                                 << none << none;
        QTest::newRow("unknown option is a usage error")
            << QStringList{"lumaport", "--baud", "9600"} << Action::UsageError << none << none;
        QTest::newRow("device missing after the option")
            << QStringList{"lumaport", "--com1"} << Action::UsageError << none << none;
        QTest::newRow("empty device is not the default")
            << QStringList{"lumaport", "--com1", ""} << Action::UsageError << none << none;
        QTest::newRow("a bare device path is not taken for COM1")
            << QStringList{"lumaport", "/dev/ttyUSB0"} << Action::UsageError << none << none;
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QString, com1);
        QFETCH(QString, com2);
        const CommandLine parsed = parseCommandLine(arguments);
        QCOMPARE(parsed.action, action);
        // Holds in both directions: a usage error must carry a message, and any other action must
        // leave the message empty.
        QCOMPARE(parsed.error.isEmpty(), action != Action::UsageError);
        if (action == Action::RunWindow) {
            QCOMPARE(parsed.com1Device, com1);
            QCOMPARE(parsed.com2Device, com2);
        }
    }

    void captureFile_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("file");
        QTest::newRow("no capture unless asked")
            << QStringList{"lumaport", "--com1", "/dev/x"} << Action::RunWindow << QString();
        QTest::newRow("capture file") << QStringList{"lumaport", "--capture", "/tmp/chip.log"}
                                      << Action::RunWindow << "/tmp/chip.log";
        QTest::newRow("capture file after an equals sign, with the ports")
            << QStringList{"lumaport", "--com1", "/dev/x", "--capture=day.bin"} << Action::RunWindow
            << "day.bin";
        QTest::newRow("capture file missing")
            << QStringList{"lumaport", "--capture"} << Action::UsageError << QString();
        QTest::newRow("empty capture file is a mistake")
            << QStringList{"lumaport", "--capture", ""} << Action::UsageError << QString();
    }
    void captureFile()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QString, file);
        const CommandLine parsed = parseCommandLine(arguments);
        QCOMPARE(parsed.action, action);
        // The rows here either open the window or are usage errors, so the other branch can insist
        // on a message.
        if (action == Action::RunWindow)
            QCOMPARE(parsed.captureFile, file);
        else
            QVERIFY(!parsed.error.isEmpty());
    }

    void reconnectIsOffUnlessAsked()
    {
        // The flag must be false even when other options are present, so naming a port does not
        // switch reconnecting on.
        QVERIFY(!parseCommandLine({"lumaport", "--com1", "/dev/x"}).reconnect);
        const CommandLine parsed =
            parseCommandLine({"lumaport", "--reconnect", "--com1", "/dev/x"});
        QCOMPARE(parsed.action, Action::RunWindow);
        QVERIFY(parsed.reconnect);
    }

    void commandLineDevicesOverrideTheEnvironment()
    {
        // Both variables stay set in this process after the test ends, so programs started by
        // later tests inherit them through systemEnvironment().
        qputenv("LUMAPORT_COM1", "/dev/from-environment1");
        qputenv("LUMAPORT_COM2", "/dev/from-environment2");
        // COM1 is given on the command line and COM2 is not, so one call shows both the override
        // and the fallback to the environment, port by port.
        const PortDevices devices =
            portDevices(parseCommandLine({"lumaport", "--com1", "/dev/pts/7"}));
        QCOMPARE(devices.pathFor("COM1"), std::string("/dev/pts/7"));
        QCOMPARE(devices.pathFor("COM2"), std::string("/dev/from-environment2"));
        // Nothing travels through the environment.
        QCOMPARE(qgetenv("LUMAPORT_COM1"), QByteArray("/dev/from-environment1"));
    }

    // The real program, with no display it could use: had it created its
    // application object, the xcb platform would have aborted it.
    void historySize_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<qint64>("bytes"); // -1: a usage error
        // Units are powers of 1024, so 64M is 64 << 20, or 67108864 bytes. The cast comes before
        // the shift because 2 << 30 does not fit in a 32-bit int.
        QTest::newRow("megabytes") << "64M" << (qint64(64) << 20);
        QTest::newRow("gigabytes, the most") << "2G" << (qint64(2) << 30);
        QTest::newRow("kilobytes, small letter") << "2048k" << (qint64(2) << 20);
        // This is exactly 1M, the smallest size accepted; the limits are inclusive at both ends,
        // as the 2G row shows. 512K is 524288 bytes and falls below.
        QTest::newRow("plain bytes") << "1048576" << (qint64(1) << 20);
        QTest::newRow("too small") << "512K" << qint64(-1);
        QTest::newRow("too large") << "3G" << qint64(-1);
        QTest::newRow("unknown unit") << "64X" << qint64(-1);
        QTest::newRow("a sign") << "+64M" << qint64(-1);
        QTest::newRow("no number") << "M" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        // The number overflows before its unit is even applied. It must be refused, not wrapped
        // round to a size that happens to be in range.
        QTest::newRow("beyond 64 bits") << "99999999999999999999G" << qint64(-1);
    }
    void historySize()
    {
        QFETCH(QString, size);
        QFETCH(qint64, bytes);
        const CommandLine parsed = parseCommandLine({"lumaport", "--history", size});
        QCOMPARE(parsed.historyBytes, bytes < 0 ? -1 : bytes);
        QCOMPARE(parsed.action, bytes < 0 ? Action::UsageError : Action::RunWindow);
        // The message quotes the size as it was typed, so the empty row expects a pair of quotes
        // with nothing between them.
        if (bytes < 0)
            QVERIFY(parsed.error.contains(QStringLiteral("'%1'").arg(size)));
        // Without the option the field is 0, which keeps "not given" apart from the -1 of a
        // refused size.
        QCOMPARE(parseCommandLine({"lumaport"}).historyBytes, qint64(0));
    }

    void programAnswersWithoutAWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // The expected text comes from the same functions the program's answer is checked against,
        // so these rows test the stream, the exit code and that nothing is added, not the wording.
        QTest::newRow("version on stdout")
            << QStringList{"--version"} << 0 << versionText() << QString();
        QTest::newRow("help on stdout") << QStringList{"--help"} << 0 << helpText() << QString();
        // A usage error names the program and the offending word, gives the
        // usage and where to read more, and exits 2, as the other programs do.
        const QString usage =
            QStringLiteral("Usage: lumaport [--com1 DEVICE] [--com2 DEVICE] [--capture FILE] "
                           "[--history SIZE] [--reconnect]\n"
                           "Try 'lumaport --help' for more information.\n");
        QTest::newRow("usage: unknown option")
            << QStringList{"--no-such-option"} << 2 << QString()
            << "lumaport: unknown option '--no-such-option'\n" + usage;
        QTest::newRow("usage: missing value")
            << QStringList{"--capture"} << 2 << QString()
            << "lumaport: missing value after '--capture'\n" + usage;
        // An empty value after the equals sign counts as given, so its message differs from the
        // one for a missing value.
        QTest::newRow("usage: bad value")
            << QStringList{"--com1="} << 2 << QString()
            << "lumaport: option '--com1' needs a device path\n" + usage;
        QTest::newRow("usage: bad history size")
            << QStringList{"--history", "64X"} << 2 << QString()
            << "lumaport: invalid size '64X' for '--history' (1M to 2G, as 64M or 2G)\n" + usage;
        // Qt would abort (status 134) on a platform it has no plugin for.
        QTest::newRow("a platform with no plugin, on the command line")
            << QStringList{"-platform", "bogus"} << 1 << QString()
            << "lumaport: no display could be opened: there is no Qt platform plugin "
               "\"bogus\"\n";
    }
    void programAnswersWithoutAWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The -platform option takes precedence over this variable: the "bogus" row expects a
        // complaint about that plugin, not about xcb.
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        const test::Run run =
            test::runProgram(QStringLiteral(LUMAPORT_EXE), arguments, environment);
        QCOMPARE(run.code, exitCode);
        QCOMPARE(QString::fromLocal8Bit(run.out), out);
        // Both streams are compared whole, so an empty expectation means silence, and a stray
        // warning from a library fails the row.
        QCOMPARE(QString::fromLocal8Bit(run.err), err);
    }

    // Without a display the window says so in one line that names it, and
    // ends with 1; Qt would have aborted.
    void noDisplay_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<QString>("err");
        const QString start = QStringLiteral("lumaport: no display could be opened: ");
        QTest::newRow("X, DISPLAY unset")
            << "xcb" << QString() << QString() << start + "DISPLAY is not set (platform xcb)\n";
        QTest::newRow("X, DISPLAY names no server")
            << "xcb"
            << ":9873" << QString()
            << start + "the X display \":9873\" (DISPLAY) did not accept a connection\n";
        QTest::newRow("the default platform, DISPLAY names no server")
            << QString() << ":9873" << QString()
            << start + "the X display \":9873\" (DISPLAY) did not accept a connection\n";
        // Platforms separated by a semicolon are tried in turn, and the message gives the reason
        // for each in that order, joined by "; ".
        QTest::newRow("Wayland then X, neither there")
            << "wayland;xcb"
            << ":9873"
            << "nowhere-7"
            << start + "the Wayland display \"nowhere-7\" (WAYLAND_DISPLAY) did not accept a "
                       "connection; the X display \":9873\" (DISPLAY) did not accept a "
                       "connection\n";
        QTest::newRow("a platform with no plugin")
            << "bogus" << QString() << QString()
            << start + "there is no Qt platform plugin \"bogus\"\n";
        QTest::newRow("a platform with no plugin, then X with no server")
            << "bogus;xcb"
            << ":9873" << QString()
            << start + "there is no Qt platform plugin \"bogus\"; the X display \":9873\" "
                       "(DISPLAY) did not accept a connection\n";
    }
    void noDisplay()
    {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, err);
        // Wayland socket names are looked up in the runtime directory, so a new empty one ensures
        // that "nowhere-7" is not found. The object must outlive the run, as its destructor
        // deletes the directory.
        QTemporaryDir runtime;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Cleared first so that the desktop the test runs on does not leak in. Qt may choose its
        // default platform by XDG_SESSION_TYPE, which would upset the row that names no platform.
        for (const char *name :
             {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        // An empty column leaves the variable unset, which is not the same as setting it to an
        // empty value; the "DISPLAY is not set" row relies on this.
        if (!platform.isEmpty())
            environment.insert("QT_QPA_PLATFORM", platform);
        if (!display.isEmpty())
            environment.insert("DISPLAY", display);
        if (!waylandDisplay.isEmpty())
            environment.insert("WAYLAND_DISPLAY", waylandDisplay);
        const test::Run run = test::runProgram(QStringLiteral(LUMAPORT_EXE), {}, environment);
        // A missing display ends with 1, which keeps it apart from the 2 of a usage error.
        QCOMPARE(run.code, 1);
        QCOMPARE(QString::fromLocal8Bit(run.err), err);
        QCOMPARE(run.out, QByteArray());
    }

    // The message box about a capture that cannot start is up before the
    // window is shown, in an event loop of its own: a signal still ends the
    // run there, and the status is the window's, 0.
    void aSignalEndsTheRunWhileTheCaptureBoxIsOpen_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("TERM") << int(SIGTERM);
        QTest::newRow("HUP") << int(SIGHUP);
        QTest::newRow("QUIT") << int(SIGQUIT);
        // PIPE would have ended it on the spot, the port locked and its
        // settings changed.
        QTest::newRow("PIPE") << int(SIGPIPE);
    }
    void aSignalEndsTheRunWhileTheCaptureBoxIsOpen()
    {
        QFETCH(int, sig);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform needs no display, so the program gets past its display check and
        // as far as the message box.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        test::ChildProcess child;
        QProcess &process = child.process();
        process.setProcessEnvironment(environment);
        // The directory in this path does not exist, so the capture file cannot be created and the
        // box comes up.
        process.start(QStringLiteral(LUMAPORT_EXE),
                      {QStringLiteral("--capture"), QStringLiteral("/nonexistent/dir/x.bin")});
        QVERIFY(process.waitForStarted());
        // Until the handler is installed, the default action of these signals would kill the
        // child, and the test would fail for being too early. So it polls the mask before sending.
        QTRY_VERIFY_WITH_TIMEOUT(catches(process.processId(), sig), test::kProgramTimeoutMs);
        QCOMPARE(::kill(pid_t(process.processId()), sig), 0);
        // A lost signal leaves the box up for good.
        QVERIFY(process.waitForFinished(5000));
        // Death by the signal itself would show as CrashExit. This check comes first because the
        // exit code means something just after a normal exit.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }
};

// This main creates a QCoreApplication, so the test itself runs without a display while QProcess
// and the polling still have an event loop. The .moc include below is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_commandline.moc"
