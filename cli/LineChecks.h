// What a station's addresses are checked for before its first board: a
// --results address libpq cannot take, a --publish address that is not an
// MQTT broker's, a CA file that is not a certificate, a CA without TLS or
// TLS without a CA are usage errors (status 2), told at once rather than as
// each record is refused. A password written into an address is warned of:
// any user's ps reads a command line.
#pragma once

#include <QString>

#include <functional>
#include <string>

namespace lumaport::cli {

// Throws UsageError for a --results address that libpq cannot take, its
// password masked. The Windows build, which has no libpq, checks nothing
// (LineServers_windows.cpp): --results is refused there as such.
void checkDatabaseAddress(const QString &address);

// Throws UsageError for a --publish address that is not mqtt:// or mqtts://
// with a host and a prefix, for mqtts:// without caFile, caFile with mqtt://,
// and a caFile that cannot be read or holds no PEM certificate.
void checkBrokerAddress(const QString &address, const QString &caFile);

// Why the file at path is not a PEM certificate ("-----BEGIN
// CERTIFICATE-----" and its DER); empty when it is.
QString certificateProblem(const QString &path);

// The warning, one line, for a password written into option's address on
// the command line; empty when address holds none. For --results it points
// to ~/.pgpass and PGPASSFILE, for --publish to --publish-password-file.
std::string passwordWarning(const char *option, const QString &address);

} // namespace lumaport::cli
