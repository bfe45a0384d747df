// The model of a board's screen, read from the bytes it was sent.
#include "SentScreen.h"

#include "screen/ChipDecoder.h"

#include <chrono>

namespace lumaport::cli {

void SentScreen::sent(const std::uint8_t *data, std::size_t size)
{
    sent(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
}

void SentScreen::sent(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    m_writes.emplace_back(bytes.toByteArray());
    m_bytes += std::size_t(bytes.size());
}

void SentScreen::clear()
{
    m_writes.clear();
    m_bytes = 0;
}

sim::ChipScreen SentScreen::expected(const sim::ScreenGeometry &geometry) const
{
    sim::ChipScreen screen(geometry);
    sim::ChipDecoder decoder;
    // A second between writes: longer than any pause a font block needs, so
    // that the decoder takes every block the bench sent.
    sim::SimTime at{};
    for (const QByteArray &write : m_writes) {
        at += std::chrono::seconds(1);
        for (const sim::SimEvent &event : decoder.feed(write, at))
            screen.apply(event);
    }
    screen.write(decoder.openText());
    return screen;
}

} // namespace lumaport::cli
