#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host.h"

namespace csv_export {

// What a run can tell its user.
enum class event_t : std::uint8_t {
  // Nothing is converted: the run ends after these.
  cannot_open_index,       // master or emaster
  master_damaged,          // master is shorter than its header
  cannot_make_output_dir,  // the directory the CSV files go to
  // The run goes on after these.
  emaster_unreadable,  // emaster is missing or unreadable: none of its bytes are needed
  fewer_threads,       // the runner started fewer threads than asked (count of fields)
  // A security is not converted, or not whole.
  fewer_entries,        // master lists more entries than it holds: only the whole ones are read
  cannot_open_prices,   // a price file is missing or cannot be opened
  bad_record_length,    // the records are shorter than the fields read: skipped
  shorter_than_header,  // the price file is shorter than its header: header line only
  whole_records_only,   // last_record names records the file does not hold
  prices_changed,       // the price file was cut short while it was read: the rows read only
  too_few_fields,       // a non-intraday security with too few fields (with all periods)
  cannot_write,         // a CSV file could not be written whole (or not put in place)
  invalid_cells,        // rows whose date or time named no real one: cells left empty
  not_replaced,         // no clobber: an existing CSV stays, the security is skipped
  written_again,        // a CSV of this run is replaced by a later security of the same name
  // What was done, for a verbose run.
  wrote,             // a CSV file
  skipped,           // a security not exported for its period or field count
  up_to_date,        // update: its CSV is not older than its price file, and stays
  no_rows_in_range,  // a date range: no row of the security lies in it, no CSV written
};
constexpr std::size_t event_kinds = static_cast<std::size_t>(event_t::no_rows_in_range) + 1;

// One fact. path is the file as the user sees it (the directory they gave joined with the
// name, a file found by its other letter case as it is on disk); name is the file's name as the
// old program spoke of it (master, f1.dat, the CSV name's own bytes). The strings are valid for
// the call only.
struct report_t {
  event_t what;
  const char* path = "";
  const char* name = "";
  const char* other = "";     // written_again: the earlier price file; wrote: the price file
  platform::error_t why = 0;  // the system's reason, where there is one
  std::int32_t count = 0;     // rows (wrote, invalid_cells)
  std::uint8_t fields = 0;    // the entry's field count
  std::uint8_t record_length = 0;
  char period = 0;
  bool all_periods_export = false;  // skipped for its period: all periods would export it
};

// Where a run's facts go: the old program's code page 866 messages on the standard output, or
// the command line's English lines on the standard error.
class reporter_t {
 public:
  virtual ~reporter_t() = default;
  virtual void report(const report_t& r) = 0;
};

// How each fact counts for the exit status.
enum class severity_t : std::uint8_t {
  unreadable,   // nothing converted
  not_written,  // a CSV file not written whole
  reported,     // the run finished, but told of something
  info,         // no bearing on the status
};
severity_t severity_of(event_t e);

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
