#include "MqttPublisher.h"

#include "BoardRecord.h"
#include "SecretText.h"
#include "StationName.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrl>

#include <mosquitto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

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

// The last will, set anew for each connection: the broker sends it as it
// was set and stamps nothing, so it says when the station connected, not
// when it died ("time" would claim that).
QByteArray lastWill()
{
    return json({{QStringLiteral("state"), QStringLiteral("offline")},
                 {QStringLiteral("lost"), true},
                 {QStringLiteral("connected"), QDateTime::currentMSecsSinceEpoch()}});
}

// A topic as a message may show it: a long one cut.
QString shownTopic(const QByteArray &topic)
{
    constexpr int kShown = 100;
    return topic.size() <= kShown ? QString::fromUtf8(topic)
                                  : QString::fromUtf8(topic.left(kShown)) + QStringLiteral("...");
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
    qsizetype i = 0;
    while (i < name.size() && name.at(i) == QLatin1Char('/'))
        ++i;
    QString level;
    qsizetype bytes = 0;
    bool marked = false; // a character written '_' that is not a separator, or a cut
    while (i < name.size()) {
        int units = 1;
        const char32_t c = codePointAt(name, i, &units);
        QString piece = name.mid(i, units);
        i += units;
        if (c == U'/' || c == U'+' || c == U'#') {
            piece = QStringLiteral("_");
        } else if (unprintable(c)) {
            piece = QStringLiteral("_");
            marked = true;
        }
        const qsizetype size = piece.toUtf8().size();
        if (bytes + size > kMaxLevelBytes) {
            marked = true;
            break;
        }
        level += piece;
        bytes += size;
    }
    if (level.isEmpty() && !marked)
        return QStringLiteral("_");
    if (marked)
        level += QLatin1Char('~') + sha256Hex(name.toUtf8()).left(8);
    return level;
}

MqttPublisher::MqttPublisher(BrokerAddress address, QString station,
                             std::function<void(QString)> tell, Voice voice, RetryPause *pause)
    : m_address(std::move(address)), m_station(std::move(station)), m_tell(std::move(tell)),
      m_voice(voice), m_pause(pause)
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
    // The will is set again before each connection; a topic the broker
    // would not take fails here, before the first board.
    const QByteArray will = lastWill();
    const QByteArray statusTopic = (m_root + "/status").toUtf8();
    if (m_voice == Voice::Station) {
        const int willRc = mosquitto_will_set(m_mosq, statusTopic.constData(), int(will.size()),
                                              will.constData(), 1, true);
        if (willRc != MOSQ_ERR_SUCCESS) {
            m_error = QStringLiteral("cannot publish on %1: the topic %2: %3")
                          .arg(m_address.shown(), shownTopic(statusTopic),
                               QString::fromUtf8(mosquitto_strerror(willRc)));
            return;
        }
    }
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
    mosquitto_log_callback_set(m_mosq, [](mosquitto *, void *self, int level, const char *text) {
        static_cast<MqttPublisher *>(self)->logged(level, text);
    });
    mosquitto_message_callback_set(
        m_mosq, [](mosquitto *, void *self, const mosquitto_message *message) {
            static_cast<MqttPublisher *>(self)->arrived(QByteArray(message->topic), message->retain,
                                                        message->payloadlen);
        });
    mosquitto_subscribe_callback_set(m_mosq,
                                     [](mosquitto *, void *self, int mid, int, const int *) {
                                         static_cast<MqttPublisher *>(self)->subscribed(mid);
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
    {
        // Under the lock: a pause that has just found m_stop false is then
        // waiting when the notification comes, not about to.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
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
    waitBeforeRetry(m_pause, lock, m_stopping, std::chrono::milliseconds(ms),
                    [this] { return bool(m_stop); });
}

namespace {

// Why libmosquitto could not go on: the system's reason for a connection
// refused or lost, its own for the rest.
QString failure(int rc)
{
    return rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno))
                                : QString::fromUtf8(mosquitto_strerror(rc));
}

} // namespace

QString MqttPublisher::awayNews(int rc) const
{
    if (!m_tlsReason.isEmpty())
        return QStringLiteral("broker %1: the TLS handshake failed (%2): messages wait until it "
                              "succeeds")
            .arg(m_address.shown(), m_tlsReason);
    return QStringLiteral("broker %1 away (%2): messages wait until it is back")
        .arg(m_address.shown(), failure(rc));
}

void MqttPublisher::logged(int level, const char *text)
{
    // libmosquitto takes OpenSSL's errors off its queue to log them, and
    // says no more than "A TLS error occurred." itself: its log is where
    // the reason is. The first error of a handshake is its cause.
    const QString line = QString::fromUtf8(text);
    if (level != MOSQ_LOG_ERR || !line.startsWith(QLatin1String("OpenSSL Error")) ||
        !m_tlsReason.isEmpty())
        return;
    // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
    m_tlsReason = line.mid(line.lastIndexOf(QLatin1Char(':')) + 1).trimmed();
    // Why the certificate was not trusted (another CA, a name that is not
    // the broker's, a date): the connection's own verdict, still open here.
    auto *ssl = static_cast<SSL *>(mosquitto_ssl_get(m_mosq));
    if (!ssl)
        return;
    long verdict = SSL_get_verify_result(ssl);
    // libmosquitto checks the broker's name itself, after OpenSSL's checks,
    // and leaves its mismatch unnamed: the certificate the broker sent is
    // checked again here, with OpenSSL's own check, to name it.
    STACK_OF(X509) *chain = SSL_get_peer_cert_chain(ssl);
    if (verdict == X509_V_ERR_UNSPECIFIED && chain && sk_X509_num(chain) > 0) {
        X509 *certificate = sk_X509_value(chain, 0);
        const QByteArray host = m_address.host.toUtf8();
        const int ip = X509_check_ip_asc(certificate, host.constData(), 0);
        if (ip == 0)
            verdict = X509_V_ERR_IP_ADDRESS_MISMATCH;
        else if (ip < 0 && X509_check_host(certificate, host.constData(), std::size_t(host.size()),
                                           0, nullptr) == 0)
            verdict = X509_V_ERR_HOSTNAME_MISMATCH;
    }
    if (verdict != X509_V_OK)
        m_tlsReason +=
            QStringLiteral(": ") + QString::fromUtf8(X509_verify_cert_error_string(verdict));
}

void MqttPublisher::run()
{
    const QByteArray host = m_address.host.toUtf8();
    int delayMs = kFirstRetryMs;
    while (!m_stop) {
        m_tlsReason.clear();
        const QByteArray will = lastWill();
        const QByteArray statusTopic = (m_root + "/status").toUtf8();
        if (m_voice == Voice::Station)
            mosquitto_will_set(m_mosq, statusTopic.constData(), int(will.size()), will.constData(),
                               1, true);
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
            // Not m_connected: the end of the connection, inside serve(),
            // has already cleared it.
            wasConnected = m_loggedIn;
            m_loggedIn = false;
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
            say(awayNews(rc));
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
            // What finish() left (the station offline) goes ahead of a clean
            // disconnect, after which the broker does not send the last will.
            handOver();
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
    for (const Message &message : ready)
        handTo(message.topic, message.payload, message.retain, message.seq);
}

void MqttPublisher::handTo(const QByteArray &topic, const QByteArray &payload, bool retain,
                           std::int64_t seq)
{
    m_published.insert(topic);
    // QoS 1: libmosquitto keeps it and sends it until the broker
    // acknowledges it, after a reconnection too.
    int mid = 0;
    const int rc = mosquitto_publish(m_mosq, &mid, topic.constData(), int(payload.size()),
                                     payload.isEmpty() ? nullptr : payload.constData(), 1, retain);
    if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN) {
        if (seq > 0)
            m_recordMids[mid] = seq;
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        --m_waiting;
    }
    m_acknowledged.notify_all();
    say(QStringLiteral("broker %1: a message on %2 is not published: %3")
            .arg(m_address.shown(), shownTopic(topic), QString::fromUtf8(mosquitto_strerror(rc))));
}

void MqttPublisher::arrived(const QByteArray &topic, bool retained, int size)
{
    // Only what the broker kept from before: this run's own statuses come
    // back unretained while the subscription lasts.
    const QByteArray root = m_root.toUtf8() + '/';
    if (!retained || size == 0 || !topic.startsWith(root) || !topic.endsWith("/status") ||
        m_published.count(topic) != 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        ++m_waiting;
    }
    // An empty retained message takes the broker's stored one away.
    handTo(topic, {}, true);
}

void MqttPublisher::subscribed(int mid)
{
    // The broker sends what it kept as it takes the subscription: by the
    // acknowledgement it is on its way, and the subscription has done.
    if (mid == m_staleMid)
        mosquitto_unsubscribe(m_mosq, nullptr, (m_root + "/+/status").toUtf8().constData());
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
        m_loggedIn = true;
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
    // Only a station's own publisher clears what it left: results publish
    // leaves the statuses alone.
    if (!m_staleAsked && m_voice == Voice::Station) {
        // What an earlier run of the station left, asked once per run: it
        // is stale whenever the broker has it, and this run's statuses are
        // published over it anyway.
        m_staleAsked = true;
        mosquitto_subscribe(m_mosq, &m_staleMid, (m_root + "/+/status").toUtf8().constData(), 0);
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
        say(awayNews(rc));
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
    bool tell = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting < kMaxWaiting) {
            ++m_waiting;
            m_queue.push_back({topic.toUtf8(), payload, retain, seq});
        } else {
            tell = record && !m_droppedTold;
            m_droppedTold = m_droppedTold || record;
        }
    }
    if (!tell) {
        m_wake.wake();
        return true;
    }
    // Told outside the lock: tell may ask the publisher.
    if (m_tell)
        m_tell(QStringLiteral("broker %1 away too long: %2 messages wait; further "
                              "records are not published (they are in the journal)")
                   .arg(m_address.shown())
                   .arg(kMaxWaiting));
    return false;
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

void MqttPublisher::finish(int graceMs, const std::function<bool()> &stopped)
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
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    bool cut = false;
    // A stop signal wakes nobody here: it is looked for every kSliceMs.
    constexpr auto kSliceMs = std::chrono::milliseconds(50);
    std::unique_lock lock(m_mutex);
    while (!(m_away || m_waiting == 0)) {
        const auto now = Clock::now();
        if (!cut && stopped && stopped()) {
            cut = true;
            deadline = std::min(deadline, now + std::chrono::milliseconds(kStoppedGraceMs));
        }
        if (now >= deadline)
            return;
        m_acknowledged.wait_for(lock, std::min<Clock::duration>(deadline - now, kSliceMs));
    }
}

} // namespace lumaport::line
