/*
 * Runs a PostgreSQL 15 cluster in a temporary folder as a child process, which a test can stop,
 * crash, freeze and start again. The first start() has makeCluster() choose a port, run initdb and
 * write the access rules and settings; later starts find the data directory and use it as it is.
 * SQL goes through a separate psql process, and createRole() and createDatabase() are built on
 * that. start() is true only once the server's log says it accepts connections.
 */
#include "PostgresServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include <csignal>

namespace lumaport::test {

namespace {

const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");

// Doubles the quotes inside, so a"b becomes "a""b". Quoting also keeps capitals, which PostgreSQL
// would otherwise fold to lower case.
QString identifier(const QString &name)
{
    QString quoted = name;
    return u'"' + quoted.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The same for string constants: it's becomes 'it''s'.
QString literal(const QString &text)
{
    QString quoted = text;
    return u'\'' + quoted.replace(u'\'', QStringLiteral("''")) + u'\'';
}

bool writeText(const QString &path, const QByteArray &text, QIODevice::OpenMode mode)
{
    QFile file(path);
    return file.open(mode) && file.write(text) == text.size();
}

} // namespace

PostgresServer::PostgresServer()
    : m_dir(QDir(QDir::tempPath()).filePath(QStringLiteral("lumaport-pg-XXXXXX"))),
      // Should the test process die, the server goes at once, its sessions
      // with it.
      m_process(QDir(m_dir.path()).filePath(QStringLiteral("server.log")), SIGQUIT)
{
}

PostgresServer::~PostgresServer()
{
    stop();
}

QString PostgresServer::superuser()
{
    return QStringLiteral("lumaport");
}

QString PostgresServer::superuserPassword()
{
    return QStringLiteral("superuser-on-loopback");
}

// A folder of its own below m_dir, since initdb wants an empty or new directory and m_dir already
// holds the password file.
QString PostgresServer::dataDir() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("data"));
}

bool PostgresServer::makeCluster()
{
    if (!m_dir.isValid()) {
        m_setupLog = "no temporary folder\n";
        return false;
    }
    // Chosen once and written into the settings, so a URI handed out earlier still fits after a
    // restart.
    m_port = freeLoopbackPort();
    const QString passwordFile = QDir(m_dir.path()).filePath(QStringLiteral("superuser-password"));
    if (m_port == 0 ||
        !writeText(passwordFile, superuserPassword().toUtf8() + '\n', QIODevice::WriteOnly) ||
        !handToServer(m_dir.path())) {
        m_setupLog = "no free port, or the temporary folder could not be given to the server\n";
        return false;
    }
    // A tiny cluster that is not synced to disk: it lives as long as the test.
    const int code = runAsServer(
        kBin + QStringLiteral("initdb"),
        {QStringLiteral("--pgdata=") + dataDir(), QStringLiteral("--username=") + superuser(),
         QStringLiteral("--pwfile=") + passwordFile, QStringLiteral("--auth=trust"),
         QStringLiteral("--encoding=UTF8"), QStringLiteral("--locale=C"),
         QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")},
        m_dir.path(), &m_setupLog);
    // initdb has read the password by now, so the file goes whether or not it succeeded.
    QFile::remove(passwordFile);
    if (code != 0)
        return false;
    // Local connections (the socket sits in the test's folder) are trusted;
    // over TCP, every role gives its password.
    const QByteArray hba = "local all all trust\n"
                           "host all all 127.0.0.1/32 scram-sha-256\n";
    const QByteArray settings = "\n# The test's cluster\n"
                                "listen_addresses = '127.0.0.1'\n"
                                "port = " +
                                QByteArray::number(m_port) +
                                "\n"
                                "unix_socket_directories = '" +
                                QFile::encodeName(m_dir.path()) +
                                "'\n"
                                "ssl = off\n"
                                "password_encryption = 'scram-sha-256'\n"
                                // A crash of the server, not of the machine, is what the tests
                                // play: the write-ahead log reaches the kernel at every commit,
                                // which is enough to recover from it.
                                "fsync = off\n"
                                "full_page_writes = off\n"
                                "shared_buffers = 16MB\n"
                                "max_connections = 40\n";
    // The access rules replace initdb's, because the first matching line decides. The settings are
    // appended, because PostgreSQL takes the last value given for a parameter. Both files exist
    // already, so writing to them keeps their owner.
    return writeText(QDir(dataDir()).filePath(QStringLiteral("pg_hba.conf")), hba,
                     QIODevice::WriteOnly | QIODevice::Truncate) &&
           writeText(QDir(dataDir()).filePath(QStringLiteral("postgresql.conf")), settings,
                     QIODevice::WriteOnly | QIODevice::Append);
}

bool PostgresServer::start()
{
    // A running server may still be starting up or recovering, so this waits too.
    if (running())
        return waitReady();
    // After crash() the directory is still there, so the same cluster starts again and replays its
    // write-ahead log.
    if (!QFile::exists(dataDir()) && !makeCluster())
        return false;
    return m_process.start(kBin + QStringLiteral("postgres"), {QStringLiteral("-D"), dataDir()},
                           m_dir.path()) &&
           waitReady();
}

bool PostgresServer::waitReady(int timeoutMs)
{
    return m_process.waitForLog("database system is ready to accept connections", timeoutMs);
}

bool PostgresServer::stop()
{
    // SIGINT is PostgreSQL's fast shutdown: it ends open sessions and rolls back their
    // transactions, where SIGTERM would wait for the clients to leave.
    return m_process.signalAndWait(SIGINT, 30000);
}

bool PostgresServer::crash()
{
    // SIGQUIT ends the server without a final checkpoint, which leaves recovery to the next start.
    return m_process.signalAndWait(SIGQUIT, 30000);
}

bool PostgresServer::restart()
{
    return stop() && start();
}

QString PostgresServer::uri(const QString &user, const QString &password,
                            const QString &database) const
{
    // Encoding keeps characters such as @ or / from splitting the URI: "a@b" becomes "a%40b".
    // arg() with all the values at once fills the markers in one pass, so that %40 is not taken
    // for a marker.
    return QStringLiteral("postgresql://%1:%2@127.0.0.1:%3/%4")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(user)),
             QString::fromLatin1(QUrl::toPercentEncoding(password)), QString::number(m_port),
             QString::fromLatin1(QUrl::toPercentEncoding(database)));
}

bool PostgresServer::freeze(bool frozen)
{
    const qint64 pid = m_process.processId();
    // kill() with pid 0 would signal the test's own process group, hence the check. Only the main
    // process stops: sessions have processes of their own and go on, while new connections get no
    // answer. A stopped process acts on SIGINT or SIGQUIT only after SIGCONT, so unfreeze before
    // stop() or crash().
    return pid > 0 && ::kill(pid_t(pid), frozen ? SIGSTOP : SIGCONT) == 0;
}

SqlResult PostgresServer::psql(const QString &sql, const QString &connectTo) const
{
    QProcess process;
    process.setProcessEnvironment(serverEnvironment());
    process.start(kBin + QStringLiteral("psql"),
                  {QStringLiteral("--no-psqlrc"), QStringLiteral("--quiet"),
                   QStringLiteral("--no-align"), QStringLiteral("--tuples-only"),
                   QStringLiteral("--set=ON_ERROR_STOP=1"), QStringLiteral("--dbname"),
                   connectTo.isEmpty() ? uri() : connectTo, QStringLiteral("--command"), sql});
    // Ends psql's input, so nothing in it can wait for typing.
    process.closeWriteChannel();
    SqlResult result;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    // The exit code has no meaning after a crash, so that case gets -1.
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    // Drops only the final line end: "1\n2\n" becomes "1\n2", and empty output stays empty.
    if (result.out.endsWith(u'\n'))
        result.out.chop(1);
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

bool PostgresServer::createRole(const QString &name, const QString &password,
                                const QString &attributes) const
{
    // The attributes go in unquoted, as SQL keywords such as CREATEDB.
    return psql(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2 %3")
                    .arg(identifier(name), literal(password), attributes))
               .code == 0;
}

bool PostgresServer::createDatabase(const QString &name, const QString &owner) const
{
    QString sql = QStringLiteral("CREATE DATABASE ") + identifier(name);
    if (!owner.isEmpty())
        sql += QStringLiteral(" OWNER ") + identifier(owner);
    // Sent as a single statement, since CREATE DATABASE cannot run inside a transaction block. An
    // owner has to exist as a role first.
    return psql(sql).code == 0;
}

QByteArray PostgresServer::log() const
{
    return m_setupLog + m_process.log();
}

} // namespace lumaport::test
