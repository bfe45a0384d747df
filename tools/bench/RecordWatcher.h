// A subscriber to a line's board records on its MQTT broker, for the
// benchmarks that time a record from its board's end to its message: on
// libmosquitto, on a thread of its own that stamps each message (utcMs())
// as it arrives, whatever the benchmark's own thread is doing. When the
// broker goes it connects again every 50 ms, sooner than the stations do (a
// second), so that it is subscribed again before their messages come.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace lumaport::bench {

class RecordWatcher
{
public:
    struct Arrival
    {
        qint64 endedMs = 0;   // the record's endedMs
        double latencyMs = 0; // from then to its arrival here
    };

    // Subscribes to topic (a filter, with + and #) at QoS 1 on the broker at
    // 127.0.0.1:port, and keeps doing so through the broker's restarts.
    RecordWatcher(quint16 port, const QByteArray &topic);
    // Disconnects and ends its thread.
    ~RecordWatcher();
    RecordWatcher(const RecordWatcher &) = delete;
    RecordWatcher &operator=(const RecordWatcher &) = delete;

    // Waits until the broker confirmed a subscription; false after timeoutMs.
    bool waitSubscribed(int timeoutMs);
    // How many times the broker confirmed it (once more after each restart).
    int subscriptions() const { return m_subscriptions; }

    // The first arrival of each record (told apart by its "id", lower case),
    // and in *repeated how many came again.
    std::vector<Arrival> arrivals(qint64 *repeated);
    // The ids of the records that arrived.
    std::set<QString> ids();

private:
    void loop();
    static void onConnect(mosquitto *mosq, void *self, int rc);
    static void onSubscribe(mosquitto *, void *self, int, int, const int *);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);

    quint16 m_port;
    QByteArray m_topic;
    mosquitto *m_mosq = nullptr;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_subscriptions = 0;
    std::mutex m_mutex;
    std::set<QString> m_seen;
    std::vector<Arrival> m_arrivals;
    qint64 m_repeated = 0;
    std::thread m_thread;
};

} // namespace lumaport::bench
