/*
 * Unpacks gzip data in memory with zlib and turns each failure into a FontInputError that names
 * the input. isGzip() looks at the signature alone, so a caller can tell whether gunzip() is
 * needed. gunzip() grows its output by up to 64 KiB a round until the stream ends, the input runs
 * out or the limit is passed.
 */
#include "Gunzip.h"

#include "FontToolError.h"

#include <QString>

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace lumaport {

namespace {

[[noreturn]] void fail(const QString &message)
{
    throw FontInputError((message + u'.').toStdString());
}

} // namespace

bool isGzip(const QByteArray &bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
           static_cast<unsigned char>(bytes[1]) == 0x8B;
}

QByteArray gunzip(const QByteArray &bytes, qsizetype limit, const QString &name)
{
    const QString tooLarge =
        QStringLiteral("%1 is too large: it unpacks to more than %2 bytes").arg(name).arg(limit);
    const QString cutShort =
        QStringLiteral("%1 is cut short: its compressed data ends early").arg(name);

    z_stream stream{};
    // 16 + MAX_WBITS: a gzip wrapper around the largest window.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        fail(QStringLiteral("%1 cannot be unpacked: out of memory").arg(name));
    // Frees zlib's state on every way out, fail()'s exceptions included; it is set up only after
    // inflateInit2() has succeeded.
    struct End
    {
        z_stream *stream;
        ~End() { inflateEnd(stream); }
    } end{&stream};

    if (bytes.size() > qsizetype(UINT_MAX))
        fail(tooLarge);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = static_cast<uInt>(bytes.size());

    // Room for one byte past the limit tells "exactly limit" from "more".
    constexpr qsizetype kChunk = 64 * 1024;
    QByteArray out;
    for (;;) {
        if (out.size() > limit)
            fail(tooLarge);
        const qsizetype before = out.size();
        // Never 0, as out holds at most limit bytes here. With a limit of 100000 the rounds offer
        // 65536 and then 34465 bytes, 100001 in all, and filling the last one trips the size
        // check.
        const qsizetype room = std::min(kChunk, limit + 1 - before);
        out.resize(before + room);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + before);
        stream.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        out.resize(before + room - qsizetype(stream.avail_out));

        if (status == Z_STREAM_END)
            break;
        if (status != Z_OK && status != Z_BUF_ERROR)
            fail(QStringLiteral("%1 is damaged: it cannot be unpacked (%2)")
                     .arg(name, QString::fromLatin1(stream.msg ? stream.msg : "bad data")));
        // Output room left over means inflate wanted more input than there is.
        if (stream.avail_in == 0 && stream.avail_out != 0)
            fail(cutShort);
    }
    // The stream may end in the very round that fills the extra byte, which leaves the loop before
    // its own check.
    if (out.size() > limit)
        fail(tooLarge);
    return out;
}

} // namespace lumaport
