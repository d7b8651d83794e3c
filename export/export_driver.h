#pragma once

#include <cstdint>

#include "export/export_options.h"
#include "platform/host.h"

namespace csv_export {

// What a run saw: every fact it told, by kind, and every security it did not export, by
// reason. Each interface makes its own exit status of it.
struct outcome_t {
  std::int32_t told[event_kinds] = {};
  std::int32_t skipped[skip_kinds] = {};
  std::int32_t entries = 0;        // index entries walked
  std::int32_t exported = 0;       // CSV files written whole and put in place (or to the output)
  std::int32_t other_periods = 0;  // not intraday, but all periods would export them

  [[nodiscard]] std::int32_t count(event_t e) const { return told[static_cast<int>(e)]; }
  [[nodiscard]] std::int32_t count(skip_t s) const { return skipped[static_cast<int>(s)]; }
  // Whether any fact of this severity was told.
  [[nodiscard]] bool any(severity_t s) const;
};

// Exit statuses of the old program; a fatal error of the record file ends it with that
// error's number.
constexpr int exported_status = 0;     // the walk ended, whatever was told
constexpr int not_written_status = 3;  // at least one CSV file could not be written whole
int old_program_status(const outcome_t& outcome);

// The program: converts the data directory (or surveys it, with options.survey), telling what
// it finds through the options' reporter. The console is flushed before the outcome is given.
outcome_t run_export(platform::host_t& host, const export_options_t& options = {});

}  // namespace csv_export
