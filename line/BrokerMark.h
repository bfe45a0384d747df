// The journal as the broker's queue: how far the journal's mark for a broker
// may move while records are published, and the records that wait for it
// handed to a publisher.
//
// A broker's mark is a station's: every record of that station up to it has
// been acknowledged by the broker (QoS 1). What a station published that the
// broker never acknowledged (the broker away at the end, the station killed)
// stays after the mark, and goes when the station starts again, or with
// `results publish`.
#pragma once

#include "line/Journal.h"
#include "line/MqttPublisher.h"

#include <QString>

#include <cstdint>
#include <mutex>
#include <set>

namespace lumaport::line {

// Records handed over in the order they were made, on one thread; their
// acknowledgements on another, in any order. Thread-safe.
class BrokerMark
{
public:
    // mark: the journal's when publishing starts.
    explicit BrokerMark(std::int64_t mark) : m_mark(mark), m_handedUpTo(mark) {}

    // A record of the station was handed to the publisher (before it is,
    // so that its acknowledgement finds it).
    void handed(std::int64_t seq);
    void acknowledged(std::int64_t seq);
    // The station's records after seq were not all handed over (more
    // waited than a start sends): the mark stops at seq.
    void holdAt(std::int64_t seq);
    // Every record of the station up to it acknowledged.
    std::int64_t upTo() const;
    // Handed over and not acknowledged.
    std::int64_t unacknowledged() const;

private:
    mutable std::mutex m_mutex;
    std::int64_t m_mark;
    std::int64_t m_handedUpTo;
    std::int64_t m_heldAt = -1;
    std::set<std::int64_t> m_open;
};

// The journal's name for the broker a station publishes on: its address,
// the password masked, and the station's name.
QString brokerTarget(const BrokerAddress &address, const QString &station);

// Hands publisher station's records that wait in journal for target, at
// most limit, and holds mark where more waited. Returns how many were handed;
// -1 and error when the journal could not be read.
std::int64_t publishWaiting(Journal &journal, const QString &target, const QString &station,
                            MqttPublisher &publisher, BrokerMark &mark, int limit, QString *error);

} // namespace lumaport::line
