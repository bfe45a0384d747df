/*
 * Stores a growing byte sequence in equal chunks addressed by absolute offset: offset /
 * kChunkBytes gives the chunk's number, and subtracting m_firstChunk gives its place in the deque.
 * append() fills the last chunk and adds more at the back, while dropBefore() removes whole chunks
 * at the front, so offsets stay valid until clear().
 */
#include "ChunkedBytes.h"

#include <algorithm>
#include <cstring>

namespace lumaport {

void ChunkedBytes::append(const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 inChunk = m_end % kChunkBytes;
        // On a chunk boundary the next chunk is not there yet: with m_end at 2 MiB, m_firstChunk 1
        // and one chunk held, 2 - 1 equals 1 and a chunk is added.
        if (inChunk == 0 && m_end / kChunkBytes - m_firstChunk == qint64(m_chunks.size())) {
            // Uninitialised: the system hands out the pages as they are written.
            m_chunks.push_back(std::make_unique_for_overwrite<char[]>(std::size_t(kChunkBytes)));
        }
        const qint64 n = std::min(size, kChunkBytes - inChunk);
        std::memcpy(m_chunks.back().get() + inChunk, data, std::size_t(n));
        m_end += n;
        data += n;
        size -= n;
    }
}

char ChunkedBytes::at(qint64 offset) const
{
    Q_ASSERT(offset >= m_begin && offset < m_end);
    return chunkData(offset / kChunkBytes)[offset % kChunkBytes];
}

void ChunkedBytes::copy(qint64 offset, qint64 size, char *dest) const
{
    Q_ASSERT(offset >= m_begin && offset + size <= m_end);
    forEachSpan(offset, offset + size, [&dest](const char *data, qint64 n) {
        std::memcpy(dest, data, std::size_t(n));
        dest += n;
    });
}

void ChunkedBytes::dropBefore(qint64 offset)
{
    // Without this cap an offset past the end would drop the partly filled last chunk and leave
    // m_begin beyond m_end.
    offset = std::min(offset, m_end);
    while (!m_chunks.empty() && (m_firstChunk + 1) * kChunkBytes <= offset) {
        m_chunks.pop_front();
        ++m_firstChunk;
    }
    m_begin = std::max(m_begin, m_firstChunk * kChunkBytes);
}

void ChunkedBytes::clear()
{
    m_chunks.clear();
    m_firstChunk = 0;
    m_begin = 0;
    m_end = 0;
}

} // namespace lumaport
