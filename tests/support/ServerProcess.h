// A server that a test starts on loopback for itself: its process, its log,
// and what both throwaway servers need from the machine (a free port, and an
// unprivileged account to run as when the test runs as root, since neither
// PostgreSQL nor a careful broker should run as root).
//
// The server is never a daemon: it is the test's child, its output goes to a
// log file (so a test that is busy elsewhere never stalls it on a full pipe),
// and the kernel sends it deathSignal if the test process goes away without
// stopping it (a crash, ctest's timeout), so no server outlives its test.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace lumaport::test {

// A TCP port on 127.0.0.1 that nothing listened on a moment ago (the kernel's
// pick for port 0); 0 when none could be had.
quint16 freeLoopbackPort();

// The account a server runs as: the test's own, or "nobody" when the test
// runs as root.
struct ServerAccount
{
    bool switches = false; // true: the test is root and the server runs as uid/gid
    uid_t uid = 0;
    gid_t gid = 0;
};
ServerAccount serverAccount();

// Gives path and everything under it to the server's account (when the test
// runs as root; otherwise it already belongs to it). False when that failed.
bool handToServer(const QString &path);

// The environment for the servers' programs and clients: the test's, without
// PG*/MOSQUITTO settings that would point a client elsewhere, in the C locale
// so messages read the same everywhere.
QProcessEnvironment serverEnvironment();

// Runs program (as the server's account) to its end; its exit code, or -1 when
// it did not end normally in time. Its output, both channels, goes to *output.
int runAsServer(const QString &program, const QStringList &arguments, const QString &workingDir,
                QByteArray *output, int timeoutMs = 60000);

class ServerProcess
{
public:
    // deathSignal: what ends the server if the test process ends first.
    ServerProcess(const QString &logPath, int deathSignal);
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts program as the server's account in workingDir, its output appended
    // to the log. False when it could not be started.
    bool start(const QString &program, const QStringList &arguments, const QString &workingDir);
    // Waits until the log, since the last start, has a line containing text.
    // False when the server ended first or timeoutMs passed.
    bool waitForLog(const QByteArray &text, int timeoutMs);
    bool running() const;
    // The server's process id, 0 while none runs.
    qint64 processId() const { return m_process.processId(); }
    // Sends sig and waits for the server to end; false when it did not in
    // timeoutMs.
    bool signalAndWait(int sig, int timeoutMs);
    // Ends the server however it has to: sig, then SIGKILL after timeoutMs.
    void end(int sig, int timeoutMs);

    // Everything the server wrote, every start included.
    QByteArray log() const;

private:
    QByteArray logSinceStart() const;

    QString m_logPath;
    int m_deathSignal;
    qint64 m_logOffset = 0;
    QProcess m_process;
};

} // namespace lumaport::test
