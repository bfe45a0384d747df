#include "RunEnd.h"

#include "dialogs/DialogPresenter.h"
#include "program/StopSignals.h"

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace lumaport {

RunEnd::RunEnd(StopSignals &stopSignals, DialogPresenter &dialogs) : m_dialogs(dialogs)
{
    connect(&stopSignals, &StopSignals::stopRequested, this, &RunEnd::end);
}

void RunEnd::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_dialogs.sendToStderr();
    // Closing one window may close or delete another: each is looked at
    // through a guard.
    QList<QPointer<QWidget>> windows;
    for (QWidget *window : QApplication::topLevelWidgets())
        windows.append(window);
    for (const QPointer<QWidget> &window : windows)
        if (auto *dialog = qobject_cast<QDialog *>(window.data()); dialog && dialog->isVisible())
            dialog->reject();
    // The last window to close ends the application's loop.
    for (const QPointer<QWidget> &window : windows)
        if (window && window->isVisible())
            window->close();
}

} // namespace lumaport
