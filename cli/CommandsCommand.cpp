// lumaport-cli commands: the chip's command table, a line a command.
#include "Command.h"
#include "Invocation.h"

#include "chip/CommandTable.h"
#include "sequence/CliTerminal.h"
#include "sequence/StepReport.h"

#include <QJsonObject>

#include <cstdio>

namespace lumaport::cli {

namespace {

// A string_view need not end in a zero byte, so the length is passed along.
QString latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// A command's JSON object: its caption, default code and parameters with
// their defaults.
QJsonObject commandJson(const CommandRow &row)
{
    // Stays an empty object for a command that has neither kind of parameter, so "params" is
    // present in each object.
    QJsonObject params;
    if (row.params == CommandParams::CursorXY) {
        // The defaults are kept as text; toInt makes them JSON numbers instead of strings.
        params.insert(QStringLiteral("x"), latin1(kDefaultX).toInt());
        params.insert(QStringLiteral("y"), latin1(kDefaultY).toInt());
    } else if (row.params == CommandParams::VerticalPos) {
        params.insert(QStringLiteral("pos"), latin1(kDefaultPos).toInt());
    }
    return {{QStringLiteral("caption"), latin1(row.caption)},
            {QStringLiteral("code"), latin1(row.defaultCode)},
            {QStringLiteral("params"), params}};
}

} // namespace

const CommandDeclaration kCommandsDeclaration{
    .name = "commands",
    .alias = nullptr,
    .synopsis = "",
    .summary = "list the chip's 19 commands: caption, default code, parameters",
    .help = "Lists the chip's 19 commands: caption, default code and the\n"
            "parameters that follow it, with their defaults.\n"
            "With --json, one object a command: caption, code, params.\n",
    .countMistake = "commands takes no arguments"};

// Prints the rows of kCommandRows in table order, as JSON or as aligned text. Both loops stop at
// the first write that fails and still return kExitDone: endProgram reports a failed output when
// it closes Stdout, and turns that status into kExitFailed.
int commandsCommand(Invocation &invocation, const QStringList &args)
{
    CommandParser line(kCommandsDeclaration);
    if (!line.parse(args))
        return kExitDone;
    line.arguments(); // none: throws for any
    if (invocation.options().json) {
        for (const CommandRow &row : kCommandRows)
            if (!Stdout::write(jsonText(commandJson(row))))
                break;
        return kExitDone;
    }
    for (const CommandRow &row : kCommandRows) {
        std::string params;
        // Shows the parameters in the order they follow the code, then the options that set them
        // with their defaults. The text stays empty for a command without any.
        if (row.params == CommandParams::CursorXY)
            params = "x y (--x " + std::string(kDefaultX) + " --y " + std::string(kDefaultY) + ")";
        else if (row.params == CommandParams::VerticalPos)
            params = "pos (--pos " + std::string(kDefaultPos) + ")";
        char text[128];
        // The width pads and the precision limits: a caption of 10 characters gets 14 spaces to
        // fill its 24, and ".*" stops the read at the view's end, where no zero byte need be. A
        // caption longer than 24 is not cut but pushes the next column along. The line as a whole
        // is held to the buffer's 128 bytes.
        std::snprintf(text, sizeof text, "%-24.*s%-8.*s%s\n", int(row.caption.size()),
                      row.caption.data(), int(row.defaultCode.size()), row.defaultCode.data(),
                      params.c_str());
        if (!Stdout::write(text))
            break;
    }
    return kExitDone;
}

} // namespace lumaport::cli
