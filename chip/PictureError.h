// The failure to load a picture file.
//
// what() is the message without its final period: the error display that
// reports an exception leaving an event handler adds the "." itself.
#pragma once

#include <stdexcept>
#include <string>

namespace lumaport {

class PictureError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace lumaport
