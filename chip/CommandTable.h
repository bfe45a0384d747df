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
    int top; // relative to the column panels
    int buttonHeight;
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
    {15, 19, "Clear Screen", "27,67", CommandParams::None},
    {34, 20, "Set Cursor Position", "27,83", CommandParams::CursorXY},
    {54, 21, "Set Cursor Home", "27,72", CommandParams::None},
    {75, 19, "Show Cursor", "27,84", CommandParams::None},
    {94, 21, "Hide Cursor", "27,70", CommandParams::None},
    {115, 20, "Select Font1", "27,49", CommandParams::None},
    {135, 19, "Select Font2", "27,50", CommandParams::None},
    {154, 21, "Select Font3", "27,51", CommandParams::None},
    {183, 19, "Show version info", "27,42", CommandParams::None},
    {202, 21, "Get Device ID", "27,63", CommandParams::None},
    {223, 19, "Screen ON", "27,43", CommandParams::None},
    {242, 20, "Screen OFF", "27,45", CommandParams::None},
    {262, 21, "Normal Mode", "27,46", CommandParams::None},
    {283, 19, "Inverted Mode", "27,33", CommandParams::None},
    {302, 21, "PAL/SECAM Mode", "27,62", CommandParams::None},
    {323, 20, "NTSC Mode", "27,60", CommandParams::None},
    {343, 19, "Set Vertical Position", "27,86", CommandParams::VerticalPos},
    {362, 21, "Save current state", "27,94", CommandParams::None},
    {383, 19, "Restore saved state", "27,95", CommandParams::None},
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
