/*
 * Builds and shows the main window, runs the event loop and destroys the window before returning;
 * exceptions from building or showing it become a message.
 */
#include "Startup.h"

#include "RunEnd.h"
#include "base/Messages.h"

#include <QApplication>
#include <QWidget>

#include <exception>

namespace lumaport {

int runMainWindow(const std::function<std::unique_ptr<QWidget>()> &createForm,
                  MessagePresenter &messages, const std::string &title, const RunEnd *end)
{
    std::unique_ptr<QWidget> form;
    try {
        form = createForm();
        if (end && end->ended()) {
            form->close();
            return 0;
        }
        form->show();
    } catch (const std::exception &error) {
        messages.present(errorMessage(error.what(), title));
        return 0;
    } catch (...) {
        messages.present(errorMessage("Unknown error", title));
        return 0;
    }
    // The loop runs outside the try block, so an exception that leaves it is not shown as a
    // start-up error.
    QApplication::exec();
    // The window's session closes the port as the window goes.
    form.reset();
    return 0;
}

} // namespace lumaport
