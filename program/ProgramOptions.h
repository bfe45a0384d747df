// How lumaport, lumaport-cli and lumaport-sim end and how they tell a mistake
// on their command lines: the one table of exit statuses, and the one format
// of a usage error, built here for all three:
//
//     lumaport-cli: unknown option '--baud'
//     Usage: lumaport-cli [--port PORT] [--quiet] [--json] COMMAND [ARGS]
//     Try 'lumaport-cli --help' for more information.
//
// on stderr, exit status 2. The first line names the program (or the
// program's command) and the offending word in quotes.
#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <stdexcept>

namespace lumaport {

// The exit statuses of the four programs.
enum ExitStatus : int
{
    kExitDone = 0,
    kExitFailed = 1,       // the port (open, settings, write, read), a file or stdout failed
    kExitUsage = 2,        // a mistake on the command line or in a sequence file
    kExitRefusedFile = 3,  // a font file was refused
    kExitTimedOut = 4,     // a wait ended without the text it awaited
    kExitSignalBase = 128, // + N: stopped by signal N
};

// The status of a program stopped by signal sig: 128 + sig.
constexpr int exitStatusForSignal(int sig)
{
    return kExitSignalBase + sig;
}

// A mistake on a command line: what() says what is wrong, naming the
// offending word, without the program's name ("unknown option '--baud'").
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// What a usage error is about: a program, or one of its commands.
struct ProgramUsage
{
    QString program;  // "lumaport-cli", "lumaport-cli font check"
    QString synopsis; // what follows it on the usage line

    // "Usage: <program> <synopsis>\n"
    QString usageLine() const;
    // The three lines of a usage error: "<program>: <problem>", the usage
    // line and "Try '<program> --help' for more information.".
    QString errorText(const QString &problem) const;
    // Writes errorText() to stderr; returns kExitUsage.
    int report(const QString &problem) const;
};

// The command line as argv has it, the program's name first, before any
// QCoreApplication exists (a program reads its options before it needs a
// display).
QStringList argumentList(int argc, char *argv[]);

// Writes text to stream in the locale's encoding.
void printText(std::FILE *stream, const QString &text);

// Parses arguments (the program's name first, as in argv) with parser.
// Returns what is wrong, phrased as every usage error is ("unknown option
// '--baud'", "missing value after '--com1'"), or an empty string.
QString parseOptions(QCommandLineParser &parser, const QStringList &arguments);

} // namespace lumaport
