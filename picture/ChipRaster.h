// The chip's field as ink and ground, one value a chip pixel: what the
// analog picture draws from and what the picture check expects. Drawn by
// renderScreen() (screen/ScreenImage.h), so the cursor, the modes, the
// vertical position and a screen switched off count as the screen shows
// them; the field around the cells is black, as the chip sends it.
#pragma once

#include "screen/ChipScreen.h"

#include <QPoint>

#include <cstdint>
#include <vector>

namespace lumaport::picture {

struct ChipRaster
{
    int width = 0, height = 0; // the field in chip pixels (a PAL field: 384 x 288)
    QPoint cellOrigin;         // chip pixel of cell 0,0's top left corner
    std::vector<float> ink;    // width x height, 1 for white, 0 for black

    float at(int x, int y) const
    {
        return ink[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    float &at(int x, int y) { return ink[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

ChipRaster chipRaster(const lumaport::sim::ChipScreen &screen);

// The lines of a field of the standard: 288 or 240.
int fieldLines(lumaport::sim::VideoStandard standard);

// A small deterministic generator, the same on every platform (the
// standard library's distributions are not).
class Noise
{
public:
    explicit Noise(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next();
    double uniform();  // [0, 1)
    double gaussian(); // mean 0, sd 1
    int below(int n);  // 0..n-1
private:
    std::uint64_t m_state;
    bool m_haveSpare = false;
    double m_spare = 0;
};

} // namespace lumaport::picture
