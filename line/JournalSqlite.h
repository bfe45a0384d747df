// The journal's way with SQLite: one prepared statement finalized on every
// path, the busy handler that looks again each millisecond, a statement run
// patiently past another process's lock, a pragma's answer, and a commit
// without its own sync. Only the journal's own code includes it.
#pragma once

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

namespace lumaport::line {

// SQLite's busy handler for a connection: it looks again each millisecond,
// for waitMs. (SQLite's own timeout looks again at ever longer pauses, up to
// a tenth of a second, and against a writer that commits again at once, and
// so holds the lock but for an instant between its commits, it rarely finds
// the lock free before it gives up.)
template <int waitMs> int lookAgainSoon(void *, int tries)
{
    if (tries >= waitMs)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

// SQLITE_BUSY or SQLITE_LOCKED, whatever its extended code.
inline bool busy(int rc)
{
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

// One prepared statement, finalized on every path.
class Statement
{
public:
    Statement(sqlite3 *db, const QString &sql)
    {
        const QByteArray text = sql.toUtf8();
        m_rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool prepared() const { return m_rc == SQLITE_OK; }
    void bind(int at, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_statement, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int at, std::int64_t value) { sqlite3_bind_int64(m_statement, at, value); }
    void bind(int at, const std::optional<int> &value)
    {
        if (value)
            sqlite3_bind_int(m_statement, at, *value);
        else
            sqlite3_bind_null(m_statement, at);
    }
    int step() { return sqlite3_step(m_statement); }
    sqlite3_stmt *raw() const { return m_statement; }

    QString text(int column) const
    {
        const auto *bytes = sqlite3_column_text(m_statement, column);
        return QString::fromUtf8(reinterpret_cast<const char *>(bytes),
                                 sqlite3_column_bytes(m_statement, column));
    }
    QByteArray bytes(int column) const
    {
        const auto *bytes = sqlite3_column_text(m_statement, column);
        return QByteArray(reinterpret_cast<const char *>(bytes),
                          sqlite3_column_bytes(m_statement, column));
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    std::optional<int> optionalInt(int column) const
    {
        if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
            return std::nullopt;
        return sqlite3_column_int(m_statement, column);
    }

private:
    sqlite3_stmt *m_statement = nullptr;
    int m_rc = SQLITE_ERROR;
};

// A mark's commit without its own sync: a mark lost to a power cut only
// sends some records again (their ids make that harmless), and the next
// record's commit, with its full sync, carries it to the disk anyway. A
// board then waits for one sync, its record's, not for the marks'.
class LightCommit
{
public:
    explicit LightCommit(sqlite3 *db) : m_db(db)
    {
        sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    }
    ~LightCommit() { sqlite3_exec(m_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr); }
    LightCommit(const LightCommit &) = delete;
    LightCommit &operator=(const LightCommit &) = delete;

private:
    sqlite3 *m_db;
};

// Runs sql (statements, no rows), waiting out another process that holds the
// file for as long as a writer waits: SQLite's busy handler does not serve
// every lock (the switch to the write-ahead log of a file another process is
// making is refused at once).
int execPatiently(sqlite3 *db, const char *sql, int waitMs);

// The number a pragma answers; -1 on failure.
std::int64_t pragmaValue(sqlite3 *db, const char *name);
// The text a pragma answers; empty on failure.
QString pragmaText(sqlite3 *db, const char *name);

} // namespace lumaport::line
