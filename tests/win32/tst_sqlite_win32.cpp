// SQLite as the Windows build links it (scripts/windows-sqlite.sh), run under
// Wine: a database in a temporary folder with a non-ASCII name, in WAL mode
// with full syncs, written in transactions from two threads at once, closed,
// reopened and read back. Results are "ok - name" / "FAIL - name: why" lines;
// the exit status is the number of failures.
#include <sqlite3.h>

#include <windows.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

namespace {

int g_failures = 0;

void check(bool ok, const std::string &name, const std::string &why = std::string())
{
    if (ok) {
        std::cout << "ok - " << name << std::endl;
    } else {
        ++g_failures;
        std::cout << "FAIL - " << name << (why.empty() ? "" : ": " + why) << std::endl;
    }
}

struct CloseDatabase
{
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

struct FinalizeStatement
{
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// SQLite takes file names in UTF-8 and opens them by their wide-character
// name on Windows, so a folder outside the ANSI code page is reached too.
Database openDatabase(const std::filesystem::path &file, std::string &why)
{
    const std::u8string name = file.u8string();
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(reinterpret_cast<const char *>(name.c_str()), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK) {
        why = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        return nullptr;
    }
    // Two writers take turns: one waits for the other's transaction to end.
    sqlite3_busy_timeout(raw, 10000);
    return db;
}

// Runs SQL that returns no rows: empty on success, SQLite's message otherwise.
std::string execute(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return std::string();
    std::string why = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return why.empty() ? std::string("failed") : why;
}

// The first column of the first row, as text; a message in brackets when
// there is none.
std::string firstValue(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        return "[" + std::string(sqlite3_errmsg(db)) + "]";
    Statement statement(raw);
    if (sqlite3_step(raw) != SQLITE_ROW)
        return "[no row: " + std::string(sqlite3_errmsg(db)) + "]";
    const unsigned char *text = sqlite3_column_text(raw, 0);
    return text ? reinterpret_cast<const char *>(text) : "[null]";
}

constexpr int kTransactions = 10;
constexpr int kRecordsPerTransaction = 5;

// Appends the records of one writer, a few per transaction: empty on
// success, SQLite's message otherwise. An immediate transaction takes the
// write lock at its start, so a writer that has to wait does so there.
std::string appendRecords(sqlite3 *db, const std::string &writer)
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO entry(writer, board, verdict) VALUES(?1, ?2, ?3)", -1,
                           &raw, nullptr) != SQLITE_OK)
        return sqlite3_errmsg(db);
    Statement insert(raw);
    for (int t = 0; t < kTransactions; ++t) {
        if (auto why = execute(db, "BEGIN IMMEDIATE"); !why.empty())
            return "begin: " + why;
        for (int r = 0; r < kRecordsPerTransaction; ++r) {
            const std::string board = "board-" + std::to_string(t * kRecordsPerTransaction + r);
            sqlite3_bind_text(raw, 1, writer.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(raw, 2, board.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(raw, 3, r % 2 ? "pass" : "fail", -1, SQLITE_STATIC);
            const int rc = sqlite3_step(raw);
            sqlite3_reset(raw);
            if (rc != SQLITE_DONE) {
                const std::string why = sqlite3_errmsg(db);
                execute(db, "ROLLBACK");
                return "insert: " + why;
            }
        }
        if (auto why = execute(db, "COMMIT"); !why.empty())
            return "commit: " + why;
    }
    return std::string();
}

std::string secondWriter(const std::filesystem::path &file)
{
    std::string why;
    Database db = openDatabase(file, why);
    if (!db)
        return "open: " + why;
    if (auto failed = execute(db.get(), "PRAGMA synchronous=FULL"); !failed.empty())
        return "synchronous: " + failed;
    return appendRecords(db.get(), "second");
}

const std::string kAllRecords = std::to_string(2 * kTransactions * kRecordsPerTransaction);

void writeWhileOpen(const std::filesystem::path &file)
{
    std::string why;
    Database db = openDatabase(file, why);
    check(db != nullptr, "the database is created", why);
    if (!db)
        return;
    check(firstValue(db.get(), "PRAGMA journal_mode=WAL") == "wal", "WAL mode is taken");
    check(execute(db.get(), "PRAGMA synchronous=FULL").empty() &&
              firstValue(db.get(), "PRAGMA synchronous") == "2",
          "synchronous=FULL holds");
    why = execute(db.get(), "CREATE TABLE entry(id INTEGER PRIMARY KEY, writer TEXT NOT NULL,"
                            " board TEXT NOT NULL, verdict TEXT NOT NULL)");
    check(why.empty(), "a table is created", why);

    std::string secondWhy;
    std::thread second([&] { secondWhy = secondWriter(file); });
    const std::string firstWhy = appendRecords(db.get(), "first");
    second.join();
    check(firstWhy.empty(), "one thread's transactions commit", firstWhy);
    check(secondWhy.empty(), "another thread's transactions on its own connection commit",
          secondWhy);

    std::filesystem::path wal = file;
    wal += "-wal";
    check(std::filesystem::exists(wal), "committed transactions wait in the WAL file while open");
    Database reader = openDatabase(file, why);
    check(reader && firstValue(reader.get(), "SELECT count(*) FROM entry") == kAllRecords,
          "another connection reads every committed record",
          reader ? firstValue(reader.get(), "SELECT count(*) FROM entry") : why);
}

void readBack(const std::filesystem::path &file)
{
    std::filesystem::path wal = file;
    wal += "-wal";
    check(!std::filesystem::exists(wal), "closing the last connection folds the WAL into the file");

    std::string why;
    Database db = openDatabase(file, why);
    check(db != nullptr, "the database reopens", why);
    if (!db)
        return;
    check(firstValue(db.get(), "PRAGMA journal_mode") == "wal", "WAL mode is kept in the file");
    check(firstValue(db.get(), "PRAGMA integrity_check") == "ok", "the file is sound",
          firstValue(db.get(), "PRAGMA integrity_check"));
    const std::string perWriter = std::to_string(kTransactions * kRecordsPerTransaction);
    check(firstValue(db.get(), "SELECT count(*) FROM entry WHERE writer = 'first'") == perWriter &&
              firstValue(db.get(), "SELECT count(*) FROM entry WHERE writer = 'second'") ==
                  perWriter,
          "every record of both writers is read back",
          firstValue(db.get(), "SELECT group_concat(writer || ':' || n) FROM (SELECT writer,"
                               " count(*) AS n FROM entry GROUP BY writer)"));
    check(firstValue(db.get(), "SELECT verdict FROM entry WHERE writer = 'second'"
                               " AND board = 'board-49'") == "fail",
          "a record's fields are read back as written");
}

} // namespace

int main()
{
    check(sqlite3_threadsafe() == 1, "SQLite is built thread-safe");
    check(std::string(sqlite3_libversion()) == SQLITE_VERSION,
          "the library is the version its header declares", sqlite3_libversion());

    std::error_code error;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path(error) / u8"lumaport-журнал";
    folder += "-" + std::to_string(::GetCurrentProcessId());
    std::filesystem::remove_all(folder, error);
    check(std::filesystem::create_directories(folder, error), "a temporary folder is made",
          error.message());
    const std::filesystem::path file = folder / "journal.db";

    writeWhileOpen(file);
    readBack(file);

    std::filesystem::remove_all(folder, error);
    return g_failures;
}
