#include "Command.h"

#include "Bench.h"
#include "CliTerminal.h"
#include "HelpText.h"

#include <cstdio>

namespace lumaport::cli {

namespace {

int helpCommand(Invocation &, const QStringList &)
{
    Stdout::write(programHelp());
    return kExitDone;
}

int versionCommand(Invocation &, const QStringList &)
{
    Stdout::write(std::string(kProgram) + " " + LUMAPORT_VERSION + "\n");
    return kExitDone;
}

// "font" counts as driving the chip for all its commands (upload does), so
// --port is judged before the font tools run too.
const Command kCommands[] = {
    {"commands", false, commandsCommand}, {"ports", false, portsCommand},
    {"send", true, sendCommand},          {"text", true, textCommand},
    {"font", true, fontCommand},          {"run", true, runCommand},
    {"listen", true, listenCommand},      {"--help", false, helpCommand},
    {"-h", false, helpCommand},           {"--version", false, versionCommand},
    {"-v", false, versionCommand},
};

} // namespace

const Command &findCommand(const QString &name)
{
    for (const Command &command : kCommands)
        if (name == QLatin1String(command.name))
            return command;
    if (name.isEmpty())
        throw UsageError("no COMMAND given");
    if (name.startsWith(u'-'))
        throw UsageError("unknown option '" + name.toStdString() + "'");
    throw UsageError("unknown command '" + name.toStdString() + "'");
}

bool CommandParser::parse(const QStringList &args, const std::string &helpText)
{
    if (CommandOptions::parse(args))
        return true;
    Stdout::write(helpText);
    return false;
}

int tellRefused(const FileRefused &refusal, const std::string &where)
{
    std::fprintf(stderr, "%s: %s%s\n", kProgram, where.c_str(), refusal.what());
    return kExitRefusedFile;
}

} // namespace lumaport::cli
