// An append-only run of bytes held in fixed-size chunks.
//
// Bytes are addressed by their offset since the store began (or was last
// cleared). Appending never moves what is held, and the oldest chunks can be
// let go, so a long history costs one byte per byte and no copying as it grows.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <deque>
#include <memory>

namespace lumaport {

class ChunkedBytes
{
public:
    static constexpr qint64 kChunkBytes = qint64(1) << 20;

    // The offset of the oldest byte held, and one past the newest.
    qint64 begin() const { return m_begin; }
    qint64 end() const { return m_end; }
    qint64 size() const { return m_end - m_begin; }

    void append(const char *data, qint64 size);
    // The byte at offset, which must be held.
    char at(qint64 offset) const;
    // Copies [offset, offset + size), which must be held, to dest.
    void copy(qint64 offset, qint64 size, char *dest) const;
    // Calls span(data, size) for the held bytes of [from, to) in order, one
    // call per contiguous piece.
    template <typename Span> void forEachSpan(qint64 from, qint64 to, Span span) const
    {
        while (from < to) {
            const qint64 chunk = from / kChunkBytes;
            const qint64 inChunk = from % kChunkBytes;
            const qint64 n = std::min(to - from, kChunkBytes - inChunk);
            span(chunkData(chunk) + inChunk, n);
            from += n;
        }
    }
    // The held bytes from offset to the end of its chunk (or of the store):
    // their address, and how many there are in *available.
    const char *contiguous(qint64 offset, qint64 *available) const
    {
        *available = std::min(m_end, (offset / kChunkBytes + 1) * kChunkBytes) - offset;
        return chunkData(offset / kChunkBytes) + offset % kChunkBytes;
    }
    // Lets go of the chunks that hold only bytes before offset; begin() moves
    // to the first byte of the first chunk kept.
    void dropBefore(qint64 offset);
    // Holds nothing and starts again at offset 0.
    void clear();

private:
    const char *chunkData(qint64 chunk) const
    {
        return m_chunks[std::size_t(chunk - m_firstChunk)].get();
    }

    std::deque<std::unique_ptr<char[]>> m_chunks;
    qint64 m_firstChunk = 0; // number of m_chunks.front()
    qint64 m_begin = 0;
    qint64 m_end = 0;
};

} // namespace lumaport
