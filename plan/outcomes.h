#pragma once

// The one vocabulary of what a run can find and do: every fact once, with what it means for
// the exit status and the words each voice has for it (the command line's English, the old
// program's code page 866, the listing's, the nothing-converted line's, the library's
// failure). Every reporter, the listing, the library's messages and the Python exceptions are
// built from the table, so that a fact is worded in one place.

#include <cstddef>
#include <cstdint>

#include "dat2csv/failure.h"

namespace plan {

enum class fact_t : std::uint8_t {
  none,
  not_selected,  // no pattern of the run names the security: never told
  // Nothing is converted: the run ends after these.
  cannot_open_master,
  cannot_open_emaster,     // where emaster must open (the old program)
  cannot_read_index,       // master or emaster opened, but a read of it failed
  master_damaged,          // master is shorter than its header
  cannot_make_output_dir,  // the directory the CSV files go to
  // The run goes on after these.
  emaster_unreadable,  // where emaster is optional: none of its bytes are needed
  fewer_threads,       // the runner started fewer threads than asked
  fewer_entries,       // master lists more entries than it holds: only the whole ones are read
  master_changed,      // master was cut short while it was read: the entries read whole only
  // Why a security is not exported, in the order the nothing-converted line gives them.
  not_intraday,           // a period other than intraday, without all periods
  too_few_fields,         // an intraday security with fewer fields than its layout has
  too_few_fields_period,  // the same of another period, with all periods
  bad_record_length,      // the records are shorter than the fields read
  cannot_open_prices,     // its price file is missing or cannot be opened
  cannot_read_prices,     // a read of its price file failed: no CSV of it is put in place
  not_replaced,           // no clobber: something stands at its CSV name
  cannot_write,           // its CSV could not be written whole, or not put in place
  no_rows_in_range,       // a date range: no row of it falls there
  up_to_date,             // update: its CSV is not older than its price file, and stays
  // A security's other facts.
  shorter_than_header,  // the price file is shorter than its header: header line only
  whole_records_only,   // last_record names records the file does not hold
  prices_changed,       // the price file was cut short while it was read: the rows read only
  invalid_cells,        // rows whose date or time named no real one: cells left empty
  written_again,        // a CSV of this run is replaced by a later security of the same name
  wrote,                // a CSV file written and put in place
  output_failed,        // the standard output, which takes the CSV, could not be written
};
constexpr std::size_t fact_kinds = static_cast<std::size_t>(fact_t::output_failed) + 1;

// How a fact counts: for the exit status, and whether the command line shows it.
enum class severity_t : std::uint8_t {
  unreadable,   // nothing converted
  not_written,  // a CSV file not written whole
  error,        // the run finished, but told of an error (shown under --quiet)
  warning,      // the run finished, but told of something (not shown under --quiet)
  info,         // no bearing on the status (shown with --verbose)
  never,        // never told
};

// The words of one fact. Text is a template: "{name}" stands for a value of the fact's
// words_args_t (see expand); nullptr where the voice has no words for it.
struct fact_words_t {
  fact_t fact;
  severity_t severity;
  const char* english;  // the command line's line after "dat2csv: FILE: "
  // The old program's message (code page 866): head, the file's name, tail.
  const char* cp866_head;
  const char* cp866_tail;
  const char* listing;  // --list's conversion column, for a reason a security is skipped
  // The nothing-converted line's words for one and for several securities.
  const char* nothing_one;
  const char* nothing_many;
  dat2csv::failure library;  // what the library's call fails with
  bool damage;               // a fault of the data, not of the system (Python's DamagedError)
  bool read_error;           // a read that failed: the old program's run ends with status 3
};

const fact_words_t& words_of(fact_t f);
[[nodiscard]] inline severity_t severity_of(fact_t f) { return words_of(f).severity; }
// The fact a library failure is told as.
fact_t fact_of(dat2csv::failure f);

// The values a template may name. Strings are as the voice shows them (quoted, converted).
struct words_args_t {
  const char* reason = "";  // {why}: ": " and the system's reason, when there is one
  const char* file = "";    // {file}: the fact's own file
  const char* other = "";   // {other}: the other file (the price file of a CSV, an earlier one)
  const char* period = "";  // {period}
  std::int32_t count = 0;   // {count}; {rows}: "row" or "rows" by it; {them}: "this one
                            // alone" when 0, "them" otherwise
  unsigned fields = 0;      // {fields}
  unsigned wanted = 0;      // {wanted}: threads asked for
  unsigned record_length = 0;        // {length}
  unsigned min_fields = 0;           // {min}
  bool all_periods_export = false;   // {a}: " (-a exports it)" when set
  // {header}: the length of master's header.
};

// The template with its values, NUL-terminated in out (cut short when it would not fit).
void expand(const char* words, const words_args_t& args, char* out, std::size_t cap);

// Every fact a run told, by kind, and every security it did not export, by the fact that
// stopped it. Each interface makes its own exit status of it.
struct outcome_t {
  std::int32_t told[fact_kinds] = {};
  std::int32_t skipped[fact_kinds] = {};
  std::int32_t entries = 0;        // index entries walked
  std::int32_t exported = 0;       // CSV files written whole and put in place (or to the output)
  std::int32_t other_periods = 0;  // not intraday, but all periods would export them

  [[nodiscard]] std::int32_t count(fact_t f) const { return told[static_cast<int>(f)]; }
  [[nodiscard]] std::int32_t count_skipped(fact_t f) const {
    return skipped[static_cast<int>(f)];
  }
  // Whether any fact of this severity was told.
  [[nodiscard]] bool any(severity_t s) const;
};

// The exit statuses. The old program's: 0 whatever was told, 3 when a CSV file could not be
// written whole or a file could not be read (a fatal error of the record file ends it with
// that error's number). The
// command line's: 2 nothing converted, 3 a CSV not written whole, 1 something told, else 0.
constexpr int exported_status = 0;
constexpr int reported_status = 1;
constexpr int unreadable_status = 2;
constexpr int not_written_status = 3;
int old_program_status(const outcome_t& outcome);
int command_line_status(const outcome_t& outcome);

}  // namespace plan
