// A password never shows: not in a message, the status line, a record or a
// log. Wherever the station shows where its records go, it shows the address
// with the password masked.
#pragma once

#include <QString>

namespace lumaport::line {

inline constexpr const char *kMask = "***";

// A URI (postgresql://user:secret@host/db?password=secret, mqtt://...) or a
// libpq key=value string with every password in it masked.
QString maskedAddress(const QString &address);

// text with every occurrence of secret masked; text as it is for an empty
// secret.
QString withoutSecret(QString text, const QString &secret);

} // namespace lumaport::line
