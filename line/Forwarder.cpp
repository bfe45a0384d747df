#include "Forwarder.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>

namespace lumaport::line {

namespace {

constexpr int kDownRetryMs = 1000;
constexpr int kRefusedRetryMs = 30000;
// How often the waiting records are counted when nothing else happens.
constexpr int kIdleMs = 1000;

} // namespace

QString databaseTarget(const PostgresLink &link)
{
    return Journal::databaseTarget(link.shownAddress());
}

namespace {

std::int64_t wallClockMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// On a new connection: the mark moves back to what the database holds of
// each station (a database restored from a backup, made again, emptied), the
// database is known to the journal (which keeps what it lacks), and seen.
PostgresLink::Answer reconcile(Journal &journal, PostgresLink &link, const QString &target,
                               QString *error, const std::function<void(const QString &)> &news)
{
    QString journalError;
    const auto journalFailed = [&] {
        *error = QStringLiteral("journal %1: %2").arg(journal.path(), journalError);
        return PostgresLink::Answer::Down;
    };
    if (!(journalError = journal.know(target, wallClockMs())).isEmpty() ||
        !(journalError = journal.claimUnnamedMark(target)).isEmpty())
        return journalFailed();
    const std::int64_t mark = journal.markOf(target, &journalError);
    if (mark < 0)
        return journalFailed();
    const auto newest = journal.newestUpTo(mark, &journalError);
    if (!journalError.isEmpty())
        return journalFailed();
    std::int64_t from = mark;
    for (const auto &[station, seq] : newest) {
        std::int64_t held = 0;
        const PostgresLink::Answer answer = link.heldUpTo(station, mark, &held, error);
        if (answer != PostgresLink::Answer::Done)
            return answer;
        if (held < seq)
            from = std::min(from, held);
    }
    if (from < mark) {
        if (!(journalError = journal.rewindTo(target, from)).isEmpty())
            return journalFailed();
        if (news)
            news(QStringLiteral("database %1 lacks records it had taken (restored, or made "
                                "again?): they are sent again from the journal's record %2 on")
                     .arg(link.shownAddress())
                     .arg(from + 1));
    }
    if (!(journalError = journal.markUpTo(target, from, wallClockMs())).isEmpty())
        return journalFailed();
    return PostgresLink::Answer::Done;
}

} // namespace

PostgresLink::Answer forwardWaiting(Journal &journal, PostgresLink &link, QString *error,
                                    std::int64_t *forwarded, const std::atomic<bool> *stop,
                                    const std::function<void(const QString &)> &news)
{
    const QString target = databaseTarget(link);
    const bool fresh = !link.connected();
    PostgresLink::Answer answer = link.connect(error);
    if (answer == PostgresLink::Answer::Done && fresh)
        answer = reconcile(journal, link, target, error, news);
    while (answer == PostgresLink::Answer::Done && !(stop && *stop)) {
        QString journalError;
        const std::vector<BoardRecord> batch = journal.waiting(target, kBatchSize, &journalError);
        if (!journalError.isEmpty()) {
            *error = QStringLiteral("journal %1: %2").arg(journal.path(), journalError);
            return PostgresLink::Answer::Down;
        }
        if (batch.empty())
            break;
        answer = link.insert(batch, error);
        // Refused or down: nothing of the batch is known to be in, so it is
        // not marked (on a connection that stays up, nothing would send it
        // again), and goes again at the next try.
        if (answer != PostgresLink::Answer::Done && answer != PostgresLink::Answer::Rejected)
            break;
        std::int64_t upTo = batch.back().seq;
        std::int64_t sent = std::int64_t(batch.size());
        if (answer == PostgresLink::Answer::Rejected) {
            // One at a time, to find the one it refuses; the others go.
            upTo = 0;
            sent = 0;
            for (const BoardRecord &record : batch) {
                QString why;
                answer = link.insert({record}, &why);
                if (answer == PostgresLink::Answer::Rejected) {
                    if (news)
                        news(QStringLiteral("database %1 refused record %2 (%3 of board %4): "
                                            "%5; it is set aside, kept in the journal, and the "
                                            "rest go on")
                                 .arg(link.shownAddress(), record.id)
                                 .arg(record.seq)
                                 .arg(record.boardId.isEmpty() ? QStringLiteral("-")
                                                               : record.boardId,
                                      why));
                    answer = PostgresLink::Answer::Done;
                } else if (answer != PostgresLink::Answer::Done) {
                    *error = why;
                    break;
                } else {
                    ++sent;
                }
                upTo = record.seq;
            }
            if (upTo == 0)
                break;
        }
        journalError = journal.markUpTo(target, upTo, wallClockMs());
        if (!journalError.isEmpty()) {
            // Sent again next time, and taken once.
            *error = QStringLiteral("journal %1: %2").arg(journal.path(), journalError);
            return PostgresLink::Answer::Down;
        }
        if (forwarded)
            *forwarded += sent;
    }
    return answer;
}

Forwarder::Forwarder(QString journalPath, QString address,
                     std::function<void(const QString &)> tell, RetryPause *pause)
    : m_journalPath(std::move(journalPath)), m_link(std::move(address)), m_tell(std::move(tell)),
      m_pause(pause)
{
    m_thread = std::thread([this] { run(); });
}

Forwarder::~Forwarder()
{
    finish(0);
}

void Forwarder::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_all();
}

void Forwarder::pause(int ms)
{
    std::unique_lock lock(m_mutex);
    waitBeforeRetry(m_pause, lock, m_wake, std::chrono::milliseconds(ms),
                    [this] { return m_woken || m_finishing || m_stop; });
    m_woken = false;
}

void Forwarder::tellOnce(const QString &news)
{
    if (news == m_lastNews)
        return;
    m_lastNews = news;
    if (m_tell && !news.isEmpty())
        m_tell(news);
}

void Forwarder::run()
{
    QString error;
    std::unique_ptr<Journal> journal = Journal::open(m_journalPath, &error);
    if (!journal)
        tellOnce(
            QStringLiteral("cannot forward from the journal %1: %2").arg(m_journalPath, error));
    // What waits is known before the first batch goes: a backlog is a
    // backlog from the start (finish() leaves it), and the station's last
    // line says it while the database is being reached.
    const QString target = databaseTarget(m_link);
    // Known from the start: the journal keeps what it lacks while it is
    // away.
    if (journal)
        journal->know(target, wallClockMs());
    if (journal)
        m_waiting = journal->waitingCount(target);
    bool wasAway = false;
    while (journal && !m_stop) {
        const PostgresLink::Answer answer =
            forwardWaiting(*journal, m_link, &error, nullptr, &m_stop,
                           [this](const QString &news) { tellOnce(news); });
        m_waiting = journal->waitingCount(target);
        if (m_stop)
            break;
        if (answer == PostgresLink::Answer::Done) {
            if (wasAway)
                tellOnce(QStringLiteral("database %1 takes the records again").arg(shownAddress()));
            wasAway = false;
            if (m_finishing && m_waiting == 0)
                break;
            pause(kIdleMs);
            continue;
        }
        wasAway = true;
        tellOnce(answer == PostgresLink::Answer::Refused
                     ? QStringLiteral("database %1 refused the records: %2; they stay in the "
                                      "journal")
                           .arg(shownAddress(), error)
                     : QStringLiteral("database %1 away: %2; the records wait in the journal")
                           .arg(shownAddress(), error));
        // A database that is away is not waited for at the end.
        if (m_finishing)
            break;
        pause(answer == PostgresLink::Answer::Refused ? kRefusedRetryMs : kDownRetryMs);
    }
    std::lock_guard lock(m_mutex);
    m_ended = true;
    m_endedChanged.notify_all();
}

void Forwarder::finish(int graceMs)
{
    if (!m_thread.joinable())
        return;
    // A backlog (after an outage) is not the ending run's to send: it stays
    // in the journal for the next run, or results forward, and the run ends
    // now.
    if (m_waiting > kBatchSize)
        graceMs = 0;
    m_finishing = true;
    wake();
    {
        // In slices: a database that answers is given the grace, one that
        // has not answered within kStalledMs is not.
        const std::int64_t deadline = steadyMs() + graceMs;
        std::unique_lock lock(m_mutex);
        while (!m_ended) {
            const std::int64_t now = steadyMs();
            const std::int64_t since = m_link.waitingSinceMs();
            if (now >= deadline || (since > 0 && now - since >= kStalledMs))
                break;
            m_endedChanged.wait_for(lock, std::chrono::milliseconds(std::min<std::int64_t>(
                                              deadline - now, kStalledMs / 5)));
        }
    }
    m_stop = true;
    m_link.stop();
    wake();
    m_thread.join();
}

} // namespace lumaport::line
