// How this system opens a file in the desktop's browser, for `results report
// --open`: the program to start and its arguments. One file per system,
// chosen by CMake: BrowserOpener_unix.cpp (xdg-open) and
// BrowserOpener_windows.cpp (explorer.exe).
#pragma once

#include <QString>
#include <QStringList>

namespace lumaport::cli {

struct BrowserOpener
{
    QString program;
    QStringList arguments;
};

// The program that opens the file at path (absolute), and its arguments.
BrowserOpener browserOpener(const QString &path);

} // namespace lumaport::cli
