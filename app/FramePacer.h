// When the received-data pane shows what the reader handed over: at most once
// a screen frame. More showings than that nobody sees, and each costs a
// layout and a paint.
//
// A run that follows a quiet spell shows at once; one that comes within a
// frame of the last showing waits for the rest of that frame, gathering the
// runs that come meanwhile. Times are the caller's, in milliseconds on any
// steady clock, so the rule is checked without waiting.
#pragma once

#include <cstdint>
#include <optional>

namespace lumaport {

class FramePacer
{
public:
    // One screen frame at 60 Hz.
    static constexpr std::int64_t kFrameMilliseconds = 16;

    // A run was taken at now: 0 to show it at once, else how long to wait.
    std::int64_t delayAt(std::int64_t now) const
    {
        if (!m_lastShown)
            return 0;
        const std::int64_t since = now - *m_lastShown;
        return since >= kFrameMilliseconds ? 0 : kFrameMilliseconds - since;
    }
    // What was taken was shown at now.
    void shownAt(std::int64_t now) { m_lastShown = now; }

private:
    std::optional<std::int64_t> m_lastShown;
};

} // namespace lumaport
