/*
 * Logs in to an MQTT broker with a short-lived client, publishes one small message and turns the
 * broker's replies into a verdict with a text. One thread does it all: the callbacks run inside
 * mosquitto_loop and write the reason codes into a Progress on the stack, which the loop reads
 * after each turn. A refusal, a client error, an acknowledgement or the deadline ends it.
 */
#include "BrokerCheck.h"

#include "SecretText.h"

#include <QDateTime>
#include <QFile>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cerrno>
#include <cstring>

namespace lumaport::line {

namespace {

// Filled in by the callbacks. -1 stands for "not arrived yet", since 0 is already the code for
// success.
struct Progress
{
    bool connected = false;
    int connack = -1; // the broker's reason code for the login
    int mid = -1;
    int puback = -1; // its reason code for the message
};

QString clientError(int rc)
{
    // MOSQ_ERR_ERRNO says only that a system call failed; the reason itself is in errno.
    return rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno))
                                : QString::fromUtf8(mosquitto_strerror(rc));
}

} // namespace

BrokerCheck checkBroker(const BrokerAddress &address, const QString &topic, int timeoutMs)
{
    mosquitto_lib_init();
    BrokerCheck check;
    Progress progress;
    // A null id is accepted only with a clean session; the callbacks get &progress back as their
    // data.
    mosquitto *mosq = mosquitto_new(nullptr, true, &progress);
    if (!mosq) {
        check.text = QStringLiteral("cannot start an MQTT client: out of memory");
        return check;
    }
    const auto told = [&](const QString &text) {
        check.text = withoutSecret(text, address.password);
        return check;
    };
    // Before version 5 a PUBACK carries no reason code, so a refused message could not be told
    // from an accepted one.
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    if (!address.user.isEmpty())
        mosquitto_username_pw_set(
            mosq, address.user.toUtf8().constData(),
            address.password.isEmpty() ? nullptr : address.password.toUtf8().constData());
    if (address.tls) {
        const int rc = mosquitto_tls_set(mosq, QFile::encodeName(address.caFile).constData(),
                                         nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            mosquitto_destroy(mosq);
            return told(QStringLiteral("TLS: %1").arg(clientError(rc)));
        }
    }
    mosquitto_connect_v5_callback_set(
        mosq, [](mosquitto *, void *data, int rc, int, const mosquitto_property *) {
            auto *seen = static_cast<Progress *>(data);
            seen->connack = rc;
            seen->connected = rc == 0;
        });
    mosquitto_publish_v5_callback_set(
        mosq, [](mosquitto *, void *data, int mid, int reason, const mosquitto_property *) {
            auto *seen = static_cast<Progress *>(data);
            if (mid == seen->mid)
                seen->puback = reason;
        });
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + timeoutMs;
    const auto left = [&] { return deadline - QDateTime::currentMSecsSinceEpoch(); };
    int rc = mosquitto_connect_async(mosq, address.host.toUtf8().constData(), address.port, 30);
    // Callers build text, and so read errno, before the calls in here can change it. The one loop
    // turn lets the DISCONNECT go out; mosq is gone afterwards, so the result must be returned at
    // once.
    const auto end = [&](const QString &text, bool ok) {
        mosquitto_disconnect(mosq);
        mosquitto_loop(mosq, 100, 1);
        mosquitto_destroy(mosq);
        check.ok = ok;
        return told(text);
    };
    if (rc != MOSQ_ERR_SUCCESS)
        return end(QStringLiteral("not reached: %1").arg(clientError(rc)), false);
    const QByteArray topicBytes = topic.toUtf8();
    const QByteArray payload =
        QStringLiteral("{\"check\":%1}").arg(QDateTime::currentMSecsSinceEpoch()).toUtf8();
    while (left() > 0) {
        // Waits in slices of at most 100 ms, so the deadline is looked at again: with 40 ms left
        // it waits 40.
        rc = mosquitto_loop(mosq, int(std::min<qint64>(left(), 100)), 1);
        // Looked at before rc, as a broker that refuses a login also closes the connection, and
        // its reason says more than the lost connection.
        if (progress.connack > 0)
            return end(QStringLiteral("login refused: %1")
                           .arg(QString::fromUtf8(mosquitto_reason_string(progress.connack))),
                       false);
        if (rc != MOSQ_ERR_SUCCESS)
            return end(QStringLiteral("not reached: %1").arg(clientError(rc)), false);
        // mid stays negative until the message is published, so it goes out once. The PUBACK is
        // read in a later loop turn, when mid is already set for the callback to compare.
        if (progress.connected && progress.mid < 0) {
            rc = mosquitto_publish_v5(mosq, &progress.mid, topicBytes.constData(),
                                      int(payload.size()), payload.constData(), 1, false, nullptr);
            if (rc != MOSQ_ERR_SUCCESS)
                return end(QStringLiteral("cannot publish: %1").arg(clientError(rc)), false);
        }
        // Codes from 0x80 up are failures: 0x87 (not authorized) ends here, while 0x10 (no
        // matching subscribers) goes on to the success below. This test must come first, as the
        // next one takes any code.
        if (progress.puback >= 0x80)
            return end(QStringLiteral("logged in; a message on %1 refused: %2")
                           .arg(topic, QString::fromUtf8(mosquitto_reason_string(progress.puback))),
                       false);
        if (progress.puback >= 0)
            return end(QStringLiteral("logged in%1, published on %2")
                           .arg(address.tls ? QStringLiteral(" over TLS") : QString(), topic),
                       true);
    }
    return end(progress.connected
                   ? QStringLiteral("logged in; no acknowledgement of a message on %1 within %2 s")
                         .arg(topic)
                         .arg(timeoutMs / 1000)
                   : QStringLiteral("no answer within %1 s").arg(timeoutMs / 1000),
               false);
}

} // namespace lumaport::line
