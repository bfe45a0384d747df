// lumaport-sim's command line: its options, declared once
// (program/CommandDeclaration), the settings they give and the early look
// that decides whether the program needs a display. The parser and --help
// come from the declaration, and a test holds the man page's synopsis to it.
// A mistake is thrown as UsageError, which the program reports in the one
// usage format (program/ProgramOptions.h) and ends with exit status 2.
#pragma once

#include "ChipReplies.h"
#include "SerialFormat.h"
#include "picture/AnalogPicture.h"
#include "program/CommandDeclaration.h"
#include "program/ProgramOptions.h"
#include "screen/ChipDecoder.h"
#include "screen/ChipScreen.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lumaport::sim {

// The chip's video, as --video-out and the options after it ask for it.
struct VideoSettings
{
    QString sink; // --video-out's GStreamer sink description; empty: no video
    lumaport::picture::AnalogOptions analog;
    lumaport::picture::VideoFault fault = lumaport::picture::VideoFault::None;
};

// What the command line asks of the simulator.
struct SimSettings
{
    ChipDecoder::Options decoder;
    ScreenGeometry geometry;
    int screenScale = 0;
    bool screenScaleGiven = false; // else a window may fit it to the screen
    std::optional<QString> device; // none: a new pseudo-terminal
    QString pathFile;              // empty: none
    QString logDir;                // empty: a new one under the temporary directory
    QString screenPng;             // --screen's file; empty: none
    QString link;                  // the stable name; empty: in the log directory
    int flapMs = 0;                // unplug and plug back in every flapMs; 0: never
    int numberedMs = 0;            // a numbered line every numberedMs while held; 0: none
    bool screen = false;           // --screen given
    bool window = false;           // --screen-window given
    // None: Get Device ID answers the simulator's own id. Else the serial
    // number of board serialStart, one more at each plug-in.
    std::optional<SerialFormat> serial;
    qint64 serialStart = 1;
    // What Show version info answers, its line end included.
    QByteArray versionReply = kVersionReply;
    // --id-reply: what Get Device ID answers before its line end, where
    // neither --serial nor the simulator's own id does.
    std::optional<QByteArray> idReply;
    int replyDelayMs = 0; // each answer goes out this much later
    VideoSettings video;
};

// The program's declaration: its synopsis, options and help.
const CommandDeclaration &simDeclaration();

// "lumaport-sim [options]", for its usage errors.
ProgramUsage simUsage();

// Only --screen-window needs a display (and QtWidgets); everything else,
// --help and --version included, runs without one.
bool wantsWindow(int argc, char *argv[]);

// Reads the command line (the program's name first). --help and --version
// print on stdout and end the program with status 0; a mistake throws
// UsageError naming the option.
SimSettings readSettings(const QStringList &arguments);

} // namespace lumaport::sim
