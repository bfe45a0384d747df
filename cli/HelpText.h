// The help texts of lumaport-cli that are not a single step's: the
// program's --help and run --help.
#pragma once

#include <string>

namespace lumaport::cli {

// lumaport-cli --help: the commands, the waits, the options, the exit
// statuses. --port's lines name this system's ports.
std::string programHelp();

// lumaport-cli run --help: the sequence file and --dry-run.
const char *runHelp();

} // namespace lumaport::cli
