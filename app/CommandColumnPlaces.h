// Where the command column's code fields and buttons stand: for each row of
// chip/CommandTable.h, in its order, the top in pixels from the top of the
// column's panels and the button's height. The rows are not evenly spaced;
// the window has always placed them so.
#pragma once

#include "chip/CommandTable.h"

#include <array>

namespace lumaport {

struct CommandRowPlace
{
    int top;
    int buttonHeight;
};

inline constexpr std::array<CommandRowPlace, kCommandRows.size()> kCommandRowPlaces{{
    {15, 19},  // Clear Screen
    {34, 20},  // Set Cursor Position
    {54, 21},  // Set Cursor Home
    {75, 19},  // Show Cursor
    {94, 21},  // Hide Cursor
    {115, 20}, // Select Font1
    {135, 19}, // Select Font2
    {154, 21}, // Select Font3
    {183, 19}, // Show version info
    {202, 21}, // Get Device ID
    {223, 19}, // Screen ON
    {242, 20}, // Screen OFF
    {262, 21}, // Normal Mode
    {283, 19}, // Inverted Mode
    {302, 21}, // PAL/SECAM Mode
    {323, 20}, // NTSC Mode
    {343, 19}, // Set Vertical Position
    {362, 21}, // Save current state
    {383, 19}, // Restore saved state
}};

} // namespace lumaport
