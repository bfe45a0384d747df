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
    // reason: why the system could not open the file ("No such file or
    // directory"), for the command line; the window does not show it.
    explicit PictureError(const std::string &what, std::string reason = {})
        : std::runtime_error(what), m_reason(std::move(reason))
    {
    }
    const std::string &reason() const { return m_reason; }

private:
    std::string m_reason;
};

} // namespace lumaport
