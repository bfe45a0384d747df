// The station's journal: every board's record, kept in a local SQLite file
// before the board is reported done, and for each place the records go (a
// database, a broker: a target) the mark of how far they have gone there.
//
// A record the journal has taken survives a kill -9 of the station and a
// power cut: each is committed on its own, in write-ahead-log mode with a
// full sync, and SQLite keeps the file whole through either. Several
// processes may use one journal at once (a station and `results forward`);
// each waits its turn for a few seconds, making or upgrading the file's
// schema too.
//
// It keeps what some target it knows still lacks, whatever its age, and lets
// the rest go after an age or beyond a size (prune()); a target not reached
// for that age is forgotten, with a word, so that it cannot hold the journal
// for good.
#pragma once

#include "line/BoardRecord.h"
#include "line/RecordQuery.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct sqlite3;

namespace lumaport::line {

class Journal
{
public:
    // Opens the journal at path, making it and its folder when missing.
    // Returns nullptr and the reason when it cannot be opened or is not a
    // journal. A journal of an earlier version is upgraded in place first,
    // which takes minutes for a large one: upgrading, when given, is told
    // the version found before it starts.
    static std::unique_ptr<Journal>
    open(const QString &path, QString *error,
         const std::function<void(std::int64_t found)> &upgrading = {});
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // $XDG_DATA_HOME/lumaport/journal.sqlite (the user's data folder).
    static QString defaultPath();

    const QString &path() const { return m_path; }

    // Keeps a record, durably, and sets its seq. Returns the reason when it
    // could not be kept ("database or disk is full").
    QString add(BoardRecord &record);

    // A target's name in the journal, made of its address as it may be
    // shown (the password masked: the journal keeps no secret).
    static QString databaseTarget(const QString &shownAddress);
    static QString brokerTarget(const QString &shownAddress);

    // The target will be sent the records: from now on the journal keeps
    // what it lacks (from the start when it is new). Empty, or why not.
    QString know(const QString &target, std::int64_t nowMs);
    // A journal made before the marks were per target kept one, for
    // whichever database it forwarded to: a database target with no mark
    // of its own takes that one over. Empty, or why not.
    QString claimUnnamedMark(const QString &target);

    // The records target has not taken, oldest first, at most limit; of
    // station alone when one is given (a broker takes a station's records
    // from that station).
    std::vector<BoardRecord> waiting(const QString &target, int limit, QString *error,
                                     const QString &station = QString());
    // How many records target has not taken; -1 and error on failure.
    std::int64_t waitingCount(const QString &target, QString *error = nullptr,
                              const QString &station = QString());
    // How far target has taken the records (0: none); -1 on failure.
    std::int64_t markOf(const QString &target, QString *error = nullptr);
    // Every record up to seq has reached target, seen at nowMs; the mark
    // only moves on (another process may have sent further meanwhile).
    QString markUpTo(const QString &target, std::int64_t seq, std::int64_t nowMs);
    // Target lacks the records after seq (a database restored from a
    // backup): the mark moves back to seq when it was further.
    QString rewindTo(const QString &target, std::int64_t seq);
    // For each station the journal has records of, its newest up to seq:
    // what a database is asked whether it holds.
    std::vector<std::pair<QString, std::int64_t>> newestUpTo(std::int64_t seq, QString *error);

    // What a journal keeps of the records every target has taken.
    struct Keeping
    {
        std::int64_t maxAgeMs = 30LL * 24 * 3600 * 1000; // ended longer ago: let go
        std::int64_t maxBytes = 2048LL * 1024 * 1024;    // beyond: the oldest let go
    };
    struct Pruned
    {
        std::int64_t removed = 0;     // records
        std::int64_t bytesBefore = 0; // the file's size
        std::int64_t bytesAfter = 0;
        QStringList forgotten; // the targets not reached within the age
    };
    // Lets go what every target has and keeping does not keep, forgets the
    // targets not seen within keeping's age, and gives the space back to
    // the file system; fullVacuum: also VACUUM a journal made without
    // incremental vacuum (it holds the journal while it runs: at a start).
    Pruned prune(const Keeping &keeping, std::int64_t nowMs, bool fullVacuum, QString *error);
    // The file's size in bytes, its write-ahead log aside.
    std::int64_t sizeBytes();

    // The records that fit query, oldest first; each returns false to stop.
    QString select(const RecordQuery &query, const std::function<bool(const BoardRecord &)> &each);

    // The connection, for a report that reads the journal with SQL of its own.
    sqlite3 *handle() const { return m_db; }

private:
    Journal(sqlite3 *db, QString path) : m_db(db), m_path(std::move(path)) {}
    QString lastError() const;
    // Whether the mark of a journal of version 1 is still there to claim.
    bool unnamedMarkThere();

    sqlite3 *m_db = nullptr;
    QString m_path;
};

} // namespace lumaport::line
