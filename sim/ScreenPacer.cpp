/*
 * One flag gathers all changes until shown() clears it and restarts the interval.
 */
#include "ScreenPacer.h"

namespace lumaport::sim {

std::optional<SimTime> ScreenPacer::dueAt() const
{
    if (!m_pending)
        return std::nullopt;
    // With a 100 ms interval, a showing at 500 makes the next due at 600.
    return m_lastShown ? *m_lastShown + m_interval : SimTime::min();
}

bool ScreenPacer::due(SimTime now) const
{
    const std::optional<SimTime> at = dueAt();
    return at && now >= *at;
}

void ScreenPacer::shown(SimTime now)
{
    m_pending = false;
    m_lastShown = now;
}

} // namespace lumaport::sim
