// The station's voice on the line's MQTT broker, on libmosquitto: each
// board's record at QoS 1, a retained status per fixture as its steps run,
// and the station's own retained status, "offline" by its last will when it
// dies.
//
// Nothing here waits on the broker. The publisher's own thread is the only
// one that touches libmosquitto: it connects, and connects again after the
// broker went (after a second at first, then twice as long each time, up to
// every eight seconds, and after a second again once a connection was made);
// it hands each message to libmosquitto once the broker has taken
// the station's login, never before (a message ahead of the login is a
// protocol error to the broker), and libmosquitto keeps it until the broker
// has acknowledged it, across connections. While the broker is away the messages wait in
// memory, up to kMaxWaiting; beyond that a record's message is dropped (the
// record itself is in the journal) and the station is told once. A message
// libmosquitto refuses is told too, never dropped without a word.
//
// On its first connection the publisher clears what an earlier run of the
// station left retained on the broker: the status of each fixture it has
// not published itself by then (a fixture it no longer has, or one left
// "testing" by a station that died mid-board).
#pragma once

#include "line/BoardRecord.h"
#include "line/RetryPause.h"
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
#include <set>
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
    // tell: news for the operator (the broker away, refused, back, a TLS
    // handshake that failed and why, messages dropped or refused): on the
    // publisher's own thread, or for messages dropped on the thread that
    // published them; never under the publisher's lock, so that tell may ask
    // it (waiting()). pause: how the thread waits before it tries the
    // broker again (it must outlive the publisher); nullptr: in real time.
    MqttPublisher(BrokerAddress address, QString station, std::function<void(QString)> tell,
                  Voice voice = Voice::Station, RetryPause *pause = nullptr);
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
    // could lose the last messages.) Once stopped() says true (a stop
    // signal), it waits kStoppedGraceMs more at most: a broker that answers
    // acknowledges in that time, one that is stalled holds up no end (what
    // it has not acknowledged is in the journal).
    static constexpr int kStoppedGraceMs = 300;
    void finish(int graceMs, const std::function<bool()> &stopped = {});

    // A topic level made of a name, whatever it holds: a leading '/' is
    // dropped and '/', '+' and '#' (which would split the level or be taken
    // as wildcards) are written '_'; a character no topic may carry (a
    // control character, a noncharacter, half a surrogate pair) is written
    // '_' too, and a level longer than kMaxLevelBytes in UTF-8 is cut; either
    // of these two adds '~' and the first 8 hex digits of the name's SHA-256,
    // so that names that differ there stay apart.
    static constexpr int kMaxLevelBytes = 128;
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
    // Hands one message to libmosquitto; a refusal is told and the message
    // no longer waits.
    // seq: the record's place in the journal (0 for a status), told to
    // onRecordAcknowledged once the broker has it.
    void handTo(const QByteArray &topic, const QByteArray &payload, bool retain,
                std::int64_t seq = 0);
    // Why the broker could not be reached or kept, TLS's own reason first.
    QString awayNews(int rc) const;
    // Waits ms, or less when the publisher stops.
    void pause(int ms);
    void connected(int rc);
    void disconnected(int rc);
    void acknowledged(int mid);
    // libmosquitto's log: keeps OpenSSL's reason for a failed handshake.
    void logged(int level, const char *text);
    // A retained fixture status from before: cleared unless this run has
    // published it.
    void arrived(const QByteArray &topic, bool retained, int size);
    void subscribed(int mid);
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
    // The broker took the login since the thread last tried: the back-off
    // starts again from a second.
    bool m_loggedIn = false;
    bool m_droppedTold = false;
    bool m_refused = false; // the broker said no to the station's login
    // The last try to reach the broker failed (not: it is being tried).
    bool m_away = false;
    bool m_ending = false; // finish() has said the station is offline
    QString m_lastNews;
    // The thread's own: TLS's reason for the last failed handshake, the
    // topics this run has handed over, the subscription to the fixtures'
    // retained statuses (made once, on the first connection).
    QString m_tlsReason;
    std::set<QByteArray> m_published;
    bool m_staleAsked = false;
    int m_staleMid = -1;
    std::atomic<bool> m_stop = false;
    std::condition_variable m_stopping;
    RetryPause *m_pause = nullptr;
    std::thread m_thread;
};

} // namespace lumaport::line
