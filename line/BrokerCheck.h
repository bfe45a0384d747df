// A check of a station's broker before a shift, as the station will use it:
// reached (and TLS, with the CA given), the login taken, and the right to
// publish on the station's topics, learnt from the broker's own answer to
// one message (MQTT v5's PUBACK reason code: "not authorized").
#pragma once

#include "line/MqttPublisher.h"

#include <QString>

namespace lumaport::line {

struct BrokerCheck
{
    bool ok = false;
    // What was found: "logged in, published on PREFIX/STATION/check", or
    // why not ("not authorized", libmosquitto's reason), never a password.
    QString text;
};

// Connects to address (MQTT v5), publishes one message at QoS 1, not
// retained, on topic and waits for the broker's acknowledgement, timeoutMs
// at most for all of it.
BrokerCheck checkBroker(const BrokerAddress &address, const QString &topic, int timeoutMs);

} // namespace lumaport::line
