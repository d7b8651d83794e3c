#pragma once

// How each interface treats a data directory, as one value: the walk, the plan and the
// library read it, and nothing else asks which interface is running.

#include <cstddef>

#include "plan/csv_name.h"
#include "platform/host.h"
#include "record_file/filen.h"

namespace plan {

// The longest data directory, in bytes: its files are named within a record file's 255
// characters, the path, a '/' and the longest name ("f255.dat"). Every interface refuses a
// longer one before it opens anything.
constexpr std::size_t longest_data_dir = record_file::filen_t::name_capacity - 1 - 1 - 8;
// The longest output directory: a CSV file's path is it, a '/' and the longest CSV file name;
// a longer one would cut the names short.
constexpr std::size_t longest_output_dir = platform::path_capacity - 1 - 1 - (csv_file_bytes - 1);

struct rules_t {
  // Price files are opened for reading and writing, as the old program opened them (and
  // written back unchanged); otherwise read only, so that write-protected copies convert.
  bool read_write_prices = false;
  // An open is tried again only where its error can pass; otherwise 1000 times, as the old
  // program tried it.
  bool retry_transient_only = true;
  // A missing or unreadable emaster is told and the run goes on (none of its bytes are
  // needed); otherwise nothing is converted.
  bool emaster_optional = true;
  // Memory that cannot be had for a record file ends the program with the record file's
  // numbered message, as in the old program; otherwise the file is not opened, and told of.
  bool fatal_errors = false;
  // How CSV names are made (the period and the file number come from each entry).
  csv_name_rules_t names;
  // The rows of the dos format with an invalid date or time are counted and told of.
  bool count_invalid = false;
  // What stands at each CSV name is looked at before the rows are written; off where no CSV
  // is written under a name (the library, the standard output).
  bool look_at_outputs = true;
  // A CSV name written twice in one run is told of.
  bool tell_written_again = false;
  // Files are named in messages as they are on disk (found by their other letter case); the
  // old program names them as it built them.
  bool paths_as_found = false;
};

// The program run with no arguments, and the DOS program: the old program's rules. Names keep
// their bytes but for what the host cannot take.
rules_t old_program_rules(platform::host_t& host);
// The command line: read-only opens, control bytes of a name as '_', names in Unicode, the
// price file's stem for a name that is empty or only dots.
rules_t command_line_rules(platform::host_t& host);
// The reading library: the command line's names, and no CSV name looked at.
rules_t library_rules(platform::host_t& host);

}  // namespace plan
