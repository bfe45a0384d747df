// Where the line's report reads its figures: the station's journal (SQLite)
// or the line's database (PostgreSQL). Each runs the report's aggregates in
// its own engine and hands back only their rows, never the records
// themselves. The two speak different dialects of SQL; the report keeps a
// statement for each side by side (LineReport.cpp).
#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace lumaport::line {

class Journal;

class ReportSource
{
public:
    enum class Dialect
    {
        Sqlite,
        Postgres,
    };

    virtual ~ReportSource() = default;

    virtual Dialect dialect() const = 0;
    // The records' table as a statement names it.
    virtual QString table() const = 0;
    // Runs one statement whose parameters are written $1, $2, ... (each a
    // qint64 or a QString), and hands each row's cells over as text; a NULL
    // is an empty text. Returns why it failed; empty when it ran.
    virtual QString rows(const QString &sql, const std::vector<QVariant> &parameters,
                         const std::function<void(const std::vector<QString> &)> &row) = 0;
    // Ends the statement that runs, from any thread, at once, and every one
    // after it, on this source and on every other it made: rows() then says
    // "stopped". For a signal that ends the report while the engine still
    // counts.
    virtual void stop() = 0;
    // Another source over the same records on a connection of its own, so
    // that its statements run beside this one's (on another core of the
    // engine); it lives as long as this source. Null, and why in error, when
    // no other connection could be made: the report then runs every
    // statement on this one.
    virtual ReportSource *another(QString *error) = 0;
};

// The journal's records. The journal must outlive the source. (The
// database's are in DatabaseSource.h, in the builds that have libpq.)
std::unique_ptr<ReportSource> journalSource(Journal &journal);

} // namespace lumaport::line
