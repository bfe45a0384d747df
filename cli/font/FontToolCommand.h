// The shared base of the font commands (check, preview, template, from-psf),
// a file each: a command is its declaration and a function over one run of
// it. The run parses the words by the declaration, prints the generated
// --help, and tells usage errors, refused inputs and unwritable outputs in
// the one format of lumaport-cli.
#pragma once

#include "program/CommandDeclaration.h"

#include <QCommandLineParser>
#include <QTextStream>

#include <exception>
#include <optional>

namespace lumaport {

class FontToolRun
{
public:
    FontToolRun(const CommandDeclaration &command, QTextStream &output, QTextStream &errors);

    // Parses args, the words after the command's name. False when the run
    // has ended: its --help printed, or a usage error told (status()).
    bool parse(const QStringList &args);
    int status() const { return m_status; }

    // A declared option, by its long name.
    bool isSet(const char *name) const;
    QString value(const char *name) const;
    // The first positional argument.
    QString argument() const { return m_parser.positionalArguments().constFirst(); }

    // Tells problem in the one usage format; returns kExitUsage.
    int usageError(const QString &problem);
    // The output path of a command that writes a font picture: given, and
    // named .bmp, since the font buttons and "font check" read only .bmp
    // files. Nullopt after telling the usage error (status()).
    std::optional<QString> bitmapOutput();
    // An input the tools refuse (kExitRefusedFile), an output they could not
    // write (kExitFailed): the message after the program's name.
    int refused(const std::exception &error);
    int cannotWrite(const std::exception &error);

    QTextStream &out;
    QTextStream &err;

private:
    const char *declared(const char *name) const;
    int fileFailed(const std::exception &error, int status);

    const CommandDeclaration &m_command;
    QCommandLineParser m_parser;
    int m_status = kExitDone;
};

struct FontToolCommand
{
    CommandDeclaration declaration;
    int (*execute)(FontToolRun &run);
};

// The commands, a file each.
extern const FontToolCommand kFontCheckCommand;    // CheckCommand.cpp
extern const FontToolCommand kFontPreviewCommand;  // PreviewCommand.cpp
extern const FontToolCommand kFontTemplateCommand; // TemplateCommand.cpp
extern const FontToolCommand kFontFromPsfCommand;  // FromPsfCommand.cpp

// The -o option of a command that writes a file ("OUT.bmp").
constexpr OptionDeclaration outputOption(const char *valueName, const char *help)
{
    return {.name = "output", .valueName = valueName, .help = help, .shortName = 'o'};
}

} // namespace lumaport
