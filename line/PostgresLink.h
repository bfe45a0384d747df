// The station's link to the line's PostgreSQL, on libpq: connects, makes the
// schema when it is missing, inserts records in batches and reads them back.
//
// Every call waits on the network for its time limit at most, and stop(),
// from any thread, ends a wait at once: a database that is down or slow
// holds only the thread that forwards, and never a station's exit.
#pragma once

#include "line/BoardRecord.h"
#include "line/RecordQuery.h"
#include "line/WakeUp.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

typedef struct pg_conn PGconn;

namespace lumaport::line {

// The version of the records' schema this program writes, in
// lumaport.schema_version: 1, the records; 2, a record's operator and
// marginal flag, and its measurements as rows of their own
// (lumaport.measurements); 3, the indexes the report counts from. A link
// that writes upgrades a database of an earlier version in place when it
// connects; a later one it refuses, as a later release's.
inline constexpr int kDatabaseSchemaVersion = 3;

class PostgresLink
{
public:
    // address: a libpq connection URI or key=value string; empty takes
    // everything from the PG* variables. The password comes from the
    // address, PGPASSWORD, or ~/.pgpass (PGPASSFILE), as libpq finds it.
    // What the link is for: a link that writes (a station, results forward)
    // makes the schema or upgrades it; one that only reads (results, the
    // report) reads a database of version 1 as it stands.
    enum class Use
    {
        Writes,
        Reads,
    };
    explicit PostgresLink(QString address, Use use = Use::Writes);
    // What the next connect() makes of the schema, as the constructor's use.
    void setUse(Use use) { m_use = use; }
    // Another link to the same database, for the same use, not connected.
    std::unique_ptr<PostgresLink> sibling() const
    {
        return std::make_unique<PostgresLink>(m_address, m_use);
    }
    ~PostgresLink();
    PostgresLink(const PostgresLink &) = delete;
    PostgresLink &operator=(const PostgresLink &) = delete;

    // How the database answered.
    enum class Answer
    {
        Done,
        // Not reached, gone, or too slow: try again later.
        Down,
        // It answered no (a permission, a schema it does not take): the
        // records stay in the journal until someone mends it.
        Refused,
        // insert() alone: it refused what these records hold (a time out
        // of its range, a value a rule of the administrator's forbids),
        // not the connection nor the role: other records go.
        Rejected,
    };

    // Connects, when not connected, and makes the schema when it is
    // missing. error: why not, with any password masked.
    Answer connect(QString *error);
    // Inserts records (in the order given) in one transaction; a record
    // already there (sent before, its acknowledgement lost) is left as it
    // is. A NUL in a text goes as the symbol for it (U+2400), which the
    // database's text and JSON can hold, as a reply's text already does
    // (its replyHex keeps the bytes).
    Answer insert(const std::vector<BoardRecord> &records, QString *error);
    // The newest record of station the database holds up to seq (0: none),
    // in held.
    Answer heldUpTo(const QString &station, std::int64_t seq, std::int64_t *held, QString *error);
    // The records that fit query: a station's (query.station) in the order
    // it made them, its own sequence, whatever its clock said; several
    // stations' in the order they ended, each station's in its own order
    // where the times tie. each returns false to stop.
    Answer select(const RecordQuery &query, const std::function<bool(const BoardRecord &)> &each,
                  QString *error);
    // Runs one statement that returns rows, with text parameters; each row
    // as text values. For the report's aggregates.
    Answer query(const QString &sql, const std::vector<QString> &parameters,
                 const std::function<void(const std::vector<QString> &row)> &row, QString *error);

    bool connected() const;
    // Since when (ms on a steady clock) the link has waited on the
    // database for the answer it waits for now; 0 when it waits for none.
    // Thread-safe.
    std::int64_t waitingSinceMs() const { return m_waitingSince; }
    // Ends any wait, now and from then on. Thread-safe.
    void stop();

    // Why libpq cannot take address as it stands, with every password
    // masked; empty when it can. Reads it as libpq's own parser does
    // (PQconninfoParse: the scheme, the syntax, the names of the options),
    // and the values that libpq refuses only when it connects (sslmode=bogus,
    // a port that is not a number), the PG* variables' included. Needs no
    // network.
    static QString addressProblem(const QString &address);

    // Where the records go, as a person may be shown it: the password masked.
    QString shownAddress() const;

private:
    enum class Wait
    {
        Ready,
        TimedOut,
        Stopped,
        Failed
    };
    Wait waitFor(bool write, qint64 deadlineMs);
    Answer run(const QString &sql, const std::vector<QByteArray> &parameters,
               const std::function<void(const std::vector<QString> &)> &row, QString *error,
               bool singleRows = false);
    Answer ensureSchema(QString *error);
    void drop();
    QString failure(const QString &what) const;
    // Why a connection failed, in error, and whether the server refused it
    // (a login, a database that is not there) or is away.
    Answer connectFailure(QString *error) const;

    QString m_address;
    Use m_use = Use::Writes;
    qint64 m_statementMs = 30000;           // a statement's time limit: longer for an upgrade
    int m_version = kDatabaseSchemaVersion; // the database's, once connected
    PGconn *m_conn = nullptr;
    std::atomic<bool> m_stopped = false;
    std::atomic<std::int64_t> m_waitingSince = 0;
    QByteArray m_lastState; // the SQLSTATE of the last statement's error
    WakeUp m_wake;          // stop() makes every wait end, from then on
};

} // namespace lumaport::line
