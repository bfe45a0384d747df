/*
 * Turns typed decimal values into bytes in two ways, and bytes back into readable hex.
 * encodeCodeString() is lenient and makes something of any text, reporting only excess length;
 * parseStrictCodeString() stops at the first mistake and returns a sentence about it instead of
 * bytes. Both stop at the same capacity.
 */
#include "CodeString.h"

#include "base/HexText.h"

#include <algorithm>
#include <string>

namespace lumaport {

// The operator's text for a refused code string (base/OperatorTexts.cpp)
// names this capacity.
static_assert(kCodeStringCapacity == 2048, "the Refused text names the code string capacity");

EncodedCodeString encodeCodeString(std::string_view text)
{
    EncodedCodeString out;
    // Unsigned so that overflow wraps as the chip tools always have: only the
    // low byte is ever sent.
    std::uint32_t value = 0;
    // Ignored characters do not end a value, so "1 2" gives the single byte 12.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            value = value * 10u + static_cast<std::uint32_t>(c - '0');
        if (c == ',' || i + 1 == text.size()) {
            // Tested before the push, so exactly kCodeStringCapacity values pass and the next one
            // sets tooLong; the bytes gathered so far stay in out.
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

StrictCodeString parseStrictCodeString(std::string_view text)
{
    StrictCodeString out;
    std::size_t begin = 0;
    auto quoted = [](std::string_view value) {
        std::string shown(1, '"');
        shown.append(value);
        shown.push_back('"');
        return shown;
    };
    while (true) {
        // Without a further comma, find() returns npos and the minimum makes the value run to the
        // end of the text.
        const std::size_t end = std::min(text.find(',', begin), text.size());
        const std::string_view value = text.substr(begin, end - begin);
        // Each accepted value adds one byte, so the byte count is also the number of values before
        // this one.
        const std::string where = "value " + std::to_string(out.bytes.size() + 1);
        if (value.empty()) {
            out.error = where + " is empty (at character " + std::to_string(begin + 1) +
                        "): a code string is decimal values 0 to 255 separated by single commas";
            break;
        }
        unsigned number = 0;
        // Leading zeros count towards the three characters: "007" is accepted and "0007" is not. A
        // longer value may wrap number, but it is refused already.
        bool digits = value.size() <= 3;
        for (const char c : value) {
            if (c < '0' || c > '9')
                digits = false;
            else
                number = number * 10u + unsigned(c - '0');
        }
        if (!digits || number > 255) {
            out.error = where + ", " + quoted(value) + ", is not a decimal value from 0 to 255";
            break;
        }
        if (out.bytes.size() == kCodeStringCapacity) {
            out.error = "more than " + std::to_string(kCodeStringCapacity) +
                        " values, the most that one command can send";
            break;
        }
        out.bytes.push_back(std::uint8_t(number));
        if (end == text.size())
            return out;
        // After a trailing comma begin equals the text size, so the next round finds an empty
        // value and reports it: "27," fails at character 4.
        begin = end + 1;
    }
    // Only the error breaks lead here; values accepted before the mistake are dropped.
    out.bytes.clear();
    return out;
}

std::string hexPairs(const std::vector<std::uint8_t> &bytes)
{
    std::string out;
    for (const std::uint8_t byte : bytes) {
        if (!out.empty())
            out += ' ';
        appendHex(out, byte);
    }
    return out;
}

} // namespace lumaport
