/*
 * A background thread drives the libmosquitto client, and its callbacks run on that thread from
 * within mosquitto_loop. Each accepted connection subscribes anew, and each message is stamped,
 * parsed and filed by its id under the mutex. The caller's thread reads copies under the same
 * mutex, while the stop flag and the subscription count are atomics.
 */
#include "RecordWatcher.h"

#include "BenchSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <mosquitto.h>

namespace lumaport::bench {

RecordWatcher::RecordWatcher(quint16 port, const QByteArray &topic) : m_port(port), m_topic(topic)
{
    mosquitto_lib_init();
    // A clean session under a generated client id; this comes back to the static callbacks as
    // self.
    m_mosq = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(m_mosq, &RecordWatcher::onConnect);
    mosquitto_subscribe_callback_set(m_mosq, &RecordWatcher::onSubscribe);
    mosquitto_message_callback_set(m_mosq, &RecordWatcher::onMessage);
    // Started last, since loop() uses the client and its callbacks at once.
    m_thread = std::thread([this] { loop(); });
}

RecordWatcher::~RecordWatcher()
{
    m_stop = true;
    // The thread must have left loop() before the client it uses is destroyed.
    m_thread.join();
    mosquitto_destroy(m_mosq);
    mosquitto_lib_cleanup();
}

bool RecordWatcher::waitSubscribed(int timeoutMs)
{
    // The count never goes down, so after a broker restart this returns at once; a new
    // confirmation shows only as a rise in subscriptions().
    for (int waited = 0; waited < timeoutMs && m_subscriptions == 0; waited += 10)
        sleepMs(10);
    return m_subscriptions > 0;
}

std::vector<RecordWatcher::Arrival> RecordWatcher::arrivals(qint64 *repeated)
{
    std::lock_guard lock(m_mutex);
    *repeated = m_repeated;
    return m_arrivals;
}

std::set<QString> RecordWatcher::ids()
{
    std::lock_guard lock(m_mutex);
    return m_seen;
}

void RecordWatcher::loop()
{
    bool connected = false;
    while (!m_stop) {
        if (!connected) {
            connected = mosquitto_connect(m_mosq, "127.0.0.1", m_port, 30) == MOSQ_ERR_SUCCESS;
            if (!connected) {
                sleepMs(50);
                continue;
            }
        }
        // Waits at most 50 ms for traffic, so that m_stop is looked at regularly. An error leads
        // back to mosquitto_connect.
        if (mosquitto_loop(m_mosq, 50, 1) != MOSQ_ERR_SUCCESS) {
            connected = false;
            sleepMs(50);
        }
    }
    mosquitto_disconnect(m_mosq);
}

void RecordWatcher::onConnect(mosquitto *mosq, void *self, int rc)
{
    if (rc == 0)
        mosquitto_subscribe(mosq, nullptr, static_cast<RecordWatcher *>(self)->m_topic.constData(),
                            1);
}

void RecordWatcher::onSubscribe(mosquitto *, void *self, int, int, const int *)
{
    ++static_cast<RecordWatcher *>(self)->m_subscriptions;
}

void RecordWatcher::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    // Taken before the parsing and the lock, so that neither adds to the latency.
    const double arrived = utcMs();
    auto *watcher = static_cast<RecordWatcher *>(self);
    const QJsonObject record =
        QJsonDocument::fromJson(
            QByteArray(static_cast<const char *>(message->payload), message->payloadlen))
            .object();
    const QString id = record.value(QStringLiteral("id")).toString().toLower();
    const qint64 ended = record.value(QStringLiteral("endedMs")).toInteger();
    std::lock_guard lock(watcher->m_mutex);
    // Only the first arrival of an id is timed; a later one would measure the redelivery.
    if (!watcher->m_seen.insert(id).second) {
        ++watcher->m_repeated;
        return;
    }
    watcher->m_arrivals.push_back({ended, arrived - double(ended)});
}

} // namespace lumaport::bench
