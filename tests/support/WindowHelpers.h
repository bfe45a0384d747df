// Small helpers shared by the tests that drive the window.
#pragma once

#include "app/main_window.h"
#include "support/MessageRecorder.h"
#include "support/PtyPair.h"
#include "support/ReadersSeen.h"

#include <QString>

#include <memory>
#include <sys/resource.h>

namespace lumaport::test {

// The window with device as COM1, telling messages.
inline std::unique_ptr<TForm1> windowOn(const std::string &device, MessagePresenter &messages)
{
    return std::make_unique<TForm1>(
        SessionSetup{.messages = &messages, .devices = PortDevices{.com1 = device, .com2 = {}}});
}

// The window with a pseudo-terminal as COM1, its messages recorded and its
// readers watched. Torn down window first, so a running reader ends before
// the port and the chip's side go away.
struct WindowOnPty
{
    PtyPair chip;
    MessageRecorder messages;
    ReadersSeen readers;
    std::unique_ptr<TForm1> form;

    WindowOnPty()
        : form(std::make_unique<TForm1>(
              SessionSetup{.messages = &messages,
                           .devices = PortDevices{.com1 = chip.slavePath(), .com2 = {}},
                           .receiver = {.clock = {}, .watch = &readers}}))
    {
    }
    ~WindowOnPty() { form.reset(); }
    WindowOnPty(const WindowOnPty &) = delete;
    WindowOnPty &operator=(const WindowOnPty &) = delete;
};

// The command button with this caption, or nullptr.
inline QPushButton *commandButton(const TForm1 &form, const QString &caption)
{
    for (auto *button : form.Commands)
        if (button->text() == caption)
            return button;
    return nullptr;
}

// CPU time this process has used so far, user and system, in seconds.
inline double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace lumaport::test
