// The station's voice on the line's MQTT broker, on libmosquitto: each
// board's record at QoS 1, a retained status per fixture as its steps run,
// and the station's own retained status, "offline" by its last will when it
// dies.
//
// Nothing here waits on the broker. The publisher's own thread is the only
// one that touches libmosquitto: it connects, and connects again after the
// broker went (every second at first, then less often, up to every eight
// seconds); it hands each message to libmosquitto once the broker has taken
// the station's login, never before (a message ahead of the login is a
// protocol error to the broker), and libmosquitto keeps it until the broker
// has acknowledged it, across connections. While the broker is away the messages wait in
// memory, up to kMaxWaiting; beyond that a record's message is dropped (the
// record itself is in the journal) and the station is told once.
#pragma once

#include "line/BoardRecord.h"
#include "line/WakeUp.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

struct mosquitto;

namespace lumaport::line {

inline constexpr int kMaxWaiting = 10000;

// Where the station publishes: mqtt://[user@]host[:port]/PREFIX or
// mqtts://... (TLS, with a CA file).
struct BrokerAddress
{
    bool tls = false;
    QString user;
    QString password; // from the address, a file or the environment; never shown
    QString host;
    int port = 1883;
    QString prefix;
    QString caFile;

    // Parses an address; nullopt and why for one that is not.
    static std::optional<BrokerAddress> parse(const QString &uri, QString *error);
    // The address as a person may see it: the password masked.
    QString shown() const;
};

class MqttPublisher
{
public:
    // What the publisher says of its station: a station's own publisher
    // keeps its retained status and last will; one that only sends the
    // journal's records again (results publish) leaves them alone.
    enum class Voice
    {
        Station,
        RecordsOnly,
    };
    // tell: news for the operator (the broker away, back, messages
    // dropped), on libmosquitto's thread.
    MqttPublisher(BrokerAddress address, QString station, std::function<void(QString)> tell,
                  Voice voice = Voice::Station);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher &) = delete;
    MqttPublisher &operator=(const MqttPublisher &) = delete;

    // Why the publisher could not start (a CA file that cannot be read, a
    // mistake in the address); empty when it runs.
    const QString &error() const { return m_error; }

    // PREFIX/STATION/FIXTURE/record, QoS 1; the record carries its id, by
    // which a subscriber knows a message it had (sent again after an
    // outage).
    void publishRecord(const BoardRecord &record);
    // Called with a record's seq once the broker has acknowledged its
    // message (its PUBACK), on the publisher's thread: the journal's mark
    // for the broker may move. Set before the first record is published.
    void onRecordAcknowledged(std::function<void(std::int64_t seq)> acknowledged);
    // PREFIX/STATION/FIXTURE/status, retained: {"state": "idle" | "testing"
    // | "passed" | "failed" | ..., "line": N, "boardId": ..., "time": ms}.
    void publishStatus(const QString &fixture, const QJsonObject &status);

    // Messages not yet acknowledged.
    int waiting() const;
    // Says the station is offline and waits up to graceMs until the broker
    // has acknowledged what waits (at once when the broker is away); the
    // destructor then disconnects cleanly. (Ending the connection with an
    // acknowledgement unread would make the kernel reset it, and the broker
    // could lose the last messages.)
    void finish(int graceMs);

    // A topic level made of a name: '/', '+' and '#' would split it or be
    // taken as wildcards.
    static QString topicLevel(const QString &name);

private:
    bool publish(const QString &topic, const QByteArray &payload, bool retain, bool record,
                 std::int64_t seq = 0);
    // The thread: connects, runs the network loop, connects again.
    void run();
    // Runs one connection until it ends, and returns why; hands over what
    // waits whenever the broker has taken the login.
    int serve();
    void handOver();
    // Waits ms, or less when the publisher stops.
    void pause(int ms);
    void connected(int rc);
    void disconnected(int rc);
    void acknowledged(int mid);
    void say(const QString &news);

    BrokerAddress m_address;
    QString m_station;
    QString m_root; // PREFIX/STATION
    std::function<void(QString)> m_tell;
    QString m_error;
    mosquitto *m_mosq = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_acknowledged;
    struct Message
    {
        QByteArray topic;
        QByteArray payload;
        bool retain = false;
        std::int64_t seq = 0; // a record's, else 0
    };
    std::deque<Message> m_queue; // not yet handed to libmosquitto
    int m_waiting = 0;           // queued, or handed over and not acknowledged
    WakeUp m_wake;               // wakes the thread for a message or the end
    Voice m_voice = Voice::Station;
    std::function<void(std::int64_t)> m_recordAcknowledged;
    std::unordered_map<int, std::int64_t> m_recordMids; // the thread's own: mid -> seq
    bool m_connected = false;
    bool m_everConnected = false;
    bool m_droppedTold = false;
    bool m_refused = false; // the broker said no to the station's login
    // The last try to reach the broker failed (not: it is being tried).
    bool m_away = false;
    bool m_ending = false; // finish() has said the station is offline
    QString m_lastNews;
    std::atomic<bool> m_stop = false;
    std::condition_variable m_stopping;
    std::thread m_thread;
};

} // namespace lumaport::line
