#pragma once

#include "export/reporter.h"
#include "platform/host.h"

namespace command_line {

// --list: one line per index entry of the data directory dir on the standard output, aligned
// under a header: the price file, the name, the period, the fields, the record length, the
// whole records, the first and last dates (ISO), and what a conversion would do. Converts
// nothing. Gives the exit status: 2 when the directory cannot be read, 1 when master holds
// fewer entries than its header says, 0 otherwise.
int list(platform::host_t& host, csv_export::reporter_t& reporter, const char* dir,
         bool all_periods);

}  // namespace command_line
