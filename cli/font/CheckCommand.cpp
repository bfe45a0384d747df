// lumaport-cli font check FILE: would FILE upload as a font?
#include "FontToolCommand.h"

#include "fontfile/FontCheck.h"
#include "fontfile/FontToolError.h"

namespace lumaport {

namespace {

const ExitDeclaration kExits[] = {
    {kExitDone, "it would upload"}, {kExitRefusedFile, "it would be refused"}, {kExitUsage}};

int check(FontToolRun &run)
{
    const QString path = run.argument();
    try {
        const CheckedFont font = checkFontFile(path);
        run.out << path << ": " << font.picture.width() << " x " << font.picture.height() << ", "
                << font.format << ", " << font.inkCharacters << " of 256 characters have ink\n";
        run.out.flush();
        // It would upload, but every block would be zeros: more likely a
        // picture drawn in a colour that is not ink than a font meant blank.
        if (font.inkCharacters == 0) {
            run.err << "lumaport-cli: warning: " << path
                    << ": no character has ink (a pixel is ink when its red component is zero); "
                       "an upload would blank the font\n";
            run.err.flush();
        }
        return kExitDone;
    } catch (const FontInputError &error) {
        return run.refused(error);
    }
}

} // namespace

const FontToolCommand kFontCheckCommand{
    {.name = "check",
     .alias = nullptr,
     .synopsis = "FILE",
     .summary = "would FILE upload as a font? (the window's checks and messages)",
     .help = "Says whether FILE would upload as a font: the same loading, checks and\n"
             "messages as the window's font buttons, but naming what is wrong with a\n"
             "file that ends early, is no BMP picture or is empty (\"the file ends\n"
             "after 1000 of 73782 bytes\"). On success prints one line: the\n"
             "size, the format and how many of the 256 characters have ink (a pixel is\n"
             "ink when its red component is zero). A picture without any ink\n"
             "passes with a warning on stderr: an upload would blank the font.\n",
     .minArguments = 1,
     .maxArguments = 1,
     .exits = kExits},
    check};

} // namespace lumaport
