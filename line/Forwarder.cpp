#include "Forwarder.h"

#include <chrono>

namespace lumaport::line {

namespace {

constexpr int kDownRetryMs = 1000;
constexpr int kRefusedRetryMs = 30000;
// How often the waiting records are counted when nothing else happens.
constexpr int kIdleMs = 1000;

} // namespace

PostgresLink::Answer forwardWaiting(Journal &journal, PostgresLink &link, QString *error,
                                    std::int64_t *forwarded, const std::atomic<bool> *stop)
{
    PostgresLink::Answer answer = link.connect(error);
    while (answer == PostgresLink::Answer::Done && !(stop && *stop)) {
        QString journalError;
        const std::vector<BoardRecord> batch = journal.waiting(kBatchSize, &journalError);
        if (!journalError.isEmpty()) {
            *error = QStringLiteral("journal %1: %2").arg(journal.path(), journalError);
            return PostgresLink::Answer::Down;
        }
        if (batch.empty())
            break;
        answer = link.insert(batch, error);
        if (answer != PostgresLink::Answer::Done)
            break;
        journalError = journal.forwardedUpTo(batch.back().seq);
        if (!journalError.isEmpty()) {
            // Sent again next time, and taken once.
            *error = QStringLiteral("journal %1: %2").arg(journal.path(), journalError);
            return PostgresLink::Answer::Down;
        }
        if (forwarded)
            *forwarded += std::int64_t(batch.size());
    }
    return answer;
}

Forwarder::Forwarder(QString journalPath, QString address,
                     std::function<void(const QString &)> tell)
    : m_journalPath(std::move(journalPath)), m_link(std::move(address)), m_tell(std::move(tell))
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
    m_wake.wait_for(lock, std::chrono::milliseconds(ms),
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
    if (journal)
        m_waiting = journal->waitingCount();
    bool wasAway = false;
    while (journal && !m_stop) {
        const PostgresLink::Answer answer =
            forwardWaiting(*journal, m_link, &error, nullptr, &m_stop);
        QString countError;
        m_waiting = journal->waitingCount(&countError);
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
        std::unique_lock lock(m_mutex);
        m_endedChanged.wait_for(lock, std::chrono::milliseconds(graceMs),
                                [this] { return m_ended; });
    }
    m_stop = true;
    m_link.stop();
    wake();
    m_thread.join();
}

} // namespace lumaport::line
