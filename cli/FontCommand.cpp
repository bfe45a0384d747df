// lumaport-cli font: upload is a step; check, preview, template and
// from-psf are the font tools (cli/font).
#include "Command.h"
#include "Invocation.h"

#include "cli/font/FontTool.h"
#include "sequence/CliTerminal.h"

#include <QTextStream>

namespace lumaport::cli {

namespace {

HelpEntry uploadEntry()
{
    return {std::string(kFontUploadStep.name) + " " + kFontUploadStep.synopsis,
            kFontUploadStep.summary};
}

} // namespace

const CommandDeclaration kFontDeclaration{
    .name = "font",
    .alias = nullptr,
    .synopsis = "COMMAND [ARGS]",
    .summary = "font pictures and their upload: see lumaport-cli font --help",
    .help = "",
    .maxArguments = -1};

std::vector<const CommandDeclaration *> fontCommands()
{
    std::vector<const CommandDeclaration *> declarations{&kFontUploadStep};
    for (const CommandDeclaration *declaration : fontToolCommands())
        declarations.push_back(declaration);
    return declarations;
}

int fontCommand(Invocation &invocation, const QStringList &args)
{
    if (!args.isEmpty() && kFontUploadStep.named(args.first()))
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
        (args.first() == QStringLiteral("--help") || args.first() == QStringLiteral("-h")))
        out << fontToolOverview({uploadEntry()});
    else
        code = runFontTool(args, out, err);
    out.flush();
    Stdout::write(outText.toLocal8Bit().toStdString());
    return code;
}

} // namespace lumaport::cli
