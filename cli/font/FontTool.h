// The "font" commands of lumaport-cli: check, preview, template, from-psf,
// a file each over FontToolCommand.h, looked up and run here.
//
//   font check FILE                     would FILE upload as a font?
//   font preview FILE -o OUT.png [--scale N] [--text TEXT]
//   font template -o OUT.bmp
//   font from-psf FONT -o OUT.bmp [--code-page NAME] [--rows FIRST-LAST] [--center]
//
// Each takes --help. Pictures are loaded and judged exactly as the window's
// font buttons do (loadFontPicture(), fontPictureSizeComplaint()); a pixel is
// ink when its red component is zero.
#pragma once

#include "program/CommandDeclaration.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <vector>

namespace lumaport {

// Runs the font command in args, the arguments after "lumaport-cli font"
// (for example {"preview", "a.bmp", "-o", "a.png", "--scale", "6"}).
// Results and --help go to out; messages, usage errors and refusals to err,
// refusals with the window's own message text. Returns an ExitStatus: done,
// failed (an output file could not be written), usage (bad or missing
// arguments, said in the one usage format) or refused file (the input font or
// picture).
// "upload" is not one of these commands: the caller handles it before.
int runFontTool(const QStringList &args, QTextStream &out, QTextStream &err);

// The declarations of the font commands, in the order their help lists them.
std::vector<const CommandDeclaration *> fontToolCommands();

// "lumaport-cli font --help": the usage and the commands, those of before
// first (the caller's own, such as upload).
QString fontToolOverview(const std::vector<HelpEntry> &before = {});

} // namespace lumaport
