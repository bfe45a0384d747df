// The declaration of a command line: a lumaport-cli command (the font commands
// included) or a program of its own (the window, lumaport-sim, lumaport-fonts):
// its name, synopsis, arguments, options, help and exit statuses, written once.
// Each command's parser is built from it, its --help is generated from it,
// and a test holds the man page's synopsis to it, so that the help, the
// parser and the manual cannot drift apart. The exit statuses are told from
// the one table here, over program/ProgramOptions.h's numbers.
#pragma once

#include "program/ProgramOptions.h"

#include <QCommandLineParser>
#include <QStringList>

#include <span>
#include <string>
#include <vector>

namespace lumaport {

// An option: "--pause MS" and what it does.
struct OptionDeclaration
{
    const char *name;                // the long name: "pause"
    const char *valueName = nullptr; // "MS"; none for a flag
    // One paragraph, wrapped to the screen; '\n' starts a line of its own,
    // whose leading spaces are kept as an indent; "word\ttext" is a row of a
    // small table, text lined up after the word.
    const char *help = "";
    char shortName = 0; // 'o' for -o, besides --output
    // False for an alias that the synopsis leaves out (--listen is --timeout).
    bool inSynopsis = true;

    // "--pause MS", "-o, --output OUT.bmp".
    std::string label() const;
};

// A positional argument, explained in the help beside the options.
struct ArgumentDeclaration
{
    const char *name; // "NAME"
    const char *help; // as OptionDeclaration::help
};

// Options that several commands share, written as one word in a synopsis
// ("[WAIT]") and spelled out on each command's usage line.
struct OptionGroup
{
    const char *word; // "WAIT"
    std::span<const OptionDeclaration> options;
    const char *notes; // after the options in a command's help
};

// An exit status a command ends with, in its own words where they say more
// than the program's table (kExitStatusTexts) does.
struct ExitDeclaration
{
    ExitStatus status;
    const char *words = nullptr;
};

struct CommandDeclaration
{
    const char *name;     // after the program's name: "send", "check"
    const char *alias;    // another name for it ("-h" for "--help"), or none
    const char *synopsis; // what follows the name on its usage line
    const char *summary;  // its line in a list of commands
    const char *help;     // its description, after the usage line
    // How many positional arguments it takes; -1: any number.
    int minArguments = 0;
    int maxArguments = 0;
    // The usage error for another count; without it, "missing FILE" (the
    // synopsis' first word) and "unexpected argument 'x'".
    const char *countMistake = nullptr;
    std::span<const ArgumentDeclaration> arguments = {};
    std::span<const OptionDeclaration> options = {};
    const OptionGroup *group = nullptr;
    const char *notes = nullptr; // after the options
    std::span<const ExitDeclaration> exits = {};
    // What the help knows only at run time: replaces "%1" in an option's help.
    std::string (*filled)() = nullptr;

    // Every option it takes, its group's included.
    std::vector<const OptionDeclaration *> allOptions() const;
    // The synopsis with its group's word spelled out as that group's options.
    std::string fullSynopsis() const;
    // program and name, as a usage error names it: "lumaport-cli font check".
    ProgramUsage usage(const std::string &program) const;
    // Whether word names it (its name or its alias).
    bool named(const QString &word) const;
    // The usage error for count positional arguments, or empty when the count
    // is right.
    std::string countProblem(const QStringList &given) const;
};

// The exit statuses as the program's help tells them, one entry a status.
struct ExitStatusText
{
    ExitStatus status;
    const char *words;
};
extern const std::span<const ExitStatusText> kExitStatusTexts;

// "Exit status: 0 done, 1 ..., 128 + N ...", wrapped; every status of the
// table when exits is empty.
std::string exitStatusLines(std::span<const ExitDeclaration> exits = {});

// The --help of command: the usage line after usagePrefix ("Usage:
// lumaport-cli font "), the description, the arguments and options (under
// an "Options:" heading when the description has several paragraphs and does
// not end with an empty line of its own), the notes and the exit statuses.
std::string helpText(const CommandDeclaration &command, const std::string &usagePrefix);

// prefix and synopsis, broken before a bracket where it passes the 80th
// column, the next lines starting at indent (by default under the
// synopsis' start).
std::string synopsisLines(const std::string &prefix, const std::string &synopsis,
                          std::size_t indent = std::string::npos);

// Lines of label and paragraph, the paragraphs starting in one column.
struct HelpEntry
{
    std::string label;
    std::string help;
};
std::string optionLines(const std::vector<HelpEntry> &entries);

// A list of commands: each entry's words, and its summary in column 29 (on a
// line of its own when the words reach it).
std::string commandList(const std::vector<HelpEntry> &entries);

// Adds every option of command to parser, and -h/--help unless command
// declares it (to say it in its help).
void addOptions(QCommandLineParser &parser, const CommandDeclaration &command);

} // namespace lumaport
