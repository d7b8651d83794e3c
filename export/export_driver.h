#pragma once

#include "export/export_options.h"
#include "platform/host.h"

namespace csv_export {

// Exit statuses of a run; a fatal error of the record file ends it with that error's number.
constexpr int exported = 0;         // the walk ended (with the defaults: whatever was told)
constexpr int csv_not_written = 3;  // at least one CSV file could not be written whole

// The program: converts the data directory, telling what it finds through the options'
// reporter, and gives the exit status. The console is flushed before the status is given back.
int run_export(platform::host_t& host, const export_options_t& options = {});

}  // namespace csv_export
