// The failure to load a picture file.
//
// what() is the window's message without its final period: the error display
// that reports an exception leaving an event handler adds the "." itself.
// The font editor and the command line say more: cause() names what is wrong
// with the file.
#pragma once

#include <stdexcept>
#include <string>

namespace lumaport {

class PictureError : public std::runtime_error
{
public:
    // reason: why the system could not open the file ("No such file or
    // directory"), for the command line; the window does not show it.
    // cause: what is wrong with the file's contents ("the file ends after 10
    // of 14 bytes"), for the font editor and the command line; empty where
    // what() says it already.
    explicit PictureError(const std::string &what, std::string reason = {}, std::string cause = {})
        : std::runtime_error(what), m_reason(std::move(reason)), m_cause(std::move(cause))
    {
    }
    const std::string &reason() const { return m_reason; }
    const std::string &cause() const { return m_cause; }

private:
    std::string m_reason;
    std::string m_cause;
};

} // namespace lumaport
