#include "ProgramOptions.h"

#include <cstdio>

namespace lumaport {

namespace {

// The unknown option as it was typed ("--baud", "-x"), which Qt names
// without its dashes.
QString typedOption(const QString &name, const QStringList &arguments)
{
    for (const QString &argument : arguments.mid(1)) {
        if (argument == QStringLiteral("--"))
            break;
        if (!argument.startsWith(u'-'))
            continue;
        const QString typed = argument.section(u'=', 0, 0);
        QString bare = typed;
        while (bare.startsWith(u'-'))
            bare.remove(0, 1);
        if (bare == name)
            return typed;
    }
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

} // namespace

QString ProgramUsage::usageLine() const
{
    return QStringLiteral("Usage: %1 %2\n").arg(program, synopsis);
}

QString ProgramUsage::errorText(const QString &problem) const
{
    return QStringLiteral("%1: %2\n%3Try '%1 --help' for more information.\n")
        .arg(program, problem, usageLine());
}

int ProgramUsage::report(const QString &problem) const
{
    printText(stderr, errorText(problem));
    std::fflush(stderr);
    return kExitUsage;
}

QStringList argumentList(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void printText(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

QString parseOptions(QCommandLineParser &parser, const QStringList &arguments)
{
    if (parser.parse(arguments))
        return {};
    if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty())
        return QStringLiteral("unknown option '%1'")
            .arg(typedOption(unknown.constFirst(), arguments));
    // Qt's other mistakes ("Missing value after '--com1'.") name the option
    // as typed already: only the sentence is made to read as ours.
    QString problem = parser.errorText();
    if (problem.endsWith(u'.'))
        problem.chop(1);
    if (!problem.isEmpty())
        problem[0] = problem[0].toLower();
    return problem;
}

} // namespace lumaport
