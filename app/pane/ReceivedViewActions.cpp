// The received-data pane's view: its context menu and what it offers. Saving
// and capturing are the data's (ReceivedData.h), which tells the operator of
// a file that cannot be written; the view asks which file.
#include "ReceivedView.h"

#include "app/pane/ReceivedData.h"
#include "app/pane/ReceivedMonitor.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>

namespace lumaport {

// Builds the context menu over the received data and carries out what its entries ask for. Saving
// and capturing first get a path through m_chooseFile and pass it on to m_data; an empty path, as
// from a cancelled dialog, ends the action with nothing done. The menu is built anew for each
// context-menu event, so what it enables, ticks and offers follows the selection, the history, the
// capture and the reconnect flag at that moment.
QString ReceivedView::askForFile(FileQuestion question)
{
    if (question == FileQuestion::SaveReceived)
        return QFileDialog::getSaveFileName(this, tr("Save received data as"));
    // A capture appends to a file that exists.
    return QFileDialog::getSaveFileName(this, tr("Capture to file"), QString(), QString(), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QMenu *ReceivedView::createContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *copyAction = menu->addAction(tr("Copy"), this, &ReceivedView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction *selectAllAction = menu->addAction(tr("Select All"), this, &ReceivedView::selectAll);
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setEnabled(m_history.size() > 0);
    menu->addAction(tr("Clear"), this, &ReceivedView::clearHistory);
    menu->addSeparator();
    menu->addAction(tr("Save received data as\u2026"), this, &ReceivedView::saveReceivedAs);
    if (m_data.isCapturing())
        menu->addAction(tr("Stop capture"), this, [this] { m_data.stopCapture(); });
    else
        menu->addAction(tr("Capture to file\u2026"), this, &ReceivedView::chooseCaptureFile);
    menu->addAction(tr("Monitor\u2026"), this, &ReceivedView::openMonitor);
    menu->addSeparator();
    QAction *reconnectAction =
        menu->addAction(tr("Reconnect when the device returns"), this, &ReceivedView::setReconnect);
    // The entry's slot is connected to triggered, which setChecked does not emit, so showing the
    // present state here does not call setReconnect.
    reconnectAction->setCheckable(true);
    reconnectAction->setChecked(m_reconnect);
    return menu;
}

void ReceivedView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu(this);
    // popup() returns while the menu is still open, so it cannot be deleted here. Without this
    // attribute each menu would stay a child of the view for as long as the view lives.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ReceivedView::saveReceivedAs()
{
    const QString path = m_chooseFile(FileQuestion::SaveReceived);
    if (!path.isEmpty())
        m_data.saveReceivedAs(path);
}

void ReceivedView::chooseCaptureFile()
{
    const QString path = m_chooseFile(FileQuestion::Capture);
    if (!path.isEmpty())
        m_data.startCapture(path);
}

void ReceivedView::setReconnect(bool on)
{
    // An unchanged value sends no signal, so a receiver that sets the same value again ends here
    // instead of starting a loop.
    if (on == m_reconnect)
        return;
    m_reconnect = on;
    emit reconnectChanged(on);
}

ReceivedMonitor *ReceivedView::monitor() const
{
    return m_monitor;
}

void ReceivedView::openMonitor()
{
    if (!m_monitor)
        m_monitor = new ReceivedMonitor(m_history, this);
    m_monitor->show();
    m_monitor->raise();
    m_monitor->activateWindow();
}

} // namespace lumaport
