// Console font files built byte by byte, straight from the PSF layout, for
// tests that need a font of a given shape or a damaged one.
#pragma once

#include <QByteArray>
#include <QList>

#include <zlib.h>

namespace lumaport::test {

inline void appendLe32(QByteArray &bytes, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

// A PSF 1 header: mode byte and glyph height.
inline QByteArray psf1Header(quint8 mode, quint8 height)
{
    return QByteArray("\x36\x04", 2) + char(mode) + char(height);
}

// A PSF 2 header with the given fields; headerSize 32 unless told.
inline QByteArray psf2Header(quint32 flags, quint32 count, quint32 charSize, quint32 height,
                             quint32 width, quint32 headerSize = 32, quint32 version = 0)
{
    QByteArray bytes("\x72\xb5\x4a\x86", 4);
    for (quint32 field : {version, headerSize, flags, count, charSize, height, width})
        appendLe32(bytes, field);
    return bytes;
}

// Glyph g of count glyphs, rows of one byte: row y is g + y, so every glyph
// differs and can be recognised in a picture.
inline QByteArray countingGlyphs(int count, int height)
{
    QByteArray bytes;
    for (int g = 0; g < count; ++g)
        for (int y = 0; y < height; ++y)
            bytes.append(char((g + y) & 0xFF));
    return bytes;
}

// bytes in gzip format, as Debian ships console fonts.
inline QByteArray gzipped(const QByteArray &bytes)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(bytes.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace lumaport::test
