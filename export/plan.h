#pragma once

// What a conversion does with one security, decided in one place for every interface: the
// converter's walk, the listing and the reader. plan_security is pure: the caller gathers the
// facts the plan asks for (the price file's, then the CSV name's) and calls it again, so that
// no file is opened that the decision does not need and the order of the old program's
// messages is kept.

#include <cstddef>
#include <cstdint>

#include "data_directory/layout.h"
#include "export/csv_name.h"
#include "platform/host.h"

namespace csv_export {

// Why a security is not exported; none for one that is.
enum class skip_t : std::uint8_t {
  none,
  not_selected,        // no pattern of the run names it
  cannot_open_prices,  // its price file is missing or cannot be opened
  not_intraday,        // a period other than intraday, without all periods
  too_few_fields,      // fewer fields than its period's layout has
  bad_record_length,   // the records are shorter than the fields read
  up_to_date,          // update: its CSV is not older than its price file
  not_replaced,        // no clobber: something stands at its CSV name
  cannot_write,        // its CSV name is a directory or a file the user may not write
  no_rows_in_range,    // a date range: no row of it falls there (known once the rows are read)
};
constexpr std::size_t skip_kinds = 10;

// What the price file holds, once it has been opened.
struct price_facts_t {
  bool known = false;              // looked at: the fields below are the price file's
  bool opened = false;             // it could be opened
  std::uint16_t header_bytes = 0;  // how much of its header the file supplied
  std::uint16_t last_record = 0;   // the header's last_record
  std::int32_t records = 0;        // the whole records after the header
};

// What stands at the CSV name.
struct output_facts_t {
  bool known = false;
  platform::output_target_t target = platform::output_target_t::free;
  bool not_older = false;  // a file stands there, last changed no earlier than the price file
};

struct security_facts_t {
  data_directory::index_entry_t entry{};
  price_facts_t prices;
  output_facts_t output;
};

// Dates as year x 10000 + month x 100 + day; 0 leaves that end open.
struct date_range_t {
  std::int32_t from = 0;
  std::int32_t to = 0;
  [[nodiscard]] bool open() const { return from == 0 && to == 0; }
};

// A record's date field as year x 10000 + month x 100 + day; 0 when it names no valid date.
std::int32_t record_date(const std::uint8_t* record);

// Whether a record's date field names a valid date in the range. Every record is in an open
// range, whatever its date field holds.
bool record_in_range(const std::uint8_t* record, const date_range_t& range);

// The run's choices that change a plan.
struct plan_options_t {
  // Which securities: those whose CSV stem or price file ("f3.dat") matches one of these
  // shell patterns (ASCII letters in either case); every one without patterns.
  const char* const* patterns = nullptr;
  std::size_t pattern_count = 0;
  bool all_periods = false;  // every period, not only intraday
  bool no_clobber = false;   // an existing CSV stays, its security skipped
  bool update = false;       // a CSV not older than its price file stays, its security skipped
  bool to_stdout = false;    // the CSV goes to the standard output: no name is checked
  date_range_t range;
  // How CSV names are made: the host's and the interface's rules; the period and the file
  // number come from each entry.
  csv_name_rules_t names;
};

// The facts a plan still needs before it is final.
enum class need_t : std::uint8_t { nothing, prices, output };

struct plan_t {
  need_t needs = need_t::nothing;
  skip_t skip = skip_t::none;
  bool intraday = false;
  bool has_layout = false;  // the period and field count give a layout
  data_directory::field_layout_t layout{};
  // The whole records the price file can give by its header (once it is known and sound),
  // whatever the field count; the rows an export writes before a date range is applied.
  std::int32_t records = 0;
  // Warnings of an export: the file is shorter than its header (header line only), or its
  // header names records the file lacks (the whole ones only).
  bool short_header = false;
  bool whole_only = false;
  // not_intraday: whether all periods would export it.
  bool all_periods_export = false;
  csv_name_t name{};

  [[nodiscard]] bool exported() const { return needs == need_t::nothing && skip == skip_t::none; }
};

plan_t plan_security(const security_facts_t& facts, const plan_options_t& options);

// The facts of an opened price file, as plan_security reads them.
price_facts_t price_facts(bool opened, std::uint16_t header_bytes, const std::uint8_t* header,
                          std::int32_t records);

// Shell-pattern match, as fnmatch with FNM_CASEFOLD in the C locale, but every UTF-8 character
// is one character: '*', '?', "[...]" with ranges and '!' or '^', '\' quoting the next
// character. ASCII letters match in either case, no others. Character classes and collating
// symbols ("[[:alpha:]]", "[[.a.]]") are not taken: names are short and plain.
bool pattern_matches(const char* pattern, const char* text);

}  // namespace csv_export
