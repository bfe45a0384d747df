#include "JournalSqlite.h"

namespace lumaport::line {

int execPatiently(sqlite3 *db, const char *sql, int waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Each retry starts from the first statement in sql, so ones that already succeeded run
        // again.
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        // Checked after the attempt, so a waitMs of 0 still tries once.
        if (!busy(rc) || std::chrono::steady_clock::now() >= deadline)
            return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::int64_t pragmaValue(sqlite3 *db, const char *name)
{
    Statement value(db, QStringLiteral("PRAGMA %1").arg(QLatin1String(name)));
    if (!value.prepared() || value.step() != SQLITE_ROW)
        return -1;
    return value.integer(0);
}

QString pragmaText(sqlite3 *db, const char *name)
{
    Statement value(db, QStringLiteral("PRAGMA %1").arg(QLatin1String(name)));
    if (!value.prepared() || value.step() != SQLITE_ROW)
        return {};
    return value.text(0);
}

} // namespace lumaport::line
