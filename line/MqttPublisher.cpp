#include "MqttPublisher.h"

#include "SecretText.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrl>

#include <mosquitto.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>

namespace lumaport::line {

namespace {

constexpr int kKeepAliveSeconds = 30;
// How soon a broker that is away is tried again, at first and at most.
constexpr int kFirstRetryMs = 1000;
constexpr int kLastRetryMs = 8000;
// How long the network loop waits for the broker at a time.
constexpr int kLoopMs = 100;

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray stationState(const char *state)
{
    return json({{QStringLiteral("state"), QLatin1String(state)},
                 {QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch()}});
}

// libmosquitto starts its library once per process.
struct Library
{
    Library() { mosquitto_lib_init(); }
};

} // namespace

std::optional<BrokerAddress> BrokerAddress::parse(const QString &uri, QString *error)
{
    const QUrl url(uri, QUrl::StrictMode);
    BrokerAddress address;
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) ||
        url.host().isEmpty()) {
        *error = QStringLiteral("--publish takes mqtt://host[:port]/PREFIX or mqtts://..., not %1")
                     .arg(maskedAddress(uri));
        return std::nullopt;
    }
    address.tls = scheme == QLatin1String("mqtts");
    address.host = url.host();
    address.port = url.port(address.tls ? 8883 : 1883);
    address.user = url.userName();
    address.password = url.password();
    address.prefix = url.path().mid(1);
    while (address.prefix.endsWith(QLatin1Char('/')))
        address.prefix.chop(1);
    if (address.prefix.isEmpty() || address.prefix.contains(QLatin1Char('+')) ||
        address.prefix.contains(QLatin1Char('#'))) {
        *error = QStringLiteral("--publish needs a topic prefix without + or #: "
                                "mqtt://host[:port]/PREFIX, not %1")
                     .arg(maskedAddress(uri));
        return std::nullopt;
    }
    return address;
}

QString BrokerAddress::shown() const
{
    QString text = QLatin1String(tls ? "mqtts://" : "mqtt://");
    if (!user.isEmpty())
        text += user + (password.isEmpty() ? QString() : QLatin1String(":") + kMask) + "@";
    return text + host + ":" + QString::number(port) + "/" + prefix;
}

QString MqttPublisher::topicLevel(const QString &name)
{
    QString level = name;
    while (level.startsWith(QLatin1Char('/')))
        level.remove(0, 1);
    for (const QChar bad : {QLatin1Char('/'), QLatin1Char('+'), QLatin1Char('#')})
        level.replace(bad, QLatin1Char('_'));
    return level.isEmpty() ? QStringLiteral("_") : level;
}

MqttPublisher::MqttPublisher(BrokerAddress address, QString station,
                             std::function<void(QString)> tell, Voice voice)
    : m_address(std::move(address)), m_station(std::move(station)), m_tell(std::move(tell)),
      m_voice(voice)
{
    static Library library;
    m_root = m_address.prefix + "/" + topicLevel(m_station);
    // A clean session: what matters after a restart is in the journal, and
    // libmosquitto keeps what it has not seen acknowledged and sends it
    // again when it is back.
    m_mosq = mosquitto_new(nullptr, true, this);
    if (!m_mosq) {
        m_error = QStringLiteral("cannot start an MQTT client: out of memory");
        return;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(m_mosq, 100);
    // A message goes as soon as it is handed over, not after the last one's
    // acknowledgement.
    mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
    if (!m_address.user.isEmpty())
        mosquitto_username_pw_set(
            m_mosq, m_address.user.toUtf8().constData(),
            m_address.password.isEmpty() ? nullptr : m_address.password.toUtf8().constData());
    const QByteArray will = stationState("offline");
    const QByteArray statusTopic = (m_root + "/status").toUtf8();
    if (m_voice == Voice::Station)
        mosquitto_will_set(m_mosq, statusTopic.constData(), int(will.size()), will.constData(), 1,
                           true);
    if (m_address.tls) {
        if (m_address.caFile.isEmpty() || !QFileInfo(m_address.caFile).isReadable()) {
            m_error = QStringLiteral("mqtts:// needs a CA file that can be read (--publish-ca): %1")
                          .arg(m_address.caFile.isEmpty() ? QStringLiteral("none given")
                                                          : m_address.caFile);
            return;
        }
        const int rc = mosquitto_tls_set(m_mosq, QFile::encodeName(m_address.caFile).constData(),
                                         nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            m_error = QStringLiteral("TLS for %1: %2")
                          .arg(m_address.shown(), QString::fromUtf8(mosquitto_strerror(rc)));
            return;
        }
    }
    mosquitto_connect_callback_set(m_mosq, [](mosquitto *, void *self, int rc) {
        static_cast<MqttPublisher *>(self)->connected(rc);
    });
    mosquitto_disconnect_callback_set(m_mosq, [](mosquitto *, void *self, int rc) {
        static_cast<MqttPublisher *>(self)->disconnected(rc);
    });
    mosquitto_publish_callback_set(m_mosq, [](mosquitto *, void *self, int mid) {
        static_cast<MqttPublisher *>(self)->acknowledged(mid);
    });
    if (!m_wake.ok()) {
        m_error = QStringLiteral("cannot start an MQTT client: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_thread = std::thread([this] { run(); });
}

MqttPublisher::~MqttPublisher()
{
    m_stop = true;
    m_stopping.notify_all();
    m_wake.wake();
    if (m_thread.joinable())
        m_thread.join();
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

void MqttPublisher::pause(int ms)
{
    std::unique_lock lock(m_mutex);
    m_stopping.wait_for(lock, std::chrono::milliseconds(ms), [this] { return bool(m_stop); });
}

namespace {

// Why libmosquitto could not go on: the system's reason for a connection
// refused or lost, its own for the rest (a certificate not trusted).
QString failure(int rc)
{
    return rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno))
                                : QString::fromUtf8(mosquitto_strerror(rc));
}

} // namespace

void MqttPublisher::run()
{
    const QByteArray host = m_address.host.toUtf8();
    int delayMs = kFirstRetryMs;
    while (!m_stop) {
        // Without blocking: a broker that does not answer at all holds
        // nothing, not even the end of the station.
        int rc =
            mosquitto_connect_async(m_mosq, host.constData(), m_address.port, kKeepAliveSeconds);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = serve();
        bool wasConnected = false;
        bool refused = false;
        {
            std::lock_guard lock(m_mutex);
            wasConnected = m_connected;
            refused = m_refused;
            m_connected = false;
            m_away = true;
        }
        m_acknowledged.notify_all();
        if (m_stop)
            break;
        // A connection that ended before the broker took the login: the
        // broker is away (a refused login was told as such).
        if (!wasConnected && !refused)
            say(QStringLiteral("broker %1 away (%2): messages wait until it is back")
                    .arg(m_address.shown(), failure(rc)));
        if (wasConnected)
            delayMs = kFirstRetryMs;
        pause(delayMs);
        delayMs = std::min(delayMs * 2, kLastRetryMs);
    }
}

int MqttPublisher::serve()
{
    for (;;) {
        if (m_stop) {
            // A clean disconnect: the broker does not send the last will.
            mosquitto_disconnect(m_mosq);
            mosquitto_loop_write(m_mosq, 1);
            return MOSQ_ERR_SUCCESS;
        }
        handOver();
        const int socket = mosquitto_socket(m_mosq);
        if (socket < 0)
            return MOSQ_ERR_NO_CONN;
        pollfd fds[2] = {{socket, short(POLLIN | (mosquitto_want_write(m_mosq) ? POLLOUT : 0)), 0},
                         {m_wake.fd(), POLLIN, 0}};
        if (::poll(fds, 2, kLoopMs) < 0 && errno != EINTR)
            return MOSQ_ERR_ERRNO;
        if (fds[1].revents)
            m_wake.drain();
        int rc = MOSQ_ERR_SUCCESS;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            rc = mosquitto_loop_read(m_mosq, 1);
            // Acknowledge at once what the broker sent: a broker that
            // delays its small packets (Nagle's algorithm, mosquitto's
            // default) holds its next acknowledgement until ours, which
            // the kernel would otherwise delay by up to 40 ms.
            const int quick = 1;
            ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
        }
        if (rc == MOSQ_ERR_SUCCESS && (fds[0].revents & POLLOUT))
            rc = mosquitto_loop_write(m_mosq, 1);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_loop_misc(m_mosq);
        if (rc != MOSQ_ERR_SUCCESS)
            return rc;
    }
}

void MqttPublisher::handOver()
{
    std::deque<Message> ready;
    {
        std::lock_guard lock(m_mutex);
        if (!m_connected)
            return;
        ready.swap(m_queue);
    }
    for (const Message &message : ready) {
        // QoS 1: libmosquitto keeps it and sends it until the broker
        // acknowledges it, after a reconnection too.
        int mid = 0;
        const int rc =
            mosquitto_publish(m_mosq, &mid, message.topic.constData(), int(message.payload.size()),
                              message.payload.constData(), 1, message.retain);
        if (message.seq > 0 && (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN))
            m_recordMids[mid] = message.seq;
        if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
            {
                std::lock_guard lock(m_mutex);
                --m_waiting;
            }
            m_acknowledged.notify_all();
        }
    }
}

void MqttPublisher::say(const QString &news)
{
    {
        std::lock_guard lock(m_mutex);
        if (news == m_lastNews)
            return;
        m_lastNews = news;
    }
    if (m_tell)
        m_tell(withoutSecret(news, m_address.password));
}

void MqttPublisher::connected(int rc)
{
    if (rc != 0) {
        {
            std::lock_guard lock(m_mutex);
            m_refused = true;
            m_away = true;
        }
        m_acknowledged.notify_all();
        say(QStringLiteral("broker %1 refused the station: %2")
                .arg(m_address.shown(), QString::fromUtf8(mosquitto_connack_string(rc))));
        return;
    }
    bool again = false;
    {
        std::lock_guard lock(m_mutex);
        m_connected = true;
        m_refused = false;
        m_away = false;
        // Back after it was away, or after the station was told it was.
        again = m_everConnected || !m_lastNews.isEmpty();
        m_everConnected = true;
    }
    // The station's own status goes first on each connection, ahead of what
    // waited for it; a station that is ending stays offline.
    {
        std::lock_guard lock(m_mutex);
        if (!m_ending && m_voice == Voice::Station) {
            ++m_waiting;
            m_queue.push_front({(m_root + "/status").toUtf8(), stationState("online"), true});
        }
    }
    if (again)
        say(QStringLiteral("broker %1 back").arg(m_address.shown()));
}

void MqttPublisher::disconnected(int rc)
{
    bool refused = false;
    {
        std::lock_guard lock(m_mutex);
        m_connected = false;
        refused = m_refused;
    }
    m_acknowledged.notify_all();
    // A refusal was told as such.
    if (rc != 0 && !refused && !m_stop)
        say(QStringLiteral("broker %1 away (%2): messages wait until it is back")
                .arg(m_address.shown(), QString::fromUtf8(mosquitto_strerror(rc))));
}

void MqttPublisher::acknowledged(int mid)
{
    const auto record = m_recordMids.find(mid);
    if (record != m_recordMids.end()) {
        if (m_recordAcknowledged)
            m_recordAcknowledged(record->second);
        m_recordMids.erase(record);
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting > 0)
            --m_waiting;
    }
    m_acknowledged.notify_all();
}

void MqttPublisher::onRecordAcknowledged(std::function<void(std::int64_t)> acknowledged)
{
    m_recordAcknowledged = std::move(acknowledged);
}

bool MqttPublisher::publish(const QString &topic, const QByteArray &payload, bool retain,
                            bool record, std::int64_t seq)
{
    if (!m_error.isEmpty())
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting >= kMaxWaiting) {
            const bool tell = record && !m_droppedTold;
            m_droppedTold = m_droppedTold || record;
            if (tell && m_tell)
                m_tell(QStringLiteral("broker %1 away too long: %2 messages wait; further "
                                      "records are not published (they are in the journal)")
                           .arg(m_address.shown())
                           .arg(kMaxWaiting));
            return false;
        }
        ++m_waiting;
        m_queue.push_back({topic.toUtf8(), payload, retain, seq});
    }
    m_wake.wake();
    return true;
}

void MqttPublisher::publishRecord(const BoardRecord &record)
{
    publish(m_root + "/" + topicLevel(record.fixture) + "/record", json(record.toJson()), false,
            true, record.seq);
}

void MqttPublisher::publishStatus(const QString &fixture, const QJsonObject &status)
{
    publish(m_root + "/" + topicLevel(fixture) + "/status", json(status), true, false);
}

int MqttPublisher::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

void MqttPublisher::finish(int graceMs)
{
    if (!m_mosq || !m_error.isEmpty())
        return;
    // A station that ends is offline as much as one that died.
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    if (m_voice == Voice::Station)
        publish(m_root + "/status", stationState("offline"), true, false);
    // A broker still being reached is given the time; one known to be away
    // is not waited for.
    std::unique_lock lock(m_mutex);
    m_acknowledged.wait_for(lock, std::chrono::milliseconds(graceMs),
                            [this] { return m_away || m_waiting == 0; });
}

} // namespace lumaport::line
