/*
 * Runs a test's server and helper programs through setpriv, which gives up root when the test has
 * it and then becomes the program. The one-shot helper and the long-lived process build their
 * command line and environment the same way, so both run as the same account. For the long-lived
 * one, start() marks the end of the log, waitForLog() searches past that mark until the server is
 * ready, and end() or the destructor stops it.
 */
#include "ServerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumaport::test {

namespace {

const QString kSetpriv = QStringLiteral("/usr/bin/setpriv");

// setpriv runs the server as the account and asks the kernel for the signal
// after switching: a change of user clears a parent-death signal set before.
QStringList setprivArguments(int deathSignal)
{
    QStringList arguments;
    // sigabbrev_np gives the name without its prefix, so SIGTERM becomes "TERM". A deathSignal of
    // 0 leaves the option out.
    if (deathSignal != 0)
        arguments << QStringLiteral("--pdeathsig")
                  << QString::fromLatin1(::sigabbrev_np(deathSignal));
    const ServerAccount account = serverAccount();
    // Changing uid and gid alone would keep root's supplementary groups, so these are cleared too.
    if (account.switches)
        arguments << QStringLiteral("--reuid=%1").arg(account.uid)
                  << QStringLiteral("--regid=%1").arg(account.gid)
                  << QStringLiteral("--clear-groups");
    // Ends setpriv's own options; callers append the program and its arguments, whose dashes must
    // not be read by setpriv.
    return arguments << QStringLiteral("--");
}

} // namespace

quint16 freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose at bind; getsockname then reads the choice back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    // The socket is closed by now, so the number is not reserved: use it soon.
    return port;
}

ServerAccount serverAccount()
{
    ServerAccount account;
    if (::geteuid() != 0)
        return account;
    account.switches = true;
    // Fallback ids, kept when the system has no "nobody" entry.
    account.uid = 65534;
    account.gid = 65534;
    if (const passwd *entry = ::getpwnam("nobody")) {
        account.uid = entry->pw_uid;
        account.gid = entry->pw_gid;
    }
    return account;
}

bool handToServer(const QString &path)
{
    const ServerAccount account = serverAccount();
    if (!account.switches)
        return true;
    // chown follows a link given as path itself, while lchown below changes links inside the tree,
    // not their targets.
    bool ok = ::chown(QFile::encodeName(path).constData(), account.uid, account.gid) == 0;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // The call stands left of "&& ok", so one failure is remembered but the remaining entries are
    // still handed over.
    while (it.hasNext())
        ok =
            ::lchown(QFile::encodeName(it.next()).constData(), account.uid, account.gid) == 0 && ok;
    return ok;
}

QProcessEnvironment serverEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // keys() returns a separate list, so removing entries inside the loop is fine.
    for (const QString &name : environment.keys())
        if (name.startsWith(QLatin1String("PG")) || name.startsWith(QLatin1String("MOSQUITTO")) ||
            name.startsWith(QLatin1String("LC_")))
            environment.remove(name);
    // Must follow the loop, which would remove LC_ALL again.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    return environment;
}

int runAsServer(const QString &program, const QStringList &arguments, const QString &workingDir,
                QByteArray *output, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(serverEnvironment());
    process.setWorkingDirectory(workingDir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(kSetpriv, setprivArguments(SIGKILL) << program << arguments);
    const bool ended = process.waitForFinished(timeoutMs);
    // Read before the timeout check, so a program that hung still leaves its partial output.
    if (output)
        *output = process.readAll();
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

ServerProcess::ServerProcess(const QString &logPath, int deathSignal)
    : m_logPath(logPath), m_deathSignal(deathSignal)
{
}

ServerProcess::~ServerProcess()
{
    end(m_deathSignal, 10000);
}

bool ServerProcess::start(const QString &program, const QStringList &arguments,
                          const QString &workingDir)
{
    if (running())
        return false;
    // Taken before the start because the log is appended to: with 500 bytes from earlier runs, the
    // search begins at byte 500. A missing file counts as 0.
    m_logOffset = QFileInfo(m_logPath).size();
    m_process.setProcessEnvironment(serverEnvironment());
    m_process.setWorkingDirectory(workingDir);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setStandardOutputFile(m_logPath, QIODevice::Append);
    m_process.start(kSetpriv, setprivArguments(m_deathSignal) << program << arguments);
    // True means only that the process was launched; readiness is for waitForLog() to find.
    return m_process.waitForStarted(10000);
}

bool ServerProcess::waitForLog(const QByteArray &text, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The log comes before the state check, so text from a server that has already ended still
        // counts, and a timeout of 0 looks once. The wait below also runs the event loop, through
        // which QProcess notices the server's end.
        if (logSinceStart().contains(text))
            return true;
        if (!running() || deadline.hasExpired())
            return false;
        // The server tells only through its log file; look again shortly.
        QTest::qWait(20);
    }
}

bool ServerProcess::running() const
{
    // A process still starting counts as running.
    return m_process.state() != QProcess::NotRunning;
}

bool ServerProcess::signalAndWait(int sig, int timeoutMs)
{
    // processId() is 0 when nothing runs, and kill(0, ...) would reach the
    // whole process group.
    if (!running() || m_process.processId() <= 0)
        return true;
    ::kill(static_cast<pid_t>(m_process.processId()), sig);
    return m_process.waitForFinished(timeoutMs);
}

void ServerProcess::end(int sig, int timeoutMs)
{
    // With nothing running, signalAndWait() returns true and no kill follows.
    if (!signalAndWait(sig, timeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QByteArray ServerProcess::log() const
{
    QFile file(m_logPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray ServerProcess::logSinceStart() const
{
    return log().mid(m_logOffset);
}

} // namespace lumaport::test
