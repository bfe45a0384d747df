// The signals that end a run: a closed terminal (HUP), Ctrl+C (INT), QUIT
// (Ctrl+backslash) and TERM, and for the window PIPE too; on Windows, Ctrl+C,
// Ctrl+Break and closing the console.
//
// A handler may only note the signal and wake the owner's thread: it sets one
// atomic and writes to a pipe that a socket notifier watches (on Windows,
// where the console handler runs on a thread of its own, it posts the wake-up
// itself). It also ends every serial write that waits
// (SerialPort::interruptWrites(): an atomic and a wake-up descriptor), so
// that a device that stopped reading holds up no end. The owner then ends the
// run its way, on its own thread, with the port's settings restored and the
// port released: lumaport-cli exits with 128 + the signal number, the window
// closes as if its close button was pressed, lumaport-sim reports what was
// still open and exits 0.
#pragma once

#include "program/ProgramOptions.h"

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace lumaport {

class StopSignals : public QObject
{
    Q_OBJECT
public:
    // Which signals end the run.
    enum class Set
    {
        // HUP, INT, QUIT and TERM: lumaport-cli, which ignores PIPE so that a
        // write to a closed stdout fails and ends the command its own way, and
        // lumaport-sim, which ignores PIPE so that a reader of its output that
        // goes away does not end it.
        EndOfSession,
        // HUP, INT, PIPE, QUIT and TERM: the window, which would otherwise die
        // of PIPE with the port locked and its settings changed.
        EndOfWindowSession,
    };

    // Catches the signals from now on; one object at a time.
    explicit StopSignals(Set set = Set::EndOfSession);
    // Puts back what was there before.
    ~StopSignals() override;

    // The first signal caught, 0 while none was: readable from any thread.
    static int caught();
    // The exit status a program ends with after it: 128 + the signal number.
    static int exitStatus() { return exitStatusForSignal(caught()); }
    // False when the wake-up could not be set up: a signal would be noted but
    // not reported.
    bool ready() const;
    // For tests: behaves as if sig had arrived.
    static void raiseForTest(int sig);

    // On Windows the system ends the process once the console-close handler
    // returns: the handler waits (a few seconds at most) until the owner says
    // the port is back as it was found.
    static void cleanedUp();

signals:
    // On the owner's thread, soon after the signal; once per signal.
    void stopRequested(int signal);

private:
    void wake();
    struct Platform;
    std::unique_ptr<Platform> m_platform;
};

} // namespace lumaport
