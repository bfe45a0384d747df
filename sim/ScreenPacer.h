// Keeps the screen's picture from being rewritten more often than once per
// interval, while the last change is always shown in the end.
//
// The pacer keeps no clock: callers pass the times, so a test can drive it
// without waiting.
#pragma once

#include "screen/SimEvent.h"

#include <optional>

namespace lumaport::sim {

class ScreenPacer
{
public:
    // Ten pictures a second at most.
    static constexpr std::chrono::milliseconds kDefaultInterval{100};

    explicit ScreenPacer(SimClock::duration interval = kDefaultInterval) : m_interval(interval) {}

    // Something the picture shows has changed.
    void changed() { m_pending = true; }
    // True while a change has not been shown.
    bool pending() const { return m_pending; }
    // When the pending change may be shown: at once after a quiet interval,
    // else one interval after the last showing. Nothing when none is pending.
    std::optional<SimTime> dueAt() const;
    // True when a change is pending and may be shown at now.
    bool due(SimTime now) const;
    // The picture was shown at now: the pending change is done.
    void shown(SimTime now);

private:
    SimClock::duration m_interval;
    bool m_pending = false;
    std::optional<SimTime> m_lastShown;
};

} // namespace lumaport::sim
