#pragma once

#include <cstdint>

#include "plan/outcomes.h"
#include "platform/host.h"

namespace csv_export {

// One fact. path is the file as the user sees it (the directory they gave joined with the
// name, a file found by its other letter case as it is on disk); name is the file's name as the
// old program spoke of it (master, f1.dat, the CSV name's own bytes). The strings are valid for
// the call only.
struct report_t {
  plan::fact_t what;
  const char* path = "";
  const char* name = "";
  const char* price_path = "";  // a CSV's facts: the price file it comes from, as path is given
  const char* earlier = "";     // written_again: the price file of the CSV it replaces
  platform::error_t why = 0;    // the system's reason, where there is one
  // Rows (wrote, invalid_cells, prices_changed); threads started (fewer_threads).
  std::int32_t count = 0;
  unsigned wanted = 0;      // fewer_threads: the threads asked for
  std::uint8_t fields = 0;  // the entry's field count
  std::uint8_t record_length = 0;
  char period = 0;
  bool all_periods_export = false;  // not_intraday: all periods would export it
  unsigned min_fields = 0;          // too_few_fields: the fewest of its period's layout
};

// Where a run's facts go: the old program's code page 866 messages on the standard output, or
// the command line's English lines on the standard error.
class reporter_t {
 public:
  virtual ~reporter_t() = default;
  virtual void report(const report_t& r) = 0;
};

// The no-argument run's messages: code page 866 on the host's standard output, each beginning
// and ending with a line break, shown at once on a terminal. Facts the old program had no
// words for are not told.
class console_reporter_t final : public reporter_t {
 public:
  explicit console_reporter_t(platform::host_t& h) : host(h) {}
  void report(const report_t& r) override;

 private:
  platform::host_t& host;
};

}  // namespace csv_export
