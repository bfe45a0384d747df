// lumaport-cli's own declaration: its synopsis and the options that may stand
// anywhere on its command line; and its --help, built from it and from the
// commands' declarations.
#pragma once

#include "program/CommandDeclaration.h"

#include <string>

namespace lumaport::cli {

extern const CommandDeclaration kProgramDeclaration;

// lumaport-cli --help: the commands, the waits, the options, the exit
// statuses. --port's lines name this system's ports.
std::string programHelp();

} // namespace lumaport::cli
