// scripts/run.sh, the README's run command, as a user runs it: the window
// wired to lumaport-sim through the simulator's stable link, and every signal
// to the script ending the window, the simulator and the script, which exits
// with 128 + the signal's number and leaves no folder behind.
#include "support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace lumaport::test;

namespace {

struct Child
{
    pid_t pid = 0;
    QStringList arguments;
};

// The processes whose parent is parent, read from /proc.
QList<Child> childrenOf(pid_t parent)
{
    QList<Child> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: comm may hold spaces, so count from its ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() < 2 || rest[1].toInt() != parent || rest[0] == "Z")
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        Child child{pid, {}};
        for (const QByteArray &argument : cmdline.readAll().split('\0'))
            if (!argument.isEmpty())
                child.arguments << QString::fromLocal8Bit(argument);
        children << child;
    }
    return children;
}

bool running(pid_t pid)
{
    // A zombie still answers kill(0); its state says it has ended.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

} // namespace

class TstRunScript : public QObject
{
    Q_OBJECT
private slots:
    void everySignalEndsAllThree_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("toTheGroup"); // as Ctrl+C or Ctrl+\ at a terminal
        QTest::newRow("HUP to the script") << int(SIGHUP) << false;
        QTest::newRow("INT to the script") << int(SIGINT) << false;
        QTest::newRow("QUIT to the script") << int(SIGQUIT) << false;
        QTest::newRow("PIPE to the script") << int(SIGPIPE) << false;
        QTest::newRow("TERM to the script") << int(SIGTERM) << false;
        QTest::newRow("INT to the group (Ctrl+C)") << int(SIGINT) << true;
        QTest::newRow("QUIT to the group (Ctrl+\\)") << int(SIGQUIT) << true;
    }
    void everySignalEndsAllThree()
    {
        QFETCH(int, signal);
        QFETCH(bool, toTheGroup);
        QTemporaryDir tmp;
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), tmp.path());
        environment.insert(QStringLiteral("LUMAPORT_RUN_BUILT"), QStringLiteral("1"));
        environment.insert(QStringLiteral("LUMAPORT_BUILD_DIR"),
                           QStringLiteral(LUMAPORT_BUILD_DIR));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("LUMAPORT_COM1"));
        script.setProcessEnvironment(environment);
        // A group of its own, as a shell at a terminal gives a command.
        script.setChildProcessModifier([] { ::setpgid(0, 0); });
        script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        script.setStandardOutputFile(QProcess::nullDevice());
        script.start(QStringLiteral("/bin/sh"), {QStringLiteral(LUMAPORT_RUN_SCRIPT)});
        QVERIFY(script.waitForStarted(kProgramTimeoutMs));
        const pid_t pid = pid_t(script.processId());
        // Whatever the test finds, nothing of the group outlives it.
        const auto group = qScopeGuard([pid] { ::kill(-pid, SIGKILL); });

        Child sim;
        Child window;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const Child &child : childrenOf(pid)) {
                    const QString program = QFileInfo(child.arguments.value(0)).fileName();
                    if (program == QLatin1String("lumaport-sim"))
                        sim = child;
                    else if (program == QLatin1String("lumaport"))
                        window = child;
                }
                return sim.pid > 0 && window.pid > 0;
            }(),
            kProgramTimeoutMs);
        // COM1 is the simulator's link, not the pseudo-terminal of the moment,
        // which another program may be given after an unplug.
        const QString com1 = window.arguments.value(window.arguments.indexOf("--com1") + 1);
        QVERIFY2(QFileInfo(com1).isSymLink(), qPrintable(com1));
        QVERIFY(QFileInfo(com1).symLinkTarget().startsWith(QLatin1String("/dev/pts/")));

        ::kill(toTheGroup ? -pid : pid, signal);
        QVERIFY(script.waitForFinished(kProgramTimeoutMs));
        QCOMPARE(script.exitStatus(), QProcess::NormalExit);
        QCOMPARE(script.exitCode(), 128 + signal);
        QTRY_VERIFY_WITH_TIMEOUT(!running(sim.pid) && !running(window.pid), kProgramTimeoutMs);
        QCOMPARE(QDir(tmp.path()).entryList({QStringLiteral("lumaport-run.*")}, QDir::AllEntries),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TstRunScript)
#include "tst_runscript.moc"
