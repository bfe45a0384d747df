// Code strings: chip commands typed as comma-separated decimal byte values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumaport {

inline constexpr std::size_t kCodeStringCapacity = 2048;

struct EncodedCodeString
{
    std::vector<std::uint8_t> bytes; // at most kCodeStringCapacity
    bool tooLong = false;            // the text would give more bytes than that
};

// Digits build a value, a comma or the last character ends it, and every other
// character is ignored. Each value is sent modulo 256, so "300" gives 0x2C,
// "27,,67" gives 1B 00 43, "27," gives 1B and "" gives nothing.
EncodedCodeString encodeCodeString(std::string_view text);

// A code string as lumaport-cli takes it: decimal values 0 to 255 separated
// by single commas, nothing else. A mistake gives error, which names the
// offending value, and no bytes.
struct StrictCodeString
{
    std::vector<std::uint8_t> bytes;
    std::string error; // empty when the text is a valid code string
};
StrictCodeString parseStrictCodeString(std::string_view text);

// The bytes as hex pairs separated by spaces ("1B 43"), as a tooltip or a
// dry run shows them.
std::string hexPairs(const std::vector<std::uint8_t> &bytes);

} // namespace lumaport
