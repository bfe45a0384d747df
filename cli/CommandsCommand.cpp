// lumaport-cli commands: the chip's command table, a line a command.
#include "Command.h"

#include "CliTerminal.h"
#include "chip/CommandTable.h"

#include <cstdio>

namespace lumaport::cli {

int commandsCommand(Invocation &, const QStringList &args)
{
    CommandParser line;
    if (!line.parse(args, "Usage: lumaport-cli commands\n"
                          "Lists the chip's 19 commands: caption, default code and the\n"
                          "parameters that follow it, with their defaults.\n"))
        return kExitDone;
    if (!line.parser.positionalArguments().isEmpty())
        throw UsageError("commands takes no arguments");
    for (const CommandRow &row : kCommandRows) {
        std::string params;
        if (row.params == CommandParams::CursorXY)
            params = "x y (--x " + std::string(kDefaultX) + " --y " + std::string(kDefaultY) + ")";
        else if (row.params == CommandParams::VerticalPos)
            params = "pos (--pos " + std::string(kDefaultPos) + ")";
        char text[128];
        std::snprintf(text, sizeof text, "%-24.*s%-8.*s%s\n", int(row.caption.size()),
                      row.caption.data(), int(row.defaultCode.size()), row.defaultCode.data(),
                      params.c_str());
        if (!Stdout::write(text))
            break;
    }
    return kExitDone;
}

} // namespace lumaport::cli
