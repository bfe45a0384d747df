// Bytes as the operator reads them in hex: two upper-case digits a byte, as
// lumaport-cli's --hex and --dry-run, the monitor and the simulator's log
// print them.
#pragma once

#include <cstdint>
#include <string>

namespace lumaport {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

inline void appendHex(std::string &out, std::uint8_t byte)
{
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 15];
}

inline std::string hexByte(std::uint8_t byte)
{
    std::string out;
    appendHex(out, byte);
    return out;
}

} // namespace lumaport
