#include "AboutText.h"

#include <array>
#include <cstdint>

namespace lumaport {
namespace {

constexpr std::uint8_t kFirstMask = 0x9A;
constexpr std::uint8_t kSecondMask = 0x85;

// Scrambles clear at compile time, pair by pair as unscrambleAboutLine()
// undoes it; the clear text is only ever a constant expression, so it never
// reaches the program. Both masks have the high bit set and stay below 0xA0,
// so every printable ASCII character becomes a printable Latin-1 one and none
// breaks the holder's line.
template <std::size_t N> constexpr std::array<std::uint8_t, N - 1> scrambled(const char (&clear)[N])
{
    std::array<std::uint8_t, N - 1> out{};
    for (std::size_t i = 0; i + 1 < N; ++i) {
        const auto c = static_cast<std::uint8_t>(clear[i]);
        if (c < 0x20 || c > 0x7E)
            throw "the about line takes printable ASCII only";
        if (i % 2 == 1)
            out[i] = static_cast<std::uint8_t>(c ^ kSecondMask);
        else if (i + 2 < N)
            out[i] = static_cast<std::uint8_t>(c ^ kFirstMask);
        else
            out[i] = c; // the last of an odd length stays as it is
    }
    return out;
}

// The program's name, its version as built, and its purpose.
constexpr auto kScrambledLine =
    scrambled("Lumaport " LUMAPORT_VERSION ": bench tester for ZQ4800 video chips");

} // namespace

std::string storedAboutLine()
{
    return std::string(kScrambledLine.begin(), kScrambledLine.end());
}

void unscrambleAboutLine(std::string &line)
{
    for (std::size_t i = 0; i + 1 < line.size(); i += 2) {
        line[i] = static_cast<char>(line[i] ^ kFirstMask);
        line[i + 1] = static_cast<char>(line[i + 1] ^ kSecondMask);
    }
}

std::vector<std::string> aboutHolderLines()
{
    return {storedAboutLine(), "", "Works with ZQ4800 series of Video Chip.",
            "Sends and receives data via COM port."};
}

} // namespace lumaport
