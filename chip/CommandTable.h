// The chip's 19 commands as the command column shows them.
//
// Each row pairs a code field (a code string, see serial/CodeString.h) with the
// button that sends it. The defaults are ESC followed by one ASCII character;
// two rows take parameters from separate fields. The window builds its rows from
// this table and the virtual chip decodes commands with it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumaport {

enum class CommandParams
{
    None,
    CursorXY,    // code + "," + x + "," + y
    VerticalPos, // code + "," + pos
};

struct CommandRow
{
    std::string_view caption;
    std::string_view defaultCode;
    CommandParams params;

    // The second value of the default code: the ASCII character after ESC.
    std::uint8_t commandByte() const
    {
        return static_cast<std::uint8_t>(std::stoi(std::string(defaultCode.substr(3))));
    }
};

inline constexpr std::uint8_t kEsc = 27;

inline constexpr std::array<CommandRow, 19> kCommandRows{{
    {"Clear Screen", "27,67", CommandParams::None},
    {"Set Cursor Position", "27,83", CommandParams::CursorXY},
    {"Set Cursor Home", "27,72", CommandParams::None},
    {"Show Cursor", "27,84", CommandParams::None},
    {"Hide Cursor", "27,70", CommandParams::None},
    {"Select Font1", "27,49", CommandParams::None},
    {"Select Font2", "27,50", CommandParams::None},
    {"Select Font3", "27,51", CommandParams::None},
    {"Show version info", "27,42", CommandParams::None},
    {"Get Device ID", "27,63", CommandParams::None},
    {"Screen ON", "27,43", CommandParams::None},
    {"Screen OFF", "27,45", CommandParams::None},
    {"Normal Mode", "27,46", CommandParams::None},
    {"Inverted Mode", "27,33", CommandParams::None},
    {"PAL/SECAM Mode", "27,62", CommandParams::None},
    {"NTSC Mode", "27,60", CommandParams::None},
    {"Set Vertical Position", "27,86", CommandParams::VerticalPos},
    {"Save current state", "27,94", CommandParams::None},
    {"Restore saved state", "27,95", CommandParams::None},
}};

// Default parameter texts.
inline constexpr std::string_view kDefaultX = "3";
inline constexpr std::string_view kDefaultY = "3";
inline constexpr std::string_view kDefaultPos = "16";

// The code string a row's button sends: the row's code text, then its
// parameter texts, each after a comma, spliced in unchanged (an empty x sends
// a zero byte, an empty y or pos adds nothing; see serial/CodeString.h).
inline std::string commandCodeString(CommandParams params, std::string_view code,
                                     std::string_view x, std::string_view y, std::string_view pos)
{
    std::string text(code);
    switch (params) {
    case CommandParams::CursorXY:
        text.append(",").append(x).append(",").append(y);
        break;
    case CommandParams::VerticalPos:
        text.append(",").append(pos);
        break;
    case CommandParams::None:
        break;
    }
    return text;
}

} // namespace lumaport
