#include "BrokerMark.h"

#include <algorithm>

namespace lumaport::line {

void BrokerMark::handed(std::int64_t seq)
{
    std::lock_guard lock(m_mutex);
    m_open.insert(seq);
    m_handedUpTo = std::max(m_handedUpTo, seq);
}

void BrokerMark::acknowledged(std::int64_t seq)
{
    std::lock_guard lock(m_mutex);
    m_open.erase(seq);
}

void BrokerMark::holdAt(std::int64_t seq)
{
    std::lock_guard lock(m_mutex);
    m_heldAt = seq;
}

std::int64_t BrokerMark::upTo() const
{
    std::lock_guard lock(m_mutex);
    std::int64_t upTo = m_open.empty() ? m_handedUpTo : *m_open.begin() - 1;
    if (m_heldAt >= 0)
        upTo = std::min(upTo, m_heldAt);
    return std::max(upTo, m_mark);
}

std::int64_t BrokerMark::unacknowledged() const
{
    std::lock_guard lock(m_mutex);
    return std::int64_t(m_open.size());
}

QString brokerTarget(const BrokerAddress &address, const QString &station)
{
    // The station's name as it is, not as a topic level: the key stays the
    // same whatever becomes of the names' topic levels.
    return Journal::brokerTarget(address.shown() + QStringLiteral(" station ") + station);
}

std::int64_t publishWaiting(Journal &journal, const QString &target, const QString &station,
                            MqttPublisher &publisher, BrokerMark &mark, int limit, QString *error)
{
    // One more than the limit tells whether more waited.
    const std::vector<BoardRecord> waiting = journal.waiting(target, limit + 1, error, station);
    if (!error->isEmpty())
        return -1;
    std::int64_t handed = 0;
    for (const BoardRecord &record : waiting) {
        if (handed == limit) {
            mark.holdAt(record.seq - 1);
            break;
        }
        mark.handed(record.seq);
        publisher.publishRecord(record);
        ++handed;
    }
    return handed;
}

} // namespace lumaport::line
