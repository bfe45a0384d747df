// lumaport-cli: the bench on the command line, a face over the same bench
// session as the window. main only looks the command up and runs it; the
// commands are in Command.h. See --help.
#include "Command.h"
#include "Invocation.h"
#include "line/SecretText.h"
#include "program/StopSignals.h"

#include <QCoreApplication>

#include <csignal>

using namespace lumaport;
using namespace lumaport::cli;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
#ifndef _WIN32
    // A reader of stdout that goes away makes the write fail, which ends the
    // command with the port released; the signal would end it on the spot.
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit (ulimit -f) a write fails with EFBIG, as on a
    // full disk, and the board whose record or line it was fails; the signal
    // would end the station on the spot, without its summary.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // HUP, INT, QUIT and TERM end a command between two writes, with the port
    // put back as it was found and released.
    StopSignals stopSignals;
    int status = kExitDone;
    try {
        Invocation invocation(QCoreApplication::arguments(), stopSignals);
        status = invocation.run(findCommand(invocation.commandName()));
    } catch (const UsageError &usage) {
        // A usage error may quote a word of the command line, and any word
        // may be an address with its password.
        status = cliUsage().report(
            line::maskedText(QString::fromStdString(usage.what()), QCoreApplication::arguments()));
    }
    return endProgram(status);
}
