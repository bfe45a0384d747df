#include "CodeString.h"

#include "Port.h"

#include <string>

namespace lumaport {

EncodedCodeString encodeCodeString(std::string_view text)
{
    EncodedCodeString out;
    // Unsigned so that overflow wraps as the chip tools always have: only the
    // low byte is ever sent.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            value = value * 10u + static_cast<std::uint32_t>(c - '0');
        if (c == ',' || i + 1 == text.size()) {
            if (out.bytes.size() == kCodeStringCapacity) {
                out.tooLong = true;
                break;
            }
            out.bytes.push_back(static_cast<std::uint8_t>(value & 0xFFu));
            value = 0;
        }
    }
    return out;
}

void SendCodeString(std::string_view text)
{
    windowLink().sendCodeString(text);
}

} // namespace lumaport
