/*
 * Holds the program's own command-line declaration and puts its --help text together. The option
 * table feeds both the declaration and the help, so an option added there appears in both.
 * programHelp() joins the synopsis, the caller's list of commands, the wait options shared by
 * several commands, the program's options and the exit statuses into one string. It prints nothing
 * itself.
 */
#include "ProgramDeclaration.h"

#include "sequence/GlobalOptions.h"
#include "sequence/Steps.h"

namespace lumaport::cli {

namespace {

// --port's help: the ports COM1 and COM2 stand for on this system.
#ifdef _WIN32
constexpr const char *kPortHelp =
    "COM1 (the default) or COM2, in any case, the ports named by LUMAPORT_COM1 and "
    "LUMAPORT_COM2 when set; anything else is a device name (COM3, \\\\.\\COM10)";
#else
constexpr const char *kPortHelp =
    "COM1 (the default) or COM2, in any case: the devices named by LUMAPORT_COM1 and "
    "LUMAPORT_COM2 (else /dev/ttyS0 and /dev/ttyS1); anything else is a device path";
#endif

// The entries with inSynopsis = false are the ones that the synopsis of kProgramDeclaration leaves
// out. That synopsis is written by hand, so an option added here without the flag needs a word
// there too.
const OptionDeclaration kOptions[] = {
    {.name = "port", .valueName = "PORT", .help = kPortHelp},
    {.name = "quiet",
     .help = "no progress and no port name on stderr; messages about failures still come"},
    {.name = "json",
     .help = "one JSON object a line on stdout instead of the received bytes: a step's (line, "
             "step, sent, received, reply, result, reason, ms), a listen's runs and events, "
             "ports and commands; a port that does not open is a failed step with its reason. "
             "The font tools refuse it."},
    {.name = "settings",
     .valueName = "FILE",
     .help = "a station's settings (an INI file: port, sequence, station, journal, results, "
             "publish, ...), the command line over them; without it, "
             "$XDG_CONFIG_HOME/lumaport/station.ini when there is one",
     .inSynopsis = false},
    {.name = "help",
     .help = "this text; COMMAND --help explains a command",
     .shortName = 'h',
     .inSynopsis = false},
    {.name = "version", .help = "the version", .shortName = 'v', .inSynopsis = false},
};

// Turns declarations into the label and help pairs that optionLines() lays out. It serves both the
// program's own options and the wait options, so the two lists in the help look alike.
std::vector<HelpEntry> entriesOf(std::span<const OptionDeclaration> options)
{
    std::vector<HelpEntry> entries;
    for (const OptionDeclaration &option : options)
        entries.push_back({option.label(), option.help});
    return entries;
}

} // namespace

// The help and notes each end in a newline; programHelp() adds just the blank lines between the
// parts.
const CommandDeclaration kProgramDeclaration{
    .name = kProgram,
    .alias = nullptr,
    .synopsis = "[--port PORT] [--quiet] [--json] COMMAND [ARGS]",
    .summary = nullptr,
    .help = "Drives a ZQ4800-series video chip on a serial port (9600 baud, 8N1), exactly\n"
            "as the Lumaport window does.\n",
    .options = kOptions,
    .notes = "Received bytes go to stdout unchanged; progress and messages go to stderr.\n"
             "The port is held, exclusively, only while a command (or a run) runs.\n"};

// The order of the parts is the order on the screen. The wait options are listed here once because
// send, text and font upload share them.
std::string programHelp(const std::vector<HelpEntry> &commands)
{
    return synopsisLines(std::string("Usage: ") + kProgramDeclaration.name + " ",
                         kProgramDeclaration.synopsis) +
           kProgramDeclaration.help + "\nCommands:\n" + commandList(commands) + "\n" +
           kWaitOptions.word + ", after the write of send, text and font upload:\n" +
           optionLines(entriesOf(kWaitOptions.options)) + kWaitOptions.notes +
           "\nOptions, before or after the command:\n" + optionLines(entriesOf(kOptions)) + "\n" +
           kProgramDeclaration.notes + "\n" + exitStatusLines();
}

} // namespace lumaport::cli
