// lumaport-cli font template -o OUT.bmp: a blank font picture to draw on.
#include "FontToolCommand.h"

#include "FontTemplate.h"
#include "fontfile/FontPictureWriter.h"
#include "fontfile/FontToolError.h"

namespace lumaport {

namespace {

// kOptions and kExits sit in the unnamed namespace, so the other commands' tables of the same
// names do not clash with them.
const OptionDeclaration kOptions[] = {
    outputOption("OUT.bmp", "where to write the template (required)")};

const ExitDeclaration kExits[] = {
    {kExitDone, "written"}, {kExitFailed, "OUT.bmp cannot be written"}, {kExitUsage}};

int writeTemplate(FontToolRun &run)
{
    // No path means the run already holds the status to end with, which is passed on as it is.
    const std::optional<QString> outPath = run.bitmapOutput();
    if (!outPath)
        return run.status();
    try {
        // The template is built in memory and no input file is read, so the one failure handled
        // here is that of writing.
        saveBitmap(fontTemplateImage(), *outPath);
    } catch (const FontOutputError &error) {
        return run.cannotWrite(error);
    }
    return kExitDone;
}

} // namespace

// Gives no argument counts, unlike the preview command: the defaults apply. The width in the help
// is 256 cells of 8 pixels, 2048.
const FontToolCommand kFontTemplateCommand{
    {.name = "template",
     .alias = nullptr,
     .synopsis = "-o OUT.bmp",
     .summary = "a blank 2048 x 12 font picture with guides to draw on",
     .help = "Writes a blank font picture to OUT.bmp: 2048 x 12, white, with the 256\n"
             "cells of 8 x 12 pixels told apart by tints (pale blue for odd codes, pale\n"
             "amber for 00, 10, ... F0). The tints all have red in them, so they never\n"
             "reach the chip: draw the characters in black and upload the file as it is.\n",
     .options = kOptions,
     .exits = kExits},
    writeTemplate};

} // namespace lumaport
