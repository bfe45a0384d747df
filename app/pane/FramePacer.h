// When the received-data pane draws what came in: at most once a frame. More
// drawings than that nobody sees, and each costs a layout and a paint.
//
// A change after a quiet spell is drawn at once. While changes keep coming
// within frames, the next drawing waits for the rest of the frame, and frames
// grow from kFrameMilliseconds to kLongestFrameMilliseconds, so that a chip
// that talks without pause is followed some ten times a second without a
// drawing for every run of bytes. Times are the caller's, in milliseconds on
// any steady clock, so the rule is checked without waiting.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace lumaport {

class FramePacer
{
public:
    static constexpr std::int64_t kFrameMilliseconds = 40;
    static constexpr std::int64_t kLongestFrameMilliseconds = 100;

    // A change came at now and no drawing waits for it yet: 0 to draw at
    // once, else how long to wait for the end of the frame (the frame after
    // that one is then longer).
    std::int64_t delayAt(std::int64_t now)
    {
        const std::int64_t since = m_lastDrawn ? now - *m_lastDrawn : m_frame;
        if (since >= m_frame) {
            // After a quiet spell: frames are short again.
            m_frame = kFrameMilliseconds;
            return 0;
        }
        const std::int64_t delay = m_frame - since;
        m_frame = std::min(2 * m_frame, kLongestFrameMilliseconds);
        return delay;
    }
    // Everything was drawn at now.
    void drawnAt(std::int64_t now) { m_lastDrawn = now; }

private:
    std::optional<std::int64_t> m_lastDrawn;
    std::int64_t m_frame = kFrameMilliseconds;
};

} // namespace lumaport
