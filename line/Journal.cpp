#include "Journal.h"

#include "JournalSchema.h"
#include "JournalSqlite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace lumaport::line {

namespace {

// How long a writer waits for another process that holds the journal.
constexpr int kBusyWaitMs = 5000;
// How long one step of making the journal waits for another process before
// open looks again at what the file is.
constexpr int kMakingStepWaitMs = 100;
// 1: one forwarding mark for the database; 2: a mark per target, when each
// was last seen, and the records of a station by its sequence; 3: a
// record's operator and marginal flag (its measurements and attempts are in
// its steps' JSON, as the database and the broker take them); 4, the
// indexes the report counts from, and the measurements as rows of their own
// beside the JSON.
constexpr int kSchemaVersion = 4;

// The mark the journals of version 1 kept, for whichever database.
const QString kUnnamedDatabase = QStringLiteral("database");

const char *const kColumns =
    "seq, id, station, fixture, board_id, sequence_name, sequence_sha256, version, "
    "started_ms, ended_ms, result, exit_status, failed_line, failed_step, reason, "
    "blocks_sent, steps, operator, marginal";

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
    record.operatorName = row.text(17);
    record.marginal = row.integer(18) != 0;
    return record;
}

// The schema's version as the file says; -1 on failure.
std::int64_t userVersion(sqlite3 *db)
{
    Statement version(db, QStringLiteral("PRAGMA user_version"));
    if (!version.prepared() || version.step() != SQLITE_ROW)
        return -1;
    return version.integer(0);
}

QString laterVersion(std::int64_t found)
{
    return QStringLiteral("the journal is of a later version (%1) than this program's (%2)")
        .arg(found)
        .arg(kSchemaVersion);
}

// The condition that a record holds a measurement that fits query: its
// steps' measurements are read from their JSON where they are (a scan of
// the records the other filters leave; the journal holds a month at most).
QString measuredCondition(const RecordQuery &query)
{
    QString fits = QStringLiteral("1");
    if (!query.measurement.isEmpty())
        fits += QStringLiteral(" AND json_extract(m.value, '$.name') = :measurement");
    switch (query.measurementOutcome) {
    case RecordQuery::Outcome::Any:
        break;
    case RecordQuery::Outcome::Pass:
        fits += QStringLiteral(" AND json_extract(m.value, '$.outcome') = 'pass'");
        break;
    case RecordQuery::Outcome::Fail:
        fits += QStringLiteral(" AND json_extract(m.value, '$.outcome') = 'fail'");
        break;
    case RecordQuery::Outcome::Marginal:
        fits += QStringLiteral(" AND json_extract(m.value, '$.outcome') = 'pass' AND "
                               "json_extract(m.value, '$.marginal') = 1");
        break;
    }
    return QStringLiteral("EXISTS (SELECT 1 FROM json_each(records.steps) AS s, "
                          "json_each(s.value, '$.measurements') AS m WHERE %1)")
        .arg(fits);
}

std::int64_t wallClockMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The write-ahead log, so that a reader (results) never holds up the
// station's writes. A new file first gives the space of the records let go
// back to the file system (an older one once it is vacuumed): the setting
// writes, so it is left out on a file that holds something already.
int takeTheLog(sqlite3 *db)
{
    const std::int64_t pages = pragmaValue(db, "page_count");
    if (pages < 0)
        return sqlite3_extended_errcode(db);
    if (pages == 0) {
        const int rc =
            sqlite3_exec(db, "PRAGMA auto_vacuum=INCREMENTAL", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }
    return sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
}

// Makes the tables, or upgrades them, to this program's version, in one
// transaction; the version is read again under the lock, as another process
// may have made them first.
int makeSchema(sqlite3 *db, QString *reason, const std::function<void(std::int64_t)> &upgrading)
{
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        *reason = QString::fromUtf8(sqlite3_errmsg(db));
        return rc;
    }
    const std::int64_t found = userVersion(db);
    QString steps;
    if (found < 1)
        steps += QString::fromLatin1(kRecordsSchema);
    if (found < 2)
        steps += QString::fromLatin1(kMarksSchema) +
                 QStringLiteral("UPDATE forwarded SET seen_ms = %1;").arg(wallClockMs());
    if (found < 3)
        steps += QString::fromLatin1(kOperatorSchema);
    if (found < 4)
        steps += QString::fromLatin1(kReportSchema) +
                 QString::fromLatin1(kMeasurementsSchema)
                     .replace(QStringLiteral("{measured}"), QLatin1String(kMeasurementRow));
    steps += QStringLiteral("PRAGMA user_version=%1;").arg(kSchemaVersion);
    if (found < 0)
        rc = std::max(sqlite3_extended_errcode(db), int(SQLITE_ERROR));
    else if (found < kSchemaVersion) {
        if (found > 0 && upgrading)
            upgrading(found);
        rc = sqlite3_exec(db, steps.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // The reason taken before the rollback answers for itself.
        *reason = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return rc;
}

} // namespace

std::unique_ptr<Journal> Journal::open(const QString &path, QString *error,
                                       const std::function<void(std::int64_t)> &upgrading)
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
    // Made, switched to the log or upgraded by one process at a time; a
    // journal that is already what this program keeps is only read, so that
    // an open never waits for the write lock of a station that writes (a
    // writer that commits again at once holds it nearly all the time, and
    // SQLite's busy handler, polling, does not get its turn). Each step that
    // writes waits briefly, then what the file is is read again: another
    // process may have made it meanwhile.
    sqlite3_busy_handler(db, lookAgainSoon<kMakingStepWaitMs>, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyWaitMs);
    bool switched = false;
    QString reason;
    for (;;) {
        const QString mode = pragmaText(db, "journal_mode");
        const std::int64_t found = mode.isEmpty() ? -1 : userVersion(db);
        int step =
            found < 0 ? std::max(sqlite3_extended_errcode(db), int(SQLITE_ERROR)) : SQLITE_OK;
        reason.clear();
        if (found > kSchemaVersion) {
            *error = laterVersion(found);
            return nullptr;
        }
        if (step == SQLITE_OK && mode == QLatin1String("wal") && found == kSchemaVersion)
            break;
        if (step == SQLITE_OK && mode != QLatin1String("wal")) {
            if (switched) {
                *error = QStringLiteral("the journal's folder cannot keep a write-ahead log");
                return nullptr;
            }
            step = takeTheLog(db);
            switched = step == SQLITE_OK;
        } else if (step == SQLITE_OK) {
            step = makeSchema(db, &reason, upgrading);
        }
        if (step == SQLITE_OK)
            continue;
        if (!busy(step) || std::chrono::steady_clock::now() >= deadline) {
            *error = reason.isEmpty() ? journal->lastError() : reason;
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A commit is on the disk when it returns.
    sqlite3_busy_handler(db, lookAgainSoon<kBusyWaitMs>, nullptr);
    if (sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK) {
        *error = journal->lastError();
        return nullptr;
    }
    return journal;
}

Journal::~Journal()
{
    // The v2 close also accepts a null handle, and puts off the real closing while a statement
    // made through handle() is still unfinalized.
    sqlite3_close_v2(m_db);
}

QString Journal::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/lumaport/journal.sqlite");
}

// The text belongs to the connection's latest call, so it has to be read before anything else runs
// on it.
QString Journal::lastError() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

QString Journal::databaseTarget(const QString &shownAddress)
{
    return QStringLiteral("database ") + shownAddress;
}

QString Journal::brokerTarget(const QString &shownAddress)
{
    return QStringLiteral("broker ") + shownAddress;
}

QString Journal::add(BoardRecord &record)
{
    Statement insert(m_db, QStringLiteral("INSERT INTO records (id, station, fixture, board_id, "
                                          "sequence_name, sequence_sha256, version, started_ms, "
                                          "ended_ms, result, exit_status, failed_line, "
                                          "failed_step, reason, blocks_sent, steps, operator, "
                                          "marginal) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                          "?, ?, ?, ?, ?, ?)"));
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
    insert.bind(17, record.operatorName);
    insert.bind(18, std::int64_t(record.marginal ? 1 : 0));
    if (insert.step() != SQLITE_DONE)
        return lastError();
    record.seq = sqlite3_last_insert_rowid(m_db);
    return {};
}

QString Journal::know(const QString &target, std::int64_t nowMs)
{
    const LightCommit light(m_db);
    Statement known(m_db, QStringLiteral("INSERT INTO forwarded (target, up_to, seen_ms) VALUES "
                                         "(?, 0, ?) ON CONFLICT (target) DO NOTHING"));
    if (!known.prepared())
        return lastError();
    known.bind(1, target);
    known.bind(2, nowMs);
    return known.step() == SQLITE_DONE ? QString() : lastError();
}

QString Journal::claimUnnamedMark(const QString &target)
{
    if (!unnamedMarkThere())
        return {};
    const LightCommit light(m_db);
    // Taken over only by a target that has taken nothing yet.
    Statement claim(m_db, QStringLiteral("UPDATE forwarded SET target = :target WHERE target = "
                                         ":unnamed AND NOT EXISTS (SELECT 1 FROM forwarded "
                                         "WHERE target = :target AND up_to > 0)"));
    Statement drop(m_db, QStringLiteral("DELETE FROM forwarded WHERE target = ? AND up_to = 0 AND "
                                        "EXISTS (SELECT 1 FROM forwarded WHERE target = ?)"));
    if (!claim.prepared() || !drop.prepared())
        return lastError();
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return lastError();
    drop.bind(1, target);
    drop.bind(2, kUnnamedDatabase);
    claim.bind(sqlite3_bind_parameter_index(claim.raw(), ":target"), target);
    claim.bind(sqlite3_bind_parameter_index(claim.raw(), ":unnamed"), kUnnamedDatabase);
    if (drop.step() != SQLITE_DONE || claim.step() != SQLITE_DONE ||
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const QString error = lastError();
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return error;
    }
    return {};
}

std::vector<BoardRecord> Journal::waiting(const QString &target, int limit, QString *error,
                                          const QString &station)
{
    std::vector<BoardRecord> records;
    Statement select(m_db, QStringLiteral("SELECT %1 FROM records WHERE seq > "
                                          "(SELECT coalesce(max(up_to), 0) FROM forwarded "
                                          "WHERE target = ?) AND (? = '' OR station = ?) "
                                          "ORDER BY seq LIMIT ?")
                               .arg(QString::fromLatin1(kColumns)));
    if (!select.prepared()) {
        *error = lastError();
        return records;
    }
    select.bind(1, target);
    select.bind(2, station);
    select.bind(3, station);
    select.bind(4, std::int64_t(limit));
    int rc;
    while ((rc = select.step()) == SQLITE_ROW)
        records.push_back(recordFrom(select));
    if (rc != SQLITE_DONE)
        *error = lastError();
    return records;
}

std::int64_t Journal::waitingCount(const QString &target, QString *error, const QString &station)
{
    Statement count(m_db, QStringLiteral("SELECT count(*) FROM records WHERE seq > "
                                         "(SELECT coalesce(max(up_to), 0) FROM forwarded "
                                         "WHERE target = ?) AND (? = '' OR station = ?)"));
    if (count.prepared()) {
        count.bind(1, target);
        count.bind(2, station);
        count.bind(3, station);
        if (count.step() == SQLITE_ROW)
            return count.integer(0);
    }
    if (error)
        *error = lastError();
    return -1;
}

std::int64_t Journal::markOf(const QString &target, QString *error)
{
    Statement mark(m_db, QStringLiteral("SELECT coalesce(max(up_to), 0) FROM forwarded WHERE "
                                        "target = ?"));
    if (mark.prepared()) {
        mark.bind(1, target);
        if (mark.step() == SQLITE_ROW)
            return mark.integer(0);
    }
    if (error)
        *error = lastError();
    return -1;
}

QString Journal::markUpTo(const QString &target, std::int64_t seq, std::int64_t nowMs)
{
    const LightCommit light(m_db);
    Statement mark(m_db, QStringLiteral("INSERT INTO forwarded (target, up_to, seen_ms) VALUES "
                                        "(?, ?, ?) ON CONFLICT (target) DO UPDATE SET up_to = "
                                        "max(up_to, excluded.up_to), seen_ms = excluded.seen_ms"));
    if (!mark.prepared())
        return lastError();
    mark.bind(1, target);
    mark.bind(2, seq);
    mark.bind(3, nowMs);
    return mark.step() == SQLITE_DONE ? QString() : lastError();
}

QString Journal::rewindTo(const QString &target, std::int64_t seq)
{
    const LightCommit light(m_db);
    Statement mark(m_db, QStringLiteral("UPDATE forwarded SET up_to = ? WHERE target = ? AND "
                                        "up_to > ?"));
    if (!mark.prepared())
        return lastError();
    mark.bind(1, seq);
    mark.bind(2, target);
    mark.bind(3, seq);
    return mark.step() == SQLITE_DONE ? QString() : lastError();
}

std::vector<std::pair<QString, std::int64_t>> Journal::newestUpTo(std::int64_t seq, QString *error)
{
    std::vector<std::pair<QString, std::int64_t>> newest;
    // From one station's name to the next on the index, and the newest
    // record of each: as many lookups as stations, however many records.
    Statement select(
        m_db, QStringLiteral("WITH RECURSIVE names(station) AS (SELECT min(station) FROM records "
                             "UNION ALL SELECT (SELECT min(station) FROM records WHERE station > "
                             "names.station) FROM names WHERE names.station IS NOT NULL) "
                             "SELECT station, (SELECT max(seq) FROM records WHERE records.station "
                             "= names.station AND seq <= ?) AS newest FROM names WHERE station IS "
                             "NOT NULL AND newest IS NOT NULL"));
    if (!select.prepared()) {
        *error = lastError();
        return newest;
    }
    select.bind(1, seq);
    int rc;
    while ((rc = select.step()) == SQLITE_ROW)
        newest.emplace_back(select.text(0), select.integer(1));
    if (rc != SQLITE_DONE)
        *error = lastError();
    return newest;
}

bool Journal::unnamedMarkThere()
{
    Statement there(m_db, QStringLiteral("SELECT 1 FROM forwarded WHERE target = ?"));
    if (!there.prepared())
        return true;
    there.bind(1, kUnnamedDatabase);
    return there.step() != SQLITE_DONE;
}

std::int64_t Journal::sizeBytes()
{
    return pragmaValue(m_db, "page_count") * pragmaValue(m_db, "page_size");
}

Journal::Pruned Journal::prune(const Keeping &keeping, std::int64_t nowMs, bool fullVacuum,
                               QString *error)
{
    Pruned pruned;
    pruned.bytesBefore = sizeBytes();
    const std::int64_t cutoff = nowMs - keeping.maxAgeMs;
    const auto failed = [&] {
        *error = lastError();
        pruned.bytesAfter = sizeBytes();
        return pruned;
    };
    // The usual case, nothing to let go, is found by reads alone: a run's
    // start writes nothing for it.
    const auto single = [this](const char *sql, std::int64_t value) -> std::optional<std::int64_t> {
        Statement read(m_db, QString::fromLatin1(sql));
        if (!read.prepared())
            return std::nullopt;
        read.bind(1, value);
        if (read.step() != SQLITE_ROW)
            return std::nullopt;
        return read.integer(0);
    };
    const std::int64_t freePages = pragmaValue(m_db, "freelist_count");
    const std::int64_t usedPages = pragmaValue(m_db, "page_count") - freePages;
    const std::optional<std::int64_t> stale =
        single("SELECT count(*) FROM forwarded WHERE seen_ms < ?", cutoff);
    const std::optional<std::int64_t> oldestEnd =
        single("SELECT coalesce(min(ended_ms), ?) FROM records", cutoff);
    if (usedPages * pragmaValue(m_db, "page_size") <= keeping.maxBytes && freePages == 0 &&
        stale == 0 && oldestEnd && *oldestEnd >= cutoff) {
        pruned.bytesAfter = pruned.bytesBefore;
        return pruned;
    }
    // A target not reached within the age holds nothing any more: it could
    // hold the journal for good. It is sent what is left when it comes back.
    Statement forget(m_db, QStringLiteral("DELETE FROM forwarded WHERE seen_ms < ? RETURNING "
                                          "target"));
    if (!forget.prepared())
        return failed();
    forget.bind(1, cutoff);
    int rc;
    while ((rc = forget.step()) == SQLITE_ROW)
        pruned.forgotten << forget.text(0);
    if (rc != SQLITE_DONE)
        return failed();
    // What every target has: with no target (a station with no database
    // and no broker), every record.
    // (Each read is finished before the next write: a read left open would
    // make the write fail at once after another process's commit.)
    std::int64_t everywhere = -1;
    {
        Statement least(m_db, QStringLiteral("SELECT coalesce(min(up_to), (SELECT max(seq) FROM "
                                             "records), 0) FROM forwarded"));
        if (least.prepared() && least.step() == SQLITE_ROW)
            everywhere = least.integer(0);
    }
    if (everywhere < 0)
        return failed();
    Statement byAge(m_db, QStringLiteral("DELETE FROM records WHERE seq <= ? AND ended_ms < ?"));
    if (!byAge.prepared())
        return failed();
    byAge.bind(1, everywhere);
    byAge.bind(2, cutoff);
    if (byAge.step() != SQLITE_DONE)
        return failed();
    pruned.removed += sqlite3_changes64(m_db);
    // Beyond the size, the oldest go, a share at a time: as many as the
    // size over the limit holds, at the records' mean size.
    const auto usedBytes = [this] {
        return (pragmaValue(m_db, "page_count") - pragmaValue(m_db, "freelist_count")) *
               pragmaValue(m_db, "page_size");
    };
    for (int round = 0; round < 16 && usedBytes() > keeping.maxBytes; ++round) {
        std::int64_t records = -1;
        {
            Statement count(m_db, QStringLiteral("SELECT count(*) FROM records"));
            if (count.prepared() && count.step() == SQLITE_ROW)
                records = std::max<std::int64_t>(count.integer(0), 1);
        }
        if (records < 0)
            return failed();
        const std::int64_t mean = std::max<std::int64_t>(usedBytes() / records, 1);
        const std::int64_t over = (usedBytes() - keeping.maxBytes) / mean + 1;
        Statement oldest(m_db, QStringLiteral("DELETE FROM records WHERE seq IN (SELECT seq FROM "
                                              "records WHERE seq <= ? ORDER BY seq LIMIT ?)"));
        if (!oldest.prepared())
            return failed();
        oldest.bind(1, everywhere);
        oldest.bind(2, std::max<std::int64_t>(over, 64));
        if (oldest.step() != SQLITE_DONE)
            return failed();
        const std::int64_t removed = sqlite3_changes64(m_db);
        if (removed == 0)
            break;
        pruned.removed += removed;
    }
    // The space back to the file system: at once in a journal of
    // incremental vacuum; an older journal is vacuumed whole, once, when a
    // quarter of it is free.
    const std::int64_t free = pragmaValue(m_db, "freelist_count");
    if (free > 0) {
        if (pragmaValue(m_db, "auto_vacuum") == 2) {
            if (execPatiently(m_db, "PRAGMA incremental_vacuum", kBusyWaitMs) != SQLITE_OK)
                return failed();
        } else if (fullVacuum && free * 4 > pragmaValue(m_db, "page_count")) {
            if (execPatiently(m_db, "PRAGMA auto_vacuum=INCREMENTAL; VACUUM", kBusyWaitMs) !=
                SQLITE_OK)
                return failed();
        }
        // The log written back, so that the file's size is what it holds:
        // at a start, waiting for readers and cutting the log too; during a
        // run, as far as no reader holds it back (a run does not wait for a
        // report that reads).
        sqlite3_exec(
            m_db, fullVacuum ? "PRAGMA wal_checkpoint(TRUNCATE)" : "PRAGMA wal_checkpoint(PASSIVE)",
            nullptr, nullptr, nullptr);
    }
    pruned.bytesAfter = sizeBytes();
    return pruned;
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
    if (query.measured())
        fits(measuredCondition(query));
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
    bindNamed(":measurement", query.measurement);
    int rc;
    while ((rc = select.step()) == SQLITE_ROW)
        if (!each(recordFrom(select)))
            return {};
    return rc == SQLITE_DONE ? QString() : lastError();
}

} // namespace lumaport::line
