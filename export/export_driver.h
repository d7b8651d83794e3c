#pragma once

#include "export/export_options.h"
#include "plan/outcomes.h"
#include "platform/host.h"

namespace csv_export {

// The program: converts the data directory (or surveys it, with options.survey), telling what
// it finds through the options' reporter, and gives what it saw; each interface makes its own
// exit status of that (plan::old_program_status, plan::command_line_status). The console is
// flushed before the outcome is given.
plan::outcome_t run_export(platform::host_t& host, const export_options_t& options = {});

}  // namespace csv_export
