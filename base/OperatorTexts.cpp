#include "OperatorTexts.h"

#include <array>
#include <cstddef>

namespace lumaport {

namespace {

struct Entry
{
    Outcome::Kind kind;
    std::string_view text;
};

// In the order of Outcome::Kind; checked below.
constexpr std::array kTexts{
    Entry{Outcome::Kind::Done, ""},
    Entry{Outcome::Kind::PortAbsent, "COM port is busy or absent.\n\rTry other port."},
    Entry{Outcome::Kind::SettingsNotObtained, "COM parameters not obtained."},
    Entry{Outcome::Kind::SettingsNotSet, "COM parameters not set."},
    Entry{Outcome::Kind::WriteFailed, "Data not send"},
    // A device that went away under a write is told as any failed write.
    Entry{Outcome::Kind::DeviceGone, "Data not send"},
    Entry{Outcome::Kind::ReadFailed, "Receiving stopped: the COM port failed."},
    // The one input the link refuses: a code string longer than one command.
    Entry{Outcome::Kind::Refused, "Code string too long: it gives more than 2048 bytes, the most "
                                  "that one command can send. Nothing was sent."},
    // A signal ends the run; the face says which signal.
    Entry{Outcome::Kind::Interrupted, "stopped by a signal"},
};

constexpr bool inKindOrder()
{
    for (std::size_t i = 0; i < kTexts.size(); ++i)
        if (std::size_t(kTexts[i].kind) != i)
            return false;
    return true;
}
static_assert(inKindOrder(), "one entry for each Outcome::Kind, in its order");
static_assert(kTexts.size() == std::size_t(Outcome::Kind::Interrupted) + 1,
              "every Outcome::Kind has its text");

} // namespace

std::string_view operatorText(Outcome::Kind kind)
{
    const auto index = std::size_t(kind);
    return index < kTexts.size() ? kTexts[index].text : std::string_view();
}

} // namespace lumaport
