#pragma once

#include "platform/host.h"

namespace command_line {

// The program. With no arguments it is the old program's run in the current directory,
// unchanged; any argument selects the command-line interface (dat2csv --help). Gives the exit
// status.
int run(platform::host_t& host, int argc, char** argv);

}  // namespace command_line
