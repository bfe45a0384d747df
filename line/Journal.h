// The station's journal: every board's record, kept in a local SQLite file
// before the board is reported done, and the mark of how far the records
// have been forwarded to the line's database.
//
// A record the journal has taken survives a kill -9 of the station and a
// power cut: each is committed on its own, in write-ahead-log mode with a
// full sync, and SQLite keeps the file whole through either. Several
// processes may use one journal at once (a station and `results forward`);
// each waits its turn for a few seconds.
#pragma once

#include "line/BoardRecord.h"
#include "line/RecordQuery.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct sqlite3;

namespace lumaport::line {

class Journal
{
public:
    // Opens the journal at path, making it and its folder when missing.
    // Returns nullptr and the reason when it cannot be opened or is not a
    // journal.
    static std::unique_ptr<Journal> open(const QString &path, QString *error);
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // $XDG_DATA_HOME/lumaport/journal.sqlite (the user's data folder).
    static QString defaultPath();

    const QString &path() const { return m_path; }

    // Keeps a record, durably, and sets its seq. Returns the reason when it
    // could not be kept ("database or disk is full").
    QString add(BoardRecord &record);

    // The records not yet forwarded, oldest first, at most limit.
    std::vector<BoardRecord> waiting(int limit, QString *error);
    // How many records wait to be forwarded.
    std::int64_t waitingCount(QString *error = nullptr);
    // Every record up to seq has reached the database.
    QString forwardedUpTo(std::int64_t seq);

    // The records that fit query, oldest first; each returns false to stop.
    QString select(const RecordQuery &query, const std::function<bool(const BoardRecord &)> &each);

    // The connection, for a report that reads the journal with SQL of its own.
    sqlite3 *handle() const { return m_db; }

private:
    Journal(sqlite3 *db, QString path) : m_db(db), m_path(std::move(path)) {}
    QString lastError() const;

    sqlite3 *m_db = nullptr;
    QString m_path;
};

} // namespace lumaport::line
