// The font commands looked up by name and run; each command is a file of its
// own (FontToolCommand.h).
#include "FontTool.h"

#include "FontToolCommand.h"

namespace lumaport {

namespace {

// Both the lookup in runFontTool() and the listing from fontToolCommands() walk this table, so its
// order is the order of the help, and a command left out of it can neither be run nor listed.
const FontToolCommand *const kCommands[] = {&kFontCheckCommand, &kFontPreviewCommand,
                                            &kFontTemplateCommand, &kFontFromPsfCommand};

const ProgramUsage kOverviewUsage{QStringLiteral("lumaport-cli font"),
                                  QStringLiteral("COMMAND [ARGS]")};

// Returns the status as well as telling the problem, so that a caller can end with a single
// return.
int usageError(const QString &problem, QTextStream &err)
{
    err << kOverviewUsage.errorText(problem);
    err.flush();
    return kExitUsage;
}

} // namespace

// The pointers lead into the constant command objects, not into copies, so they stay valid after
// the vector is gone.
std::vector<const CommandDeclaration *> fontToolCommands()
{
    std::vector<const CommandDeclaration *> declarations;
    for (const FontToolCommand *command : kCommands)
        declarations.push_back(&command->declaration);
    return declarations;
}

// Each entry joins name and synopsis, so check is listed as "check FILE".
QString fontToolOverview(const std::vector<HelpEntry> &before)
{
    std::vector<HelpEntry> entries = before;
    for (const CommandDeclaration *declaration : fontToolCommands())
        entries.push_back(
            {std::string(declaration->name) + " " + declaration->synopsis, declaration->summary});
    return kOverviewUsage.usageLine() + QStringLiteral("Commands:\n") +
           QString::fromStdString(lumaport::commandList(entries)) +
           QStringLiteral("\nEach command takes --help.\n");
}

int runFontTool(const QStringList &args, QTextStream &out, QTextStream &err)
{
    // Has to come before constFirst(), which needs a list that is not empty.
    if (args.isEmpty())
        return usageError(QStringLiteral("no COMMAND given"), err);
    const QString name = args.constFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
        out << fontToolOverview();
        out.flush();
        return kExitDone;
    }
    for (const FontToolCommand *command : kCommands) {
        if (!command->declaration.named(name))
            continue;
        FontToolRun run(command->declaration, out, err);
        // mid(1) drops the command's name. A false result is not always an error: after --help,
        // status() is kExitDone.
        if (!run.parse(args.mid(1)))
            return run.status();
        return command->execute(run);
    }
    return usageError(QStringLiteral("unknown command '%1'").arg(name), err);
}

} // namespace lumaport
