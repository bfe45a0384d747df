// Program start-up and the end of the run.
#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace lumaport {

// Creates the main window with createForm, shows it and runs the event loop
// until it closes. An error while starting is shown by the error display and
// the run ends. Returns the process's exit code, which is 0 either way.
int runMainWindow(const std::function<std::unique_ptr<QWidget>()> &createForm);

} // namespace lumaport
