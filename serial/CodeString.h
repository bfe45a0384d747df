// Code strings: chip commands typed as comma-separated decimal byte values.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The window's send of a code string (SerialLink::sendCodeString on the
// window's link): opens the port, encodes text, purges output and writes the
// bytes in one write, then applies the close-after-use rule. Reports its own
// failures: "Data not send" for a failed write, a plain message (and no write)
// for a code string longer than kCodeStringCapacity bytes.
void SendCodeString(std::string_view text);

} // namespace lumaport
