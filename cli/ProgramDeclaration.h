// lumaport-cli's own declaration: its synopsis and the options that may stand
// anywhere on its command line; and its --help, built from it and from the
// commands' declarations.
#pragma once

#include "program/CommandDeclaration.h"

#include <string>
#include <vector>

namespace lumaport::cli {

extern const CommandDeclaration kProgramDeclaration;

// lumaport-cli --help: the commands (as commandEntries() lists them), the
// waits, the options, the exit statuses. --port's lines name this system's
// ports.
std::string programHelp(const std::vector<HelpEntry> &commands);

} // namespace lumaport::cli
