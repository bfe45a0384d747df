// How an operation on the chip ended, as a value: the face that started it
// decides how to tell it (a dialog has already been shown through the
// presenter; lumaport-cli turns the kind into its exit status).
#pragma once

#include <string>

namespace lumaport {

struct Outcome
{
    enum class Kind
    {
        Done,
        PortAbsent,          // "COM port is busy or absent." (absent, busy, no access)
        SettingsNotObtained, // "COM parameters not obtained." (not a terminal)
        SettingsNotSet,      // "COM parameters not set."
        WriteFailed,         // "Data not send": an error or the deadline
        DeviceGone,          // the device went away (unplugged, hung up)
        ReadFailed,          // the port failed under the reader
        Refused,             // the input cannot be sent; nothing was sent
        // Stopped by a signal (between two writes, or while one waited), or
        // a write that waited while its port was closed (Stop, the end of
        // the run); nothing is told for it.
        Interrupted,
    };
    Kind kind = Kind::Done;
    // The system's reason for a failure ("open /dev/ttyS0: No such file or
    // directory"), or what was refused.
    std::string reason;

    bool ok() const { return kind == Kind::Done; }
    // The port could not be opened; nothing was sent.
    bool portFailed() const
    {
        return kind == Kind::PortAbsent || kind == Kind::SettingsNotObtained ||
               kind == Kind::SettingsNotSet;
    }
    static Outcome done() { return {}; }
    static Outcome failed(Kind kind, std::string reason) { return {kind, std::move(reason)}; }
};

} // namespace lumaport
