// A password never shows: not in a message, the status line, a record or a
// log. Wherever the station shows where its records go, it shows the address
// with the password masked; a message that may quote an address (libpq's,
// a usage error's) has every piece of its passwords masked, however the
// password is written: percent-encoded or not, with '@', '/', ':', '#' or
// spaces in it.
#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace lumaport::line {

inline constexpr const char *kMask = "***";

// Where the passwords stand in address (a URI, postgresql://user:secret@host
// /db?password=secret, mqtt://..., or a libpq key=value string): the start
// and length of each. Read leniently, taking in too much rather than too
// little: a URI's password runs from the first ':' of its user info to the
// address's last '@', so that a password with a raw '@' or '/' is masked
// whole; a password= value runs to the next parameter, so that the words a
// parser would take for the next one are masked with it.
std::vector<std::pair<qsizetype, qsizetype>> secretSpans(const QString &address);

// Whether address holds a password of its own (rather than leaving it to a
// password file or the environment).
bool holdsPassword(const QString &address);

// address with every password in it masked.
QString maskedAddress(const QString &address);

// text, a message about address, with every password of address masked: as
// written, percent-decoded, and any quoted piece of the text ("pa", 'u:pa')
// that is a piece of a password as address has it. Then, as maskedText()
// does, the passwords of any other address in text.
QString withoutSecrets(QString text, const QString &address);

// text with the passwords of every address in it masked, and of each of
// addresses (the words of a command line, say), which text may quote whole or
// in part.
QString maskedText(QString text, const QStringList &addresses = {});

// text with every occurrence of secret masked; text as it is for an empty
// secret.
QString withoutSecret(QString text, const QString &secret);

} // namespace lumaport::line
