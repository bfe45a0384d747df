// Whether a window can be shown at all, asked before the application object
// exists: a QGuiApplication whose platform cannot open its display aborts the
// process ("Reinstalling the application may fix this problem"), so the
// window and lumaport-sim --screen-window ask first and say in one line why
// they cannot start.
//
// The platform is the one Qt would pick: -platform NAME on the command line,
// else QT_QPA_PLATFORM, else the session's (XDG_SESSION_TYPE) or xcb; a list
// "wayland;xcb" is tried in turn. xcb is checked by connecting to the X
// display as Qt's own plugin does (libxcb, loaded at run time), Wayland by
// connecting to the compositor's socket. A platform that needs no display
// (offscreen, minimal) or that this check does not know is taken as able,
// once a plugin of its name is installed where Qt looks for one (Qt aborts
// on a name it has no plugin for: -platform bogus).
// Only Linux and the other X11 systems ask; elsewhere the answer is yes.
#pragma once

#include <QString>

namespace lumaport {

// Empty when a window can be shown; else why not, in one line that names the
// display ("no display could be opened: DISPLAY is not set (platform xcb)").
QString displayProblem(int argc, const char *const *argv);

} // namespace lumaport
