// The end of the window's run on a stop signal (a closed terminal, Ctrl+C,
// QUIT, TERM), whatever is open at the time.
//
// A message box, the font file dialog and any other modal dialog run an event
// loop of their own, and the handler that opened one goes on only once it
// returns. The signal's wake-up reaches every loop, so the end is the same from
// any of them: each open dialog is cancelled, every window closes (the main
// window as its close button does: the port is put back as it was found and
// released); each dialog's loop ends with its dialog and the application's with
// its last window. A message that comes up afterwards,
// while the handlers unwind, goes to stderr instead of a box that nobody would
// see close.
#pragma once

#include <QObject>

namespace lumaport {

class DialogPresenter;
class StopSignals;

class RunEnd : public QObject
{
    Q_OBJECT
public:
    // Ends the run at stopSignals' first signal; dialogs stops opening boxes then.
    RunEnd(StopSignals &stopSignals, DialogPresenter &dialogs);

    // True once a signal ended the run: a window created afterwards (start-up
    // was showing a message when it came) is not shown.
    bool ended() const { return m_ended; }

    // Ends the run now, as a signal does.
    void end();

private:
    DialogPresenter &m_dialogs;
    bool m_ended = false;
};

} // namespace lumaport
