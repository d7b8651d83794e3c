#pragma once

// What a conversion does with one security, decided in one place for every interface: the
// converter's walk, the listing and the reading library. plan_security is pure; gather asks a
// source for the facts the plan still needs (the price file's, then the CSV name's) and plans
// again, so that no file is opened that the decision does not need and the order of the old
// program's messages is kept.

#include <cstddef>
#include <cstdint>

#include "data_directory/layout.h"
#include "plan/csv_name.h"
#include "plan/date_range.h"
#include "plan/outcomes.h"
#include "plan/pattern.h"
#include "plan/rules.h"
#include "platform/host.h"

namespace plan {

// What the price file holds, once it has been opened.
struct price_facts_t {
  bool known = false;              // looked at: the fields below are the price file's
  bool opened = false;             // it could be opened
  bool unreadable = false;         // it opened, but its size or header could not be read
  platform::error_t why = 0;       // the system's reason when it could not be
  std::uint16_t header_bytes = 0;  // how much of its header the file supplied
  std::uint16_t last_record = 0;   // the header's last_record
  std::int32_t records = 0;        // the whole records after the header
};

// What stands at the CSV name.
struct output_facts_t {
  bool known = false;
  platform::output_target_t target = platform::output_target_t::free;
  platform::error_t why = 0;  // what looking at it gave
  bool not_older = false;     // a file stands there, last changed no earlier than the price file
};

struct security_facts_t {
  data_directory::index_entry_t entry{};
  price_facts_t prices;
  output_facts_t output;
};

// The run's choices that change a plan.
struct plan_options_t {
  // Which securities: those whose CSV stem or price file ("f3.dat") matches one of these
  // shell patterns (ASCII letters in either case); every one without patterns.
  const char* const* patterns = nullptr;
  std::size_t pattern_count = 0;
  bool all_periods = false;  // every period, not only intraday
  bool no_clobber = false;   // an existing CSV stays, its security skipped
  bool update = false;       // a CSV not older than its price file stays, its security skipped
  // What stands at the CSV name is looked at; off where no CSV is written under a name (the
  // standard output, the library): then nothing there matters.
  bool look_at_output = true;
  // How CSV names are made: the host's and the interface's rules; the period and the file
  // number come from each entry.
  csv_name_rules_t names;
};

// The plan options of a run with these rules.
plan_options_t plan_options(const rules_t& rules);

// The facts a plan still needs before it is final.
enum class need_t : std::uint8_t { nothing, prices, output };

struct plan_t {
  need_t needs = need_t::nothing;
  // Why the security is not exported (a fact of the skip kinds, or not_selected); none for
  // one that is.
  fact_t skip = fact_t::none;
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

  [[nodiscard]] bool exported() const { return needs == need_t::nothing && skip == fact_t::none; }
  // The fewest fields of its period's layout.
  [[nodiscard]] unsigned min_fields() const;
};

plan_t plan_security(const security_facts_t& facts, const plan_options_t& options);

// The facts of an opened price file, as plan_security reads them.
price_facts_t price_facts(bool opened, std::uint16_t header_bytes, const std::uint8_t* header,
                          std::int32_t records);

// Where the facts of one security come from: the walk's open price file and its look at the
// CSV name, or the library's read-only look.
class fact_source_t {
 public:
  // Opens (or looks at) the price file of the entry.
  virtual price_facts_t prices(const data_directory::index_entry_t& entry) = 0;
  // Looks at what stands at the plan's CSV name.
  virtual output_facts_t output(const plan_t& plan) = 0;

 protected:
  ~fact_source_t() = default;
};

// The plan of an entry, made final with the facts the source gives: the entry alone, then
// the price file, then the CSV name, each asked for only while the plan needs it. The facts
// gathered go to facts.
plan_t gather(const data_directory::index_entry_t& entry, const plan_options_t& options,
              fact_source_t& source, security_facts_t& facts);

}  // namespace plan
