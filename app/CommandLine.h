// The window's command line: which devices stand behind COM1 and COM2, a
// capture file, how much received data the pane keeps, --help and --version,
// declared once (program/CommandDeclaration): the parser, --help and the
// usage line come from the declaration, and a test holds the man page's
// synopsis to it. It is read before any window or display exists, so --help,
// --version and a mistyped option work on a machine without a display.
#pragma once

#include <QString>
#include <QStringList>

#include "program/CommandDeclaration.h"
#include "program/ProgramOptions.h"
#include "serial/PortDevices.h"

namespace lumaport {

// The window's declaration: its synopsis, options and help.
const CommandDeclaration &windowDeclaration();

struct CommandLine
{
    enum class Action
    {
        RunWindow,   // open the window
        ShowHelp,    // print helpText() on stdout, exit 0
        ShowVersion, // print versionText() on stdout, exit 0
        UsageError   // print usageErrorText(error) on stderr, exit 2
    };
    Action action = Action::RunWindow;
    QString com1Device; // empty: not given on the command line
    QString com2Device;
    QString captureFile;     // empty: no capture from the start
    qint64 historyBytes = 0; // --history; 0: the pane's default
    bool reconnect = false;  // --reconnect: wait for a device that goes away
    QString error;           // for UsageError: what was wrong, naming the word, one line
};

// Parses the arguments (the program's name first, as in argv). Qt's own
// options (-platform, -style, -display, ...) are let through for QApplication,
// which takes them out itself. Never fails: a mistake gives UsageError.
CommandLine parseCommandLine(const QStringList &arguments);

// --history's SIZE: bytes, or a number with K, M or G (powers of 1024), from
// 1M to 2G. -1 for anything else.
qint64 parseHistorySize(const QString &size);

// The texts printed for the three actions that end the program at once. Each
// ends with a line break. A usage error is told as every program of Lumaport
// tells one (program/ProgramOptions.h).
QString helpText();
QString versionText();
QString usageErrorText(const QString &error);

// The devices behind COM1 and COM2: those named on the command line, else
// $LUMAPORT_COM1 and $LUMAPORT_COM2, else the defaults.
PortDevices portDevices(const CommandLine &commandLine);

} // namespace lumaport
