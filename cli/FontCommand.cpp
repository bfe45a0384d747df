// lumaport-cli font: upload is a step; check, preview, template and
// from-psf are the font tools (cli/font).
#include "Command.h"

#include "CliTerminal.h"
#include "cli/font/FontTool.h"

#include <QTextStream>

namespace lumaport::cli {

int fontCommand(Invocation &invocation, const QStringList &args)
{
    if (!args.isEmpty() && args.first() == QStringLiteral("upload"))
        return stepCommand(invocation, QStringList{QStringLiteral("font")} + args);
    // The font tools print for a person; a script that asks for JSON is told
    // so rather than handed text it cannot parse.
    if (invocation.options().json && !args.isEmpty() && !args.first().startsWith(u'-'))
        throw UsageError("--json goes with font upload, not with font " +
                         args.first().toStdString());
    QString outText;
    QTextStream out(&outText);
    QTextStream err(stderr);
    int code = kExitDone;
    // Without a command the font tools say so, in the one usage format.
    if (!args.isEmpty() &&
        (args.first() == QStringLiteral("--help") || args.first() == QStringLiteral("-h"))) {
        out << "Usage: lumaport-cli font COMMAND [ARGS]\n"
               "  upload 1|2|3 FILE [--pause MS] [WAIT]\n"
               "      upload FILE as that font, as the window's font buttons do\n"
            << fontToolCommandList() << "Each takes --help.\n";
    } else {
        code = runFontTool(args, out, err);
    }
    out.flush();
    Stdout::write(outText.toLocal8Bit().toStdString());
    return code;
}

} // namespace lumaport::cli
