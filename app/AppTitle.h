// The application title: it captions plain messages and the error display.
#pragma once

#include <string>

namespace lumaport {

// The window's class (X11's WM_CLASS, Qt's application name), whatever the
// executable is called: the desktop entry's StartupWMClass names it, so that
// docks pair the window with its entry and icon.
inline constexpr char kWindowClass[] = "Lumaport";

// The executable's file name without its directory, cut at its first period,
// every character after the first in lower case: "C:\Tools\LUMAPORT.EXE" and
// "/usr/bin/Lumaport" both give "Lumaport"; "/usr/bin/lumaport" gives "lumaport".
std::string applicationTitleFromPath(const std::string &executablePath);

} // namespace lumaport
