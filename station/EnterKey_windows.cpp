// EnterKey on Windows: a console's standard input gives no notifier to
// watch, so --next enter is refused before a station starts and the key
// reads nothing.
#include "EnterKey.h"

#include <QSocketNotifier>

namespace lumaport::cli {

std::string enterKeyRefusal()
{
    return "--next enter is not available on Windows yet; use --next probe";
}

EnterKey::EnterKey(std::function<void()>, std::function<void()>) {}

EnterKey::~EnterKey() = default;

} // namespace lumaport::cli
