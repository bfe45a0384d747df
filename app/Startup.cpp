#include "Startup.h"

#include "serial/Messages.h"
#include "serial/Port.h"

#include <QApplication>
#include <QWidget>

#include <exception>

namespace lumaport {

int runMainWindow(const std::function<std::unique_ptr<QWidget>()> &createForm)
{
    std::unique_ptr<QWidget> form;
    try {
        form = createForm();
        form->show();
    } catch (const std::exception &error) {
        showErrorMessage(error.what());
        return 0;
    } catch (...) {
        showErrorMessage("Unknown error");
        return 0;
    }
    QApplication::exec();
    ClosePort();
    return 0;
}

} // namespace lumaport
