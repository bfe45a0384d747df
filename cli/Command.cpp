/*
 * Holds the table of the program's commands and what is drawn from it: the lookup of a command by
 * name and the entries of the help list. It also holds the parser the commands share, which prints
 * a command's help when asked and can fill in options from a station's settings file. To do that
 * it parses twice, first the command line alone to see what was given, then again with the file's
 * options put in front.
 */
#include "Command.h"

#include "ProgramDeclaration.h"
#include "sequence/Bench.h"
#include "sequence/CliTerminal.h"

#include <cstdio>

namespace lumaport::cli {

namespace {

int helpCommand(Invocation &, const QStringList &)
{
    Stdout::write(programHelp(commandEntries()));
    return kExitDone;
}

int versionCommand(Invocation &, const QStringList &)
{
    Stdout::write(std::string(kProgram) + " " + LUMAPORT_VERSION + "\n");
    return kExitDone;
}

// The null summary keeps --help and --version out of commandEntries, while findCommand still finds
// them by name or alias.
const CommandDeclaration kHelpDeclaration{
    .name = "--help", .alias = "-h", .synopsis = "", .summary = nullptr, .help = ""};
const CommandDeclaration kVersionDeclaration{
    .name = "--version", .alias = "-v", .synopsis = "", .summary = nullptr, .help = ""};

// In the order the program's help lists them. "font" counts as driving the
// chip for all its commands (upload does), so --port is judged before the
// font tools run too.
const Command kCommands[] = {
    {kCommandsDeclaration, false, commandsCommand},
    {kSendStep, true, sendCommand},
    {kTextStep, true, textCommand},
    {kFontDeclaration, true, fontCommand, fontCommands},
    {kRunDeclaration, true, runCommand},
    {kResultsDeclaration, false, resultsCommand, resultsCommands},
    {kListenDeclaration, true, listenCommand},
    {kVideoDeclaration, false, videoCommand, videoCommands},
    {kPortsDeclaration, false, portsCommand},
    {kHelpDeclaration, false, helpCommand},
    {kVersionDeclaration, false, versionCommand},
};

} // namespace

std::span<const Command> commands()
{
    return kCommands;
}

// The table is searched before the name is judged, so "--help" and "-h" are found although they
// start with '-'. Of the names not found, "" gives "no COMMAND given", "-x" an unknown option and
// "abc" an unknown command.
const Command &findCommand(const QString &name)
{
    for (const Command &command : kCommands)
        if (command.declaration.named(name))
            return command;
    if (name.isEmpty())
        throw UsageError("no COMMAND given");
    if (name.startsWith(u'-'))
        throw UsageError("unknown option '" + name.toStdString() + "'");
    throw UsageError("unknown command '" + name.toStdString() + "'");
}

std::vector<HelpEntry> commandEntries()
{
    std::vector<HelpEntry> entries;
    auto entry = [&](const std::string &name, const CommandDeclaration &declaration) {
        const std::string synopsis = declaration.synopsis;
        // The space is added just where a synopsis follows, so a command without one is listed by
        // its bare name.
        entries.push_back({name + (synopsis.empty() ? "" : " " + synopsis), declaration.summary});
    };
    for (const Command &command : kCommands) {
        // A command with subcommands is replaced by them, each under both names, as in "results
        // check"; its own summary is not listed.
        if (command.subcommands) {
            for (const CommandDeclaration *sub : command.subcommands())
                entry(std::string(command.declaration.name) + " " + sub->name, *sub);
        } else if (command.declaration.summary) {
            entry(command.declaration.name, command.declaration);
        }
    }
    return entries;
}

bool CommandParser::parse(const QStringList &args)
{
    // False from the base parser means that help was asked for. The text is printed here, and the
    // caller then ends with kExitDone.
    if (CommandOptions::parse(args))
        return true;
    Stdout::write(helpText(command, m_usagePrefix));
    return false;
}

bool CommandParser::parse(const QStringList &args, const StationSettings &settings)
{
    // This first pass sees the command line alone, so that isSet below tells what the user gave,
    // before the file's values are mixed in.
    if (!parse(args))
        return false;
    if (settings.values.empty())
        return true;
    // Finds the command's declaration of an option, or null. One settings file serves several
    // commands, so a setting this command does not declare is passed over and is no error.
    const auto declares = [&](const QString &name) {
        for (const OptionDeclaration *option : command.allOptions())
            if (name == QLatin1String(option->name))
                return option;
        return static_cast<const OptionDeclaration *>(nullptr);
    };
    const auto given = [&](const QString &name) {
        const OptionDeclaration *option = declares(name);
        return option && isSet(option->name);
    };
    QStringList words;
    m_fromSettings.clear();
    for (const auto &[name, value] : settings.values) {
        const OptionDeclaration *option = declares(name);
        if (!option || given(name))
            continue;
        // Where the journal is, or that there is none, is one setting.
        if ((name == QLatin1String("journal") || name == QLatin1String("no-journal")) &&
            (given(QStringLiteral("journal")) || given(QStringLiteral("no-journal"))))
            continue;
        // Turns the setting back into command line words: station with the value A becomes
        // "--station" "A". An option without a valueName adds its name alone, and the setting's
        // value is not used.
        words << QStringLiteral("--") + name;
        if (option->valueName)
            words << value;
        m_fromSettings << name;
    }
    QStringList positionals = args;
    // The file's sequence stands in for the FILE argument of run, and just when the command line
    // gave no positional argument.
    if (const std::optional<QString> sequence = settings.value(QStringLiteral("sequence"));
        sequence && command.minArguments > 0 && this->positionals().isEmpty() &&
        command.named(QStringLiteral("run"))) {
        positionals << *sequence;
        m_fromSettings << QStringLiteral("sequence");
    }
    // The second pass goes over the settings' words followed by the whole command line, so the
    // file's values go through the same parsing as typed ones.
    return CommandOptions::parse(words + positionals);
}

int tellRefused(const FileRefused &refusal, const std::string &where)
{
    std::fprintf(stderr, "%s: %s%s\n", kProgram, where.c_str(), refusal.what());
    return kExitRefusedFile;
}

} // namespace lumaport::cli
