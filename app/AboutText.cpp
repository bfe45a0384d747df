#include "AboutText.h"

#include <array>
#include <cstdint>

namespace lumaport {
namespace {

constexpr std::uint8_t kFirstMask = 0x9A;
constexpr std::uint8_t kSecondMask = 0x85;

// The program's name and purpose, scrambled with the two masks above. Both
// masks have the high bit set and stay below 0xA0, so every scrambled character
// is a printable Latin-1 one and none breaks the holder's line.
constexpr std::array<std::uint8_t, 45> kScrambledLine{
    0xD6, 0xF0, 0xF7, 0xE4, 0xEA, 0xEA, 0xE8, 0xF1, 0xA0, 0xA5, 0xF8, 0xE0, 0xF4, 0xE6, 0xF2,
    0xA5, 0xEE, 0xE0, 0xE9, 0xF1, 0xFF, 0xF7, 0xBA, 0xE3, 0xF5, 0xF7, 0xBA, 0xDF, 0xCB, 0xB1,
    0xA2, 0xB5, 0xAA, 0xA5, 0xEC, 0xEC, 0xFE, 0xE0, 0xF5, 0xA5, 0xF9, 0xED, 0xF3, 0xF5, 0x73};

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
