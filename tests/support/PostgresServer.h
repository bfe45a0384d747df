// A throwaway PostgreSQL 15 cluster for the tests of a line's database: made
// in a temporary folder, listening on 127.0.0.1 on a free port with its unix
// socket in that folder, and gone when the object is (stopped and removed,
// whatever the test's outcome).
//
// Connections over TCP ask for a password (SCRAM-SHA-256); the superuser's is
// known to the test. SSL is off, so a client that requires it is refused.
// When the test runs as root the cluster runs as "nobody".
//
//     PostgresServer pg;
//     QVERIFY2(pg.start(), pg.log().constData());
//     QVERIFY(pg.createRole("station", "s3cret"));
//     const QString uri = pg.uri("station", "s3cret"); // for the program under test
//     QCOMPARE(pg.psql("SELECT count(*) FROM records").out, "1");
#pragma once

#include "support/ServerProcess.h"

#include <QString>
#include <QTemporaryDir>

namespace lumaport::test {

// What psql printed: rows one a line, fields separated by '|'.
struct SqlResult
{
    int code = -1; // psql's exit status; -1 when it did not end in time
    QString out;   // without the last line's end
    QString err;
};

class PostgresServer
{
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    // Makes the cluster (the first time) and starts it; true once it takes
    // connections. On false, log() says why.
    bool start();
    // A fast shutdown: open sessions are ended, what was committed is kept.
    bool stop();
    // The server dies without a shutdown (as pg_ctl's immediate mode does);
    // the next start recovers from its write-ahead log.
    bool crash();
    // stop() then start(), on the same port.
    bool restart();
    // Stops the server's main process where it is (SIGSTOP), or lets it go
    // on (SIGCONT): it takes no new connection while stopped.
    bool freeze(bool frozen);
    // Waits until the server takes connections (after start() it already does).
    bool waitReady(int timeoutMs = 30000);
    bool running() const { return m_process.running(); }

    quint16 port() const { return m_port; }
    QString socketDir() const { return m_dir.path(); }
    static QString superuser();
    static QString superuserPassword();
    // "postgresql://user:password@127.0.0.1:port/db", user and password
    // percent-encoded; the superuser's by default.
    QString uri(const QString &user = superuser(), const QString &password = superuserPassword(),
                const QString &database = QStringLiteral("postgres")) const;

    // Runs sql with Debian's psql over TCP as uri says (the superuser on
    // "postgres" by default), stopping at the first error.
    SqlResult psql(const QString &sql, const QString &connectTo = QString()) const;
    // A role that logs in with password; attributes are added as written
    // ("CREATEDB", "NOINHERIT", ...).
    bool createRole(const QString &name, const QString &password,
                    const QString &attributes = QString()) const;
    // A database, owned by owner when one is named.
    bool createDatabase(const QString &name, const QString &owner = QString()) const;

    // Everything the server wrote (and initdb's output, when it failed).
    QByteArray log() const;

private:
    bool makeCluster();
    QString dataDir() const;

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QByteArray m_setupLog;
    ServerProcess m_process;
};

} // namespace lumaport::test
