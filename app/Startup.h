// Program start-up and the end of the run.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace lumaport {

class MessagePresenter;
class RunEnd;

// Creates the main window with createForm, shows it and runs the event loop
// until it closes. An error while starting is shown by the error display
// (through messages, captioned title) and the run ends. Returns the process's
// exit code, which is 0 either way. When end, if given, has ended the run
// while the window was being created (a message box of start-up was open),
// the window is closed without being shown.
int runMainWindow(const std::function<std::unique_ptr<QWidget>()> &createForm,
                  MessagePresenter &messages, const std::string &title,
                  const RunEnd *end = nullptr);

} // namespace lumaport
