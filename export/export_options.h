#pragma once

#include <cstddef>
#include <cstdint>

#include "export/csv_writer.h"
#include "export/reporter.h"

namespace csv_export {

class job_runner_t;

// How a run of the export walks the data directory and writes its CSV files. The defaults are
// the program run with no arguments, the old program's run; every other behaviour is a field
// here, set by the command line.
struct export_options_t {
  // Bytes of each write to a CSV file: one block per converting thread, allocated once for the
  // run. Only speed can tell its size.
  std::size_t csv_block_size = std::size_t{1} << 20;
  // Writes the rows, a run of records at a time; the default is the exact fast writer.
  rows_writer_t write_rows = write_csv_rows;
  // The window size of the price files' record file, in bytes: each read of a price file is
  // one window. The old program's is 16384.
  std::uint16_t price_window = 16384;

  // The data directory as the user gave it ("" the current one) and where the CSV files go
  // (nullptr: the data directory), made with its parents when missing. Files are named
  // joined to them with one '/'.
  const char* data_dir = "";
  const char* output_dir = nullptr;
  // The access mode of the price files: 2, read and write, as the old program opened them, or
  // 0, read only, so that write-protected copies convert.
  std::int16_t price_mode = 2;
  csv_format_t format = csv_format_t::dos;
  // Every period, not only intraday: a security of another period with 5 fields or more is
  // exported to NAME.P.csv; one with fewer is told of.
  bool all_periods = false;
  // An existing CSV file is left as it is, told of, and its security skipped.
  bool no_clobber = false;
  // The command line's names: control bytes of a name become '_', the file is named in
  // Unicode, the messages name a file found by its other letter case as it is on disk, and a
  // CSV name written twice in one run is told of.
  bool command_line_names = false;

  // Where the facts go; nullptr: the old program's console messages.
  reporter_t* reporter = nullptr;
  // The exit statuses of a run that told of something, and of one that could not read its
  // data directory (the old program ended both with 0).
  int reported_status = 0;
  int unreadable_status = 0;

  // Converts the securities: nullptr one after another; a parallel runner several at a time,
  // with the same outcome (files, bytes, messages and their order, status).
  job_runner_t* runner = nullptr;
};

}  // namespace csv_export
