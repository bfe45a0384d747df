// NextBoard::Enter's key (NextBoards.h): standard input read on the
// calling thread's event loop. One file per system: EnterKey_unix.cpp reads
// it; on Windows --next enter is refused and EnterKey_windows.cpp reads
// nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace lumaport::cli {

// Why --next enter cannot be used on this system, as the command line says
// it; empty where it can.
std::string enterKeyRefusal();

// NextBoard::Enter: standard input read on the calling thread's event loop;
// pressed() for input that holds a line end, ended() once at its end (or a
// read that failed). Not on Windows, where --next enter is refused
// (enterKeyRefusal).
class EnterKey
{
public:
    EnterKey(std::function<void()> pressed, std::function<void()> ended);
    ~EnterKey();
    EnterKey(const EnterKey &) = delete;
    EnterKey &operator=(const EnterKey &) = delete;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace lumaport::cli
