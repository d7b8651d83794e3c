#pragma once

#include <cstddef>
#include <cstdint>

#include "csv/csv_writer.h"
#include "export/reporter.h"
#include "plan/plan.h"
#include "plan/rules.h"

namespace csv_export {

class job_runner_t;

// How the work is done; only speed can tell these apart.
struct engine_t {
  // Bytes of each write to a CSV file: one block per converting thread, allocated once for the
  // run.
  std::size_t csv_block_size = std::size_t{1} << 20;
  // Writes the rows, a run of records at a time; the default is the exact fast writer.
  csv::rows_writer_t write_rows = csv::write_csv_rows;
  // Each converting thread has a thread of its own that writes a CSV's blocks while the next
  // are formatted, and reads the price file ahead of the rows: for the programs, whose hosts
  // take calls from two threads at once, where each of the two has a processor of its own.
  bool io_thread = false;
  // The window size of the price files' record file, in bytes: each read of a price file is
  // one window. The old program's was 16384; the largest a window can be reads a price file in
  // a quarter of the calls (pinned to two processors, the no-argument run of a full directory
  // took 0.94 times as long).
  std::uint16_t price_window = 65504;
  // Converts the securities: nullptr one after another; a parallel runner several at a time,
  // with the same outcome (files, bytes, messages and their order).
  job_runner_t* runner = nullptr;
};

// One security as a survey sees it: what the conversion would do, and the rows it would write.
struct surveyed_t {
  const data_directory::index_entry_t& entry;
  const plan::plan_t& plan;
  const char* price_file;  // its name in the directory, as it is there
  // An export's rows in the date range, and the dates of its first and last; for a security
  // not exported, the first and last of the records its price file holds whole. A date is
  // year x 10000 + month x 100 + day; 0 where there is no such row or it names no valid date.
  std::int32_t rows;
  std::int32_t first_date;
  std::int32_t last_date;
};

// Told of every entry, in master's order, by a run that converts nothing.
class survey_t {
 public:
  virtual void surveyed(const surveyed_t& s) = 0;

 protected:
  ~survey_t() = default;
};

// What a run converts and where. The defaults are the program run with no arguments.
struct export_options_t {
  // How the interface treats the directory; nullptr: the old program's rules for the host.
  const plan::rules_t* rules = nullptr;
  // The data directory as the user gave it ("" the current one) and where the CSV files go
  // (nullptr: the data directory), made with its parents when missing. Files are named
  // joined to them with one '/'.
  const char* data_dir = "";
  const char* output_dir = nullptr;
  csv::csv_format_t format = csv::csv_format_t::dos;
  // Every period, not only intraday: a security of another period with enough fields is
  // exported to NAME.P.csv; one with fewer is told of.
  bool all_periods = false;
  // An existing CSV file is left as it is, told of, and its security skipped.
  bool no_clobber = false;
  // A CSV file not older than its price file is left as it is, and its security skipped.
  bool update = false;
  // The CSV goes to the standard output; the caller sees to it that one security is exported.
  bool to_stdout = false;
  // Only the securities whose name or price file matches one of these shell patterns.
  const char* const* patterns = nullptr;
  std::size_t pattern_count = 0;
  // Only the rows whose date lies in the range.
  plan::date_range_t range;

  // Where the facts go; nullptr: the old program's console messages.
  reporter_t* reporter = nullptr;
  // Not nullptr: convert nothing, and tell this of every entry instead.
  survey_t* survey = nullptr;

  engine_t engine;
};

}  // namespace csv_export
