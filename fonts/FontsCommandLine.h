// lumaport-fonts's command line, declared once (program/CommandDeclaration):
// its --help and its parser come from the declaration, and a test holds the
// man page's synopsis to it. It is read before any window or display
// exists, so --help, --version and a mistake work without a display.
#pragma once

#include "program/CommandDeclaration.h"
#include "serial/PortDevices.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace lumaport::fonts {

inline constexpr const char *kFontsProgram = "lumaport-fonts";

// The program's declaration: its synopsis and options.
const CommandDeclaration &fontsDeclaration();

struct FontsCommandLine
{
    enum class Action
    {
        RunWindow,
        ShowHelp,    // helpText() on stdout, exit 0
        ShowVersion, // versionText() on stdout, exit 0
        UsageError,  // error, in the one format, on stderr, exit 2
    };
    Action action = Action::RunWindow;
    QStringList files;   // the fonts to open, in the order of their tabs
    PortDevices devices; // --com1, --com2; empty where not given
    QString codePage;    // --code-page, for console fonts; empty: ISO-8859-1
    // --rows FIRST-LAST, the glyph rows kept of the console fonts in files;
    // empty: asked where they are too many.
    std::optional<std::pair<int, int>> rows;
    // --video: a GStreamer source description of the chip's video, shown
    // live beside the preview; empty: none. Checked as it is read: one that
    // does not parse is a usage error.
    QString video;
    QString error; // UsageError: the three lines, ending with a line break
};

// Parses arguments (the program's name first). Qt's own options (-platform,
// -style, ...) are left to QApplication. At most three files, the board's
// fonts; an unknown code page, or --rows that is not FIRST-LAST of at most
// 12 rows, or a --video description that does not parse, is a usage error.
FontsCommandLine parseFontsCommandLine(const QStringList &arguments);

QString helpText();
QString versionText();

} // namespace lumaport::fonts
