// lumaport-cli as a script runs it: the real program against the real
// lumaport-sim on a pseudo-terminal, checked by what the virtual chip decoded,
// rebuilt and answered, and by stdout, stderr and the exit status.
#include "chip/CommandTable.h"
#include "support/PtyPair.h"
#include "support/SimProcess.h"
#include "tools/sim/ChipReplies.h"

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

const QString kFixtures = QStringLiteral(LUMAPORT_FONT_FIXTURES);

Run cli(const QStringList &args)
{
    return runProgram(QStringLiteral(LUMAPORT_CLI_PATH), args);
}

} // namespace

class TstCli : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Sim> m_sim;

    Run onSim(QStringList args)
    {
        return cli(QStringList{QStringLiteral("--port"), m_sim->path()} + args);
    }

private slots:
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
    void cleanup()
    {
        QVERIFY(m_sim->stop());
        QCOMPARE(m_sim->events(QStringLiteral("VIOLATION")), QStringList());
        m_sim.reset();
        m_dir.reset();
    }

    void everyCommandByCaptionAndCodeStringsAreDecoded()
    {
        QStringList expected;
        for (const CommandRow &row : kCommandRows) {
            const QString caption = QString::fromLatin1(row.caption.data(), row.caption.size());
            const Run run = onSim({QStringLiteral("send"), caption.toLower()});
            QCOMPARE(run.code, 0);
            QCOMPARE(run.out, QByteArray());
            QString line = QStringLiteral("command   ") + caption;
            if (row.params == CommandParams::CursorXY)
                line += QStringLiteral(" x=3 y=3");
            else if (row.params == CommandParams::VerticalPos)
                line += QStringLiteral(" pos=16");
            expected << line;
        }
        QCOMPARE(onSim({"send", "Set Cursor Position", "--x", "40", "--y", "255"}).code, 0);
        expected << QStringLiteral("command   Set Cursor Position x=40 y=255");
        // The window's lenient reading, when asked for: 300 is sent modulo 256.
        QCOMPARE(
            onSim({"send", "Set Cursor Position", "--x", "40", "--y", "300", "--as-window"}).code,
            0);
        expected << QStringLiteral("command   Set Cursor Position x=40 y=44");
        QCOMPARE(onSim({"send", "27,86,7", "--quiet"}).code, 0);
        expected << QStringLiteral("command   Set Vertical Position pos=7");
        QCOMPARE(onSim({"text", "ZQ4800 on the bench"}).code, 0);
        expected << QStringLiteral("text      \"ZQ4800 on the bench\"");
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
        QVERIFY(run.err.endsWith("font 3: 97%\nfont 3: 100%\n"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->savedFont(3).isEmpty(), kSimTimeoutMs);
        QCOMPARE(firstDifference(QImage(file), QImage(m_sim->savedFont(3))), QString());
    }

    void answerIsPrintedOnStdout()
    {
        const Run run = onSim({"send", "Get Device ID", "--listen", "500"});
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, QByteArray(sim::kDeviceIdReply));
        const Run version = onSim({"--quiet", "send", "show version info", "--listen", "500"});
        QCOMPARE(version.out, QByteArray(sim::kVersionReply));
    }

    void failuresGiveTheirMessageAndStatus_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("absent device")
            << QStringList{"--port", "/nonexistent/ttyS9", "send", "clear screen"} << 1
            << "COM port is busy or absent.\nTry other port.\n"
               "lumaport-cli: open /nonexistent/ttyS9: No such file or directory\n";
        QTest::newRow("busy: held by another program")
            << QStringList{"send", "clear screen"} << 1
            << "COM port is busy or absent.\nTry other port.\n";
        QTest::newRow("refused file: not 2048 wide")
            << QStringList{"font", "upload", "1",
                           kFixtures + "/fuzz-findings/rle8_7079936_wide.bmp"}
            << 3 << "File unproper format.\nHorizontal size should be 2048.\n";
        QTest::newRow("refused file: missing")
            << QStringList{"font", "upload", "1", "/nonexistent/font.bmp"} << 3
            << "Cannot open file /nonexistent/font.bmp.\n";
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
        QTest::newRow("usage: a parameter over 255")
            << QStringList{"send", "set cursor position", "--x", "300"} << 2
            << "lumaport-cli: --x \"300\" is not a decimal value from 0 to 255";
    }
    void failuresGiveTheirMessageAndStatus()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        // A port the window (or any program) holds is busy for the command line.
        const int holder = ::open(m_sim->path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        const Run run = args.contains("--port") ? cli(args) : onSim(args);
        ::close(holder);
        QCOMPARE(run.code, code);
        QVERIFY2(run.err.startsWith(message.toLocal8Bit()), run.err.constData());
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(m_sim->events(QStringLiteral("command")), QStringList());
    }

    void helpExplainsItself()
    {
        const Run help = cli({"--help"});
        QCOMPARE(help.code, 0);
        for (const char *word : {"commands", "send", "text", "font upload", "listen", "--port"})
            QVERIFY2(help.out.contains(word), word);
        QCOMPARE(cli({"send", "--help"}).code, 0);
        QCOMPARE(cli({"--version"}).out, QByteArray("lumaport-cli " LUMAPORT_VERSION "\n"));
        const Run none = cli({});
        QCOMPARE(none.code, 2);
        QVERIFY(none.err.contains("Usage: lumaport-cli"));
    }
};

QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
