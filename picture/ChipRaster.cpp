/*
 * Reduces a rendered screen to a mask of ones and zeros, and supplies repeatable random numbers.
 * The uniform, Gaussian and integer draws all advance one state through next(), so adding or
 * reordering calls changes the values that follow.
 */
#include "ChipRaster.h"

#include "screen/ScreenImage.h"

#include <cmath>

namespace lumaport::picture {

ChipRaster chipRaster(const sim::ChipScreen &screen)
{
    // Scale 1 here and in the layout keeps cellOrigin in the same pixels as the mask.
    const QImage image = sim::renderScreen(screen, 1);
    const sim::ScreenLayout layout(screen, 1);
    ChipRaster raster;
    raster.width = image.width();
    raster.height = image.height();
    raster.cellOrigin = layout.cell(0, 0).topLeft();
    raster.ink.resize(std::size_t(raster.width) * std::size_t(raster.height));
    for (int y = 0; y < raster.height; ++y) {
        // The cast relies on renderScreen() giving 32-bit pixels.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < raster.width; ++x)
            raster.at(x, y) = line[x] == kChipColours.ink ? 1.0f : 0.0f;
    }
    return raster;
}

int fieldLines(sim::VideoStandard standard)
{
    return standard == sim::VideoStandard::Pal ? sim::kPalLines : sim::kNtscLines;
}

std::uint64_t Noise::next()
{
    // splitmix64
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double Noise::uniform()
{
    // The top 53 bits over 2^53 fill a double exactly, so the result stays below 1.
    return double(next() >> 11) * (1.0 / 9007199254740992.0);
}

double Noise::gaussian()
{
    if (m_haveSpare) {
        m_haveSpare = false;
        return m_spare;
    }
    // Zero is drawn again because its logarithm is infinite.
    double u = uniform();
    while (u <= 0)
        u = uniform();
    const double v = uniform();
    const double r = std::sqrt(-2.0 * std::log(u));
    const double angle = 6.283185307179586 * v;
    m_spare = r * std::sin(angle);
    m_haveSpare = true;
    return r * std::cos(angle);
}

int Noise::below(int n)
{
    // With n of 1 or less the state does not advance.
    return n <= 1 ? 0 : int(next() % std::uint64_t(n));
}

} // namespace lumaport::picture
