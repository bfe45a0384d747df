// The failures of the font tools, told apart by what the caller does next.
//
// what() is the whole message as the operator reads it, final period included.
#pragma once

#include <stdexcept>

namespace lumaport {

// An input font the tools refuse: not a console font, cut short, or sizes
// that cannot be or do not fit the chip.
class FontInputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A file the tools were asked to write and could not.
class FontOutputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace lumaport
