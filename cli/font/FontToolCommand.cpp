/*
 * Carries one run of a font command from its words to an exit status. parse() has to come first,
 * because the option getters and argument() read the parser it fills; when it returns false, the
 * command must not be executed and status() holds the result. Usage errors are recorded in that
 * status and also returned, whereas refused inputs and failed writes are only returned, so a
 * command has to pass their value on itself.
 */
#include "FontToolCommand.h"

#include <QFileInfo>

#include <stdexcept>

namespace lumaport {

namespace {

const QString kProgram = QStringLiteral("lumaport-cli font");

} // namespace

FontToolRun::FontToolRun(const CommandDeclaration &command, QTextStream &output,
                         QTextStream &errors)
    : out(output), err(errors), m_command(command)
{
}

bool FontToolRun::parse(const QStringList &args)
{
    // Makes "-scale" mean "--scale"; by default Qt would read it as a bundle of one-letter
    // options.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    lumaport::addOptions(m_parser, m_command);
    // QCommandLineParser takes the first word of its list as the program's name, so kProgram goes
    // in front to keep the first real argument from being swallowed.
    if (const QString problem = parseOptions(m_parser, QStringList{kProgram} + args);
        !problem.isEmpty()) {
        usageError(problem);
        return false;
    }
    // Looked at before the positional arguments are counted, so "check --help" prints the help
    // instead of complaining that FILE is missing.
    if (m_parser.isSet(QStringLiteral("help"))) {
        out << QString::fromStdString(
            lumaport::helpText(m_command, "Usage: " + kProgram.toStdString() + " "));
        out.flush();
        m_status = kExitDone;
        return false;
    }
    // A command that declares at least one argument relies on this count: argument() takes the
    // first positional without looking whether there is one.
    if (const std::string problem = m_command.countProblem(m_parser.positionalArguments());
        !problem.empty()) {
        usageError(QString::fromStdString(problem));
        return false;
    }
    return true;
}

// Hands name back unchanged when the declaration has it. The string_view makes the comparison one
// of text, not of pointers. The exception marks a mistake in a command's code, not in what the
// user typed.
const char *FontToolRun::declared(const char *name) const
{
    for (const OptionDeclaration *option : m_command.allOptions())
        if (std::string_view(option->name) == name)
            return name;
    // A name the declaration lacks would read as never given.
    throw std::logic_error(std::string("font ") + m_command.name + ": no option --" + name);
}

bool FontToolRun::isSet(const char *name) const
{
    return m_parser.isSet(QLatin1String(declared(name)));
}

QString FontToolRun::value(const char *name) const
{
    return m_parser.value(QLatin1String(declared(name)));
}

int FontToolRun::usageError(const QString &problem)
{
    err << m_command.usage(kProgram.toStdString()).errorText(problem);
    err.flush();
    m_status = kExitUsage;
    return m_status;
}

std::optional<QString> FontToolRun::bitmapOutput()
{
    const QString path = value("output");
    // An option that was not given and one given an empty value both read as empty, so both end
    // here.
    if (path.isEmpty()) {
        usageError(QStringLiteral("missing -o OUT.bmp"));
        return std::nullopt;
    }
    // suffix() is what follows the last dot, and case is ignored: "a.b.BMP" passes, "a.bmp.txt"
    // does not.
    if (QFileInfo(path).suffix().toLower() != QLatin1String("bmp")) {
        usageError(
            QStringLiteral("'%1' must end in .bmp, the only pictures an upload reads").arg(path));
        return std::nullopt;
    }
    return path;
}

int FontToolRun::fileFailed(const std::exception &error, int status)
{
    err << "lumaport-cli: " << QString::fromStdString(error.what()) << '\n';
    err.flush();
    return status;
}

int FontToolRun::refused(const std::exception &error)
{
    return fileFailed(error, kExitRefusedFile);
}

int FontToolRun::cannotWrite(const std::exception &error)
{
    return fileFailed(error, kExitFailed);
}

} // namespace lumaport
