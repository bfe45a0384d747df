// lumaport-cli listen --reconnect against the virtual chip unplugged and
// plugged back in (SIGUSR1) behind its stable name, while it sends numbered
// lines whenever the listener holds the port.
#include "support/SimProcess.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace lumaport::test;

// Qt Test runs init() before and cleanup() after each test function and data row, so a run starts
// with a directory and simulator of its own; the test starts the client itself with listen(). The
// client's output gathers in m_out and m_err while the QTRY macros turn the event loop, and the
// tests wait on counts in that text. ended() needs listen() first, as m_cli is null until then.
class TstCliReconnect : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Sim> m_sim;
    std::unique_ptr<QProcess> m_cli;
    QByteArray m_out;
    QByteArray m_err;

    QString link() const { return m_dir->filePath(QStringLiteral("port")); }
    // One signal flips the chip from plugged in to unplugged or back. A second SIGUSR1 sent while
    // one is still pending would merge with it, so a test waits for the client's message between
    // two toggles.
    void toggle() { ::kill(pid_t(m_sim->process().processId()), SIGUSR1); }
    // lumaport-cli listen on port (the simulator's link unless given).
    void listen(const QStringList &args, const QString &port = {})
    {
        m_cli = std::make_unique<QProcess>();
        // Connected before start(), so that output is gathered from the first byte.
        connect(m_cli.get(), &QProcess::readyReadStandardOutput, this,
                [this] { m_out += m_cli->readAllStandardOutput(); });
        connect(m_cli.get(), &QProcess::readyReadStandardError, this,
                [this] { m_err += m_cli->readAllStandardError(); });
        m_cli->start(QStringLiteral(LUMAPORT_CLI_PATH),
                     QStringList{QStringLiteral("--port"), port.isEmpty() ? link() : port,
                                 QStringLiteral("listen")} +
                         args);
    }
    int count(const char *what) const { return int(m_err.count(what)); }
    // Waits for the exit, then takes what output is left. A process killed by a signal it does not
    // handle counts as a crash here, so a status of 128 + N must come from the client's own exit.
    bool ended()
    {
        // waitForFinished() also returns false for a process already seen to have ended, so the
        // event loop must not have noticed the exit before this call.
        if (!m_cli->waitForFinished(kSimTimeoutMs))
            return false;
        m_out += m_cli->readAllStandardOutput();
        m_err += m_cli->readAllStandardError();
        return m_cli->exitStatus() == QProcess::NormalExit;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_sim =
            std::make_unique<Sim>(m_dir->path(), QStringList{"--link", link(), "--numbered", "20"});
        QVERIFY(m_sim->started());
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->path().isEmpty(), kSimTimeoutMs);
        // One test object serves the rows in turn; text left from the last run would put the
        // counts above zero.
        m_out.clear();
        m_err.clear();
    }
    void cleanup()
    {
        // m_cli is null when init() failed; a test that failed halfway leaves the client running.
        if (m_cli && m_cli->state() != QProcess::NotRunning) {
            m_cli->kill();
            m_cli->waitForFinished();
        }
        m_cli.reset();
        m_sim.reset();
        m_dir.reset();
    }

    // Five cycles: one "gone" and one "back" line each, and every numbered
    // line the simulator sent while the port was held arrives, in order,
    // once; lines keep coming after each return. A signal ends it.
    void everyLineArrivesAcrossUnplugging()
    {
        listen({"--reconnect"});
        QTRY_VERIFY_WITH_TIMEOUT(m_out.count('\n') >= 3, kSimTimeoutMs);
        constexpr int kCycles = 5;
        for (int cycle = 1; cycle <= kCycles; ++cycle) {
            toggle();
            // Waits for equality: in cycle 3 a third message ends the wait, while a doubled one
            // would run it into the timeout.
            QTRY_COMPARE_WITH_TIMEOUT(count("device gone"), cycle, kSimTimeoutMs);
            toggle();
            QTRY_COMPARE_WITH_TIMEOUT(count("back after"), cycle, kSimTimeoutMs);
            // The count is taken after the return was told, and two more line ends are asked for,
            // since one could finish a line partly read before.
            const qsizetype lines = m_out.count('\n');
            QTRY_VERIFY_WITH_TIMEOUT(m_out.count('\n') >= lines + 2, kSimTimeoutMs);
        }
        ::kill(pid_t(m_cli->processId()), SIGINT);
        QVERIFY(ended());
        QCOMPARE(m_cli->exitCode(), 128 + SIGINT);
        QCOMPARE(count("device gone"), kCycles);
        QCOMPARE(count("back after"), kCycles);
        // The name must end in /port, the link the client was given, so the message has to speak
        // of the stable name.
        static const QRegularExpression gone(
            QStringLiteral("^lumaport-cli: .*/port: device gone \\d\\d:\\d\\d:\\d\\d, waiting "
                           "for it to return$"));
        static const QRegularExpression back(
            QStringLiteral("^lumaport-cli: .*/port: back after \\d+\\.\\d s$"));
        for (const QByteArray &line : m_err.split('\n'))
            if (!line.isEmpty() && !line.startsWith("lumaport-cli: stopped by signal"))
                QVERIFY2(gone.match(QString::fromUtf8(line)).hasMatch() ||
                             back.match(QString::fromUtf8(line)).hasMatch(),
                         line.constData());

        // The last piece is empty, or a line cut short by the signal, and is left out below.
        const QList<QByteArray> lines = m_out.split('\n');
        int expected = 1;
        for (const QByteArray &line : lines.first(lines.size() - 1))
            QCOMPARE(line,
                     QStringLiteral("line %1\r").arg(expected++, 6, 10, QChar(u'0')).toLatin1());
        // Up to the last unplugging at least, every line sent arrived.
        const QStringList unplugged = m_sim->log().filter(QStringLiteral("unplugged after line"));
        QCOMPARE(unplugged.size(), kCycles);
        // The log entry ends in a line number. After 57 lines expected is 58, so 57 is held
        // against it.
        QVERIFY(expected - 1 >= unplugged.last().section(u' ', -1).toInt());
    }

    // While it waits: --seconds counts the whole run, and a signal ends it
    // with 128 + N.
    void theWaitEnds_data()
    {
        QTest::addColumn<QStringList>("args");
        // TERM gives 128 + 15 = 143, HUP 128 + 1 = 129; sig 0 means that no signal is sent.
        QTest::addColumn<int>("sig");
        QTest::addColumn<int>("status");
        QTest::newRow("--seconds") << QStringList{"--seconds", "1"} << 0 << 0;
        QTest::newRow("TERM") << QStringList{} << SIGTERM << 128 + SIGTERM;
        QTest::newRow("HUP") << QStringList{} << SIGHUP << 128 + SIGHUP;
    }
    void theWaitEnds()
    {
        QFETCH(QStringList, args);
        QFETCH(int, sig);
        QFETCH(int, status);
        listen(QStringList{"--reconnect"} + args);
        QTRY_VERIFY_WITH_TIMEOUT(m_out.count('\n') >= 1, kSimTimeoutMs);
        toggle();
        QTRY_COMPARE_WITH_TIMEOUT(count("device gone"), 1, kSimTimeoutMs);
        if (sig)
            ::kill(pid_t(m_cli->processId()), sig);
        QVERIFY(ended());
        QCOMPARE(m_cli->exitCode(), status);
        QCOMPARE(count("back after"), 0);
    }

    // A device absent at the start is waited for, said on one line, and
    // listened to once it appears; with --json the runs and the device's
    // events (absent, present, gone, back) are objects, one a line.
    void anAbsentDeviceIsWaitedFor_data()
    {
        QTest::addColumn<bool>("json");
        QTest::newRow("text: one line says it waits") << false;
        QTest::newRow("json: runs and events as objects") << true;
    }
    void anAbsentDeviceIsWaitedFor()
    {
        QFETCH(bool, json);
        const QString later = m_dir->filePath(QStringLiteral("later"));
        listen(QStringList{"--reconnect"} + (json ? QStringList{"--json"} : QStringList{}), later);
        QTRY_COMPARE_WITH_TIMEOUT(count("absent, waiting for it to appear"), 1, kSimTimeoutMs);
        QCOMPARE(m_cli->state(), QProcess::Running);
        // The simulator from init() works in m_dir itself, so this one gets a directory of its
        // own.
        const QString simDir = m_dir->filePath(QStringLiteral("later-sim"));
        QVERIFY(QDir().mkpath(simDir));
        Sim sim(simDir, {"--link", later, "--numbered", "20"});
        QVERIFY(sim.started());
        // Lines, or objects: the absent and present events and runs.
        QTRY_VERIFY_WITH_TIMEOUT(m_out.count('\n') >= (json ? 6 : 2), kSimTimeoutMs);
        ::kill(pid_t(sim.process().processId()), SIGUSR1);
        QTRY_COMPARE_WITH_TIMEOUT(count("device gone"), 1, kSimTimeoutMs);
        ::kill(pid_t(sim.process().processId()), SIGUSR1);
        QTRY_COMPARE_WITH_TIMEOUT(count("back after"), 1, kSimTimeoutMs);
        const qsizetype before = m_out.size();
        QTRY_VERIFY_WITH_TIMEOUT(m_out.size() > before, kSimTimeoutMs);
        ::kill(pid_t(m_cli->processId()), SIGINT);
        QVERIFY(ended());
        QCOMPARE(m_cli->exitCode(), 128 + SIGINT);
        QCOMPARE(count("absent, waiting for it to appear"), 1);
        if (!json) {
            QVERIFY(m_out.startsWith("line 000001\r\n"));
            return;
        }
        QStringList events;
        // trimmed() drops the last line end, which would else leave an empty piece that is no
        // JSON.
        for (const QByteArray &line : m_out.trimmed().split('\n')) {
            QJsonParseError error{};
            const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
            QVERIFY2(object.contains("time"), line.constData());
            // An object with "event" tells of the device; one without it is a run and must hold
            // bytes.
            if (object.contains("event")) {
                events << object.value("event").toString();
                QCOMPARE(object.value("device").toString(), later);
            } else {
                QVERIFY2(object.value("bytes").toInt() > 0, line.constData());
            }
        }
        QCOMPARE(events, (QStringList{"absent", "present", "gone", "back"}));
    }

    // Without --reconnect the unplugging ends the listen: one message, 1.
    void withoutReconnectUnpluggingEndsIt()
    {
        listen({});
        QTRY_VERIFY_WITH_TIMEOUT(m_out.count('\n') >= 1, kSimTimeoutMs);
        toggle();
        QVERIFY(ended());
        QCOMPARE(m_cli->exitCode(), 1);
        QVERIFY(m_err.startsWith("lumaport-cli: Receiving stopped: the COM port failed.\n"));
        // The gone message belongs to the waiting that --reconnect turns on, so it must be absent
        // here.
        QCOMPARE(count("device gone"), 0);
    }
};

QTEST_GUILESS_MAIN(TstCliReconnect)
#include "tst_clireconnect.moc"
