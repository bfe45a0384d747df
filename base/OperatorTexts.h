// What Lumaport tells the operator when an operation on the chip did not end
// well: one text for each way it can end (Outcome::Kind), in one table, so the
// window, lumaport-cli and the tests say the same thing in the same bytes. A
// face never spells these itself; it looks them up here.
#pragma once

#include "Outcome.h"

#include <string_view>

namespace lumaport {

// The caption of the window's own messages (MessageKind::Application): the
// port failures and a failed receiving.
inline constexpr std::string_view kProblemCaption = "Problem";

// The operator's text for an operation that ended in kind: the fixed wording
// the operator sees, whatever the system's reason was (that goes with the
// message as its reason). Empty for Done, which tells nothing.
std::string_view operatorText(Outcome::Kind kind);

} // namespace lumaport
