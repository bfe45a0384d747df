#include "Journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

namespace lumaport::line {

namespace {

// How long a writer waits for another process that holds the journal.
constexpr int kBusyWaitMs = 5000;
constexpr int kSchemaVersion = 1;

const char *const kSchema = R"(
CREATE TABLE IF NOT EXISTS records (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    station TEXT NOT NULL,
    fixture TEXT NOT NULL,
    board_id TEXT NOT NULL,
    sequence_name TEXT NOT NULL,
    sequence_sha256 TEXT NOT NULL,
    version TEXT NOT NULL,
    started_ms INTEGER NOT NULL,
    ended_ms INTEGER NOT NULL,
    result TEXT NOT NULL,
    exit_status INTEGER NOT NULL,
    failed_line INTEGER,
    failed_step TEXT NOT NULL,
    reason TEXT NOT NULL,
    blocks_sent INTEGER,
    steps TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS records_ended ON records (ended_ms);
CREATE TABLE IF NOT EXISTS forwarded (
    target TEXT PRIMARY KEY,
    up_to INTEGER NOT NULL
);
)";

const char *const kColumns =
    "seq, id, station, fixture, board_id, sequence_name, sequence_sha256, version, "
    "started_ms, ended_ms, result, exit_status, failed_line, failed_step, reason, "
    "blocks_sent, steps";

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

BoardRecord recordFrom(const Statement &row)
{
    BoardRecord record;
    record.seq = row.integer(0);
    record.id = row.text(1);
    record.station = row.text(2);
    record.fixture = row.text(3);
    record.boardId = row.text(4);
    record.sequenceName = row.text(5);
    record.sequenceSha256 = row.text(6);
    record.version = row.text(7);
    record.startedMs = row.integer(8);
    record.endedMs = row.integer(9);
    record.result = row.text(10);
    record.exitStatus = int(row.integer(11));
    record.failedLine = row.optionalInt(12);
    record.failedStep = row.text(13);
    record.reason = row.text(14);
    record.blocksSent = row.optionalInt(15);
    record.setStepsJson(row.bytes(16));
    return record;
}

// The only target records are forwarded to: the line's database.
const QString kDatabaseTarget = QStringLiteral("database");

} // namespace

std::unique_ptr<Journal> Journal::open(const QString &path, QString *error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make the folder %1").arg(folder);
        return nullptr;
    }
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(
        QFile::encodeName(path).constData(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    std::unique_ptr<Journal> journal(new Journal(db, path));
    if (rc != SQLITE_OK) {
        *error = db ? journal->lastError() : QStringLiteral("out of memory");
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyWaitMs);
    // Write-ahead log with a full sync: a commit is on the disk when it
    // returns, and a reader (results) never holds up the station's writes.
    const char *const pragmas = "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;";
    if (sqlite3_exec(db, pragmas, nullptr, nullptr, nullptr) != SQLITE_OK) {
        *error = journal->lastError();
        return nullptr;
    }
    Statement version(db, QStringLiteral("PRAGMA user_version"));
    if (!version.prepared() || version.step() != SQLITE_ROW) {
        *error = journal->lastError();
        return nullptr;
    }
    const std::int64_t found = version.integer(0);
    if (found > kSchemaVersion) {
        *error = QStringLiteral("the journal is of a later version (%1) than this program's (%2)")
                     .arg(found)
                     .arg(kSchemaVersion);
        return nullptr;
    }
    if (found < kSchemaVersion) {
        const QString make = QStringLiteral("BEGIN IMMEDIATE; %1 PRAGMA user_version=%2; COMMIT;")
                                 .arg(QString::fromLatin1(kSchema))
                                 .arg(kSchemaVersion);
        if (sqlite3_exec(db, make.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            *error = journal->lastError();
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return nullptr;
        }
    }
    return journal;
}

Journal::~Journal()
{
    sqlite3_close_v2(m_db);
}

QString Journal::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/lumaport/journal.sqlite");
}

QString Journal::lastError() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

QString Journal::add(BoardRecord &record)
{
    Statement insert(m_db, QStringLiteral("INSERT INTO records (id, station, fixture, board_id, "
                                          "sequence_name, sequence_sha256, version, started_ms, "
                                          "ended_ms, result, exit_status, failed_line, "
                                          "failed_step, reason, blocks_sent, steps) VALUES "
                                          "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    if (!insert.prepared())
        return lastError();
    insert.bind(1, record.id);
    insert.bind(2, record.station);
    insert.bind(3, record.fixture);
    insert.bind(4, record.boardId);
    insert.bind(5, record.sequenceName);
    insert.bind(6, record.sequenceSha256);
    insert.bind(7, record.version);
    insert.bind(8, record.startedMs);
    insert.bind(9, record.endedMs);
    insert.bind(10, record.result);
    insert.bind(11, std::int64_t(record.exitStatus));
    insert.bind(12, record.failedLine);
    insert.bind(13, record.failedStep);
    insert.bind(14, record.reason);
    insert.bind(15, record.blocksSent);
    insert.bind(16, QString::fromUtf8(record.stepsJson()));
    if (insert.step() != SQLITE_DONE)
        return lastError();
    record.seq = sqlite3_last_insert_rowid(m_db);
    return {};
}

std::vector<BoardRecord> Journal::waiting(int limit, QString *error)
{
    std::vector<BoardRecord> records;
    Statement select(m_db, QStringLiteral("SELECT %1 FROM records WHERE seq > "
                                          "(SELECT coalesce(max(up_to), 0) FROM forwarded "
                                          "WHERE target = ?) ORDER BY seq LIMIT ?")
                               .arg(QString::fromLatin1(kColumns)));
    if (!select.prepared()) {
        *error = lastError();
        return records;
    }
    select.bind(1, kDatabaseTarget);
    select.bind(2, std::int64_t(limit));
    int rc;
    while ((rc = select.step()) == SQLITE_ROW)
        records.push_back(recordFrom(select));
    if (rc != SQLITE_DONE)
        *error = lastError();
    return records;
}

std::int64_t Journal::waitingCount(QString *error)
{
    Statement count(m_db, QStringLiteral("SELECT count(*) FROM records WHERE seq > "
                                         "(SELECT coalesce(max(up_to), 0) FROM forwarded "
                                         "WHERE target = ?)"));
    if (count.prepared()) {
        count.bind(1, kDatabaseTarget);
        if (count.step() == SQLITE_ROW)
            return count.integer(0);
    }
    if (error)
        *error = lastError();
    return 0;
}

QString Journal::forwardedUpTo(std::int64_t seq)
{
    // Another process may have forwarded further meanwhile: the mark only
    // moves on.
    Statement mark(m_db, QStringLiteral("INSERT INTO forwarded (target, up_to) VALUES (?, ?) "
                                        "ON CONFLICT (target) DO UPDATE SET up_to = "
                                        "max(up_to, excluded.up_to)"));
    if (!mark.prepared())
        return lastError();
    mark.bind(1, kDatabaseTarget);
    mark.bind(2, seq);
    if (mark.step() != SQLITE_DONE)
        return lastError();
    return {};
}

QString Journal::select(const RecordQuery &query,
                        const std::function<bool(const BoardRecord &)> &each)
{
    QString where = QStringLiteral("1");
    const auto fits = [&where](const QString &condition) { where += " AND " + condition; };
    if (!query.station.isEmpty())
        fits(QStringLiteral("station = :station"));
    if (!query.fixture.isEmpty())
        fits(QStringLiteral("fixture = :fixture"));
    if (!query.boardId.isEmpty())
        fits(QStringLiteral("board_id = :board"));
    if (query.result)
        fits(QStringLiteral("result = :result"));
    if (query.sinceMs)
        fits(QStringLiteral("ended_ms >= :since"));
    if (query.untilMs)
        fits(QStringLiteral("ended_ms < :until"));
    QString sql = QStringLiteral("SELECT %1 FROM records WHERE %2 ORDER BY seq")
                      .arg(QString::fromLatin1(kColumns), where);
    if (query.last > 0)
        sql = QStringLiteral("SELECT * FROM (SELECT %1 FROM records WHERE %2 ORDER BY seq DESC "
                             "LIMIT :last) ORDER BY seq")
                  .arg(QString::fromLatin1(kColumns), where);
    Statement select(m_db, sql);
    if (!select.prepared())
        return lastError();
    const auto bindNamed = [&](const char *name, auto value) {
        // Statement binds by position; a named parameter's position is
        // SQLite's to tell.
        const int at = sqlite3_bind_parameter_index(select.raw(), name);
        if (at > 0)
            select.bind(at, value);
    };
    bindNamed(":station", query.station);
    bindNamed(":fixture", query.fixture);
    bindNamed(":board", query.boardId);
    if (query.result)
        bindNamed(":result", resultText(*query.result));
    if (query.sinceMs)
        bindNamed(":since", *query.sinceMs);
    if (query.untilMs)
        bindNamed(":until", *query.untilMs);
    bindNamed(":last", std::int64_t(query.last));
    int rc;
    while ((rc = select.step()) == SQLITE_ROW)
        if (!each(recordFrom(select)))
            return {};
    return rc == SQLITE_DONE ? QString() : lastError();
}

} // namespace lumaport::line
