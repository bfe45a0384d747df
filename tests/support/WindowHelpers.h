// Small helpers shared by the tests that drive the window.
#pragma once

#include "app/main_window.h"

#include <QString>
#include <sys/resource.h>

namespace lumaport::test {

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
