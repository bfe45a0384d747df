// Unpacking of gzip-compressed files, within a memory limit.
#pragma once

#include <QByteArray>
#include <QString>

namespace lumaport {

// True when bytes start with the gzip signature (1F 8B).
bool isGzip(const QByteArray &bytes);

// The unpacked contents of the gzip data in bytes (the first member; anything
// after it is ignored). Unpacking stops as soon as the output would pass
// limit bytes, so a small file that claims to unpack to gigabytes costs no
// more than limit.
//
// Throws FontInputError (each message ends with a period):
//   "<name> is damaged: it cannot be unpacked (<zlib's reason>)"
//   "<name> is cut short: its compressed data ends early"
//   "<name> is too large: it unpacks to more than <limit> bytes"
QByteArray gunzip(const QByteArray &bytes, qsizetype limit, const QString &name);

} // namespace lumaport
