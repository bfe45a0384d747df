// The commands of lumaport-cli: one table that main looks a command up in,
// each command its declaration (CommandDeclaration.h: name, synopsis, options, help)
// and a function over the invocation with the words after its name, a file
// each. A mistake is thrown as UsageError, which main reports in the one
// format of every usage error (exit status 2); everything else a command
// returns as an exit status (program/ProgramOptions.h).
#pragma once

#include "cli/StationSettings.h"
#include "program/CommandDeclaration.h"
#include "sequence/Steps.h"

#include <QStringList>

#include <span>
#include <string>
#include <vector>

namespace lumaport::cli {

class Bench;
class Invocation;

struct Command
{
    const CommandDeclaration &declaration;
    // Drives the chip: the bench is set up, and --port judged, before it runs.
    bool drivesChip;
    // Runs the command on the words after its name; returns an exit status.
    int (*execute)(Invocation &invocation, const QStringList &args);
    // For a command of commands ("font"): theirs, listed in its place.
    std::vector<const CommandDeclaration *> (*subcommands)() = nullptr;
};

// The program's commands, in the order its help lists them.
std::span<const Command> commands();

// The command name names: a command, -h/--help or -v/--version. Throws
// UsageError for none, an unknown option or an unknown command.
const Command &findCommand(const QString &name);

// The program's list of commands, as its --help shows it.
std::vector<HelpEntry> commandEntries();

// A command's own parser that prints its help itself, after usagePrefix
// ("Usage: lumaport-cli results " for a command of results).
struct CommandParser : CommandOptions
{
    explicit CommandParser(const CommandDeclaration &declaration,
                           std::string usagePrefix = "Usage: lumaport-cli ")
        : CommandOptions(declaration), m_usagePrefix(std::move(usagePrefix))
    {
    }
    // False when the command's help was printed instead.
    bool parse(const QStringList &args);
    // Parses args over a station's settings file: each of the file's
    // options that the command declares and args leave unset is taken as if
    // given before them (--journal and --no-journal as one), and its
    // sequence as the FILE when args give none.
    bool parse(const QStringList &args, const StationSettings &settings);
    // The options whose values came from the settings file.
    const QStringList &fromSettings() const { return m_fromSettings; }

private:
    std::string m_usagePrefix;
    QStringList m_fromSettings;
};

// Tells why a font file was refused, in the window's words after the
// program's name, where ("line 3: ") and the file's; returns 3.
int tellRefused(const FileRefused &refusal, const std::string &where = {});

// The commands' declarations and functions, a file each.
extern const CommandDeclaration kCommandsDeclaration;   // CommandsCommand.cpp
extern const CommandDeclaration kPortsDeclaration;      // PortsCommand.cpp
extern const CommandDeclaration kFontDeclaration;       // FontCommand.cpp
extern const CommandDeclaration kRunDeclaration;        // RunCommand.cpp
extern const CommandDeclaration kResultsDeclaration;    // ResultsCommand.cpp
extern const CommandDeclaration kListenDeclaration;     // ListenCommand.cpp
std::vector<const CommandDeclaration *> fontCommands(); // FontCommand.cpp: upload and the tools
int commandsCommand(Invocation &invocation, const QStringList &args); // CommandsCommand.cpp
int portsCommand(Invocation &invocation, const QStringList &args);    // PortsCommand.cpp
int sendCommand(Invocation &invocation, const QStringList &args);     // StepCommand.cpp
int textCommand(Invocation &invocation, const QStringList &args);     // StepCommand.cpp
int fontCommand(Invocation &invocation, const QStringList &args);     // FontCommand.cpp
int runCommand(Invocation &invocation, const QStringList &args);      // RunCommand.cpp
int resultsCommand(Invocation &invocation, const QStringList &args);  // ResultsCommand.cpp
std::vector<const CommandDeclaration *> resultsCommands();            // list, forward, check
extern const CommandDeclaration kCheckDeclaration;                    // CheckCommand.cpp
int checkCommand(Invocation &invocation, const QStringList &args);    // results check
extern const CommandDeclaration kBoardDeclaration;                    // BoardCommand.cpp
int boardCommand(Invocation &invocation, const QStringList &args);    // results board
int listenCommand(Invocation &invocation, const QStringList &args);   // ListenCommand.cpp
extern const CommandDeclaration kVideoDeclaration;                    // VideoCommand.cpp
std::vector<const CommandDeclaration *> videoCommands();              // look
int videoCommand(Invocation &invocation, const QStringList &args);    // VideoCommand.cpp

// A step given on the command line (send, text, font upload): words start
// with the step's name.
int stepCommand(Invocation &invocation, const QStringList &words); // StepCommand.cpp

} // namespace lumaport::cli
