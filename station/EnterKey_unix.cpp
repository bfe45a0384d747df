// EnterKey on Unix: standard input watched by a socket notifier, read as it
// comes.
#include "EnterKey.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace lumaport::cli {

std::string enterKeyRefusal()
{
    return {};
}

EnterKey::EnterKey(std::function<void()> pressed, std::function<void()> ended)
    : m_notifier(std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read))
{
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated,
                     [this, pressed = std::move(pressed), ended = std::move(ended)] {
                         char buffer[256];
                         const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
                         if (got > 0 && std::memchr(buffer, '\n', std::size_t(got))) {
                             pressed();
                         } else if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                             // End of input: no next board will be asked for.
                             m_notifier->setEnabled(false);
                             ended();
                         }
                     });
}

EnterKey::~EnterKey() = default;

} // namespace lumaport::cli
