// Forwards the journal's records to the line's database, on a thread of its
// own: in the order they were made, in batches, each until the database has
// acknowledged it. A batch sent but not acknowledged is sent again; the
// database keeps the first copy (the record's id is its key).
//
// The journal keeps a mark for each database, named by its address. On each
// connection the database is asked what it holds of each station up to that
// mark (a database restored from a backup holds less), and what it lacks is
// sent again. A record it refuses for what it holds (a time out of its
// range) is set aside with one message, kept in the journal, and the rest
// go on.
//
// The station never waits for it: a board's record is in the journal when
// the board is reported done, and the forwarder takes it from there. A
// database that is down, slow or restarting is tried again every second; one
// that refuses the records (a permission, a schema) every half minute. Each
// change is told once, the password masked.
#pragma once

#include "line/Journal.h"
#include "line/PostgresLink.h"
#include "line/RetryPause.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace lumaport::line {

inline constexpr int kBatchSize = 500;
// How long finish() waits for a database that does not answer at all.
inline constexpr int kStalledMs = 500;

// The journal's name for the database link sends to.
QString databaseTarget(const PostgresLink &link);

// Sends what waits in journal for link's database until none waits or the
// database fails; what stays waiting is in waiting. A batch on its way is
// acknowledged in the journal as soon as the database has committed it.
// news: a record set aside, records sent again (may be empty).
PostgresLink::Answer forwardWaiting(Journal &journal, PostgresLink &link, QString *error,
                                    std::int64_t *forwarded = nullptr,
                                    const std::atomic<bool> *stop = nullptr,
                                    const std::function<void(const QString &)> &news = {});

class Forwarder
{
public:
    // tell: news for the operator, on the forwarder's thread. pause: how the
    // thread waits between tries and between counts of what waits (it must
    // outlive the forwarder); nullptr: in real time.
    Forwarder(QString journalPath, QString address, std::function<void(const QString &)> tell,
              RetryPause *pause = nullptr);
    ~Forwarder();
    Forwarder(const Forwarder &) = delete;
    Forwarder &operator=(const Forwarder &) = delete;

    // A record was added to the journal.
    void wake();
    // Records in the journal not yet in the database, as last counted; -1
    // before the forwarder's thread has counted them.
    std::int64_t waiting() const { return m_waiting; }
    // Sends what waits while the database takes it, for graceMs at most,
    // then stops. A database that is away is not waited for, nor a backlog
    // of more than a batch, nor a database that has not answered within
    // kStalledMs (a statement held by a lock or a trigger, a server
    // stopped): its records stay in the journal.
    void finish(int graceMs);

    QString shownAddress() const { return m_link.shownAddress(); }

private:
    void run();
    void tellOnce(const QString &news);
    // Waits for a wake-up, a finish or ms.
    void pause(int ms);

    QString m_journalPath;
    PostgresLink m_link;
    std::function<void(const QString &)> m_tell;
    RetryPause *m_pause = nullptr;
    std::atomic<std::int64_t> m_waiting = -1;
    std::atomic<bool> m_finishing = false;
    std::atomic<bool> m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken = false;
    bool m_ended = false;
    std::condition_variable m_endedChanged;
    QString m_lastNews;
    std::thread m_thread;
};

} // namespace lumaport::line
