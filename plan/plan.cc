/*
 * Decides for one index entry whether its CSV is written, which fact stops it, or which facts must
 * be fetched first. plan_security runs a fixed chain of checks, from the entry through the price
 * file to the CSV name, and the first that fails settles the plan. It keeps nothing between calls,
 * so gather calls it afresh after each fetch. Callers look at needs before skip, since skip is
 * still none while facts are wanted.
 */
#include "plan/plan.h"

#include "data_directory/data_file_name.h"

namespace plan {
namespace {

namespace dd = data_directory;

// Matches the stem, not the whole CSV name, so "IBM" also picks the security written to IBM.D.csv.
bool selected(const plan_t& plan, std::uint8_t file_number, const plan_options_t& options) {
  if (options.pattern_count == 0) return true;
  const dd::data_file_name_t price_file = dd::data_file_name(file_number);
  for (std::size_t i = 0; i < options.pattern_count; ++i) {
    if (pattern_matches(options.patterns[i], plan.name.stem) ||
        pattern_matches(options.patterns[i], price_file.text))
      return true;
  }
  return false;
}

}  // namespace

// The header is read only when opened is true; otherwise just known and opened carry meaning.
price_facts_t price_facts(bool opened, std::uint16_t header_bytes, const std::uint8_t* header,
                          std::int32_t records) {
  price_facts_t f;
  f.known = true;
  f.opened = opened;
  if (!opened) return f;
  f.header_bytes = header_bytes;
  f.last_record = dd::price_last_record(header);
  f.records = records;
  return f;
}

plan_t plan_security(const security_facts_t& facts, const plan_options_t& options) {
  const dd::index_entry_t& e = facts.entry;
  plan_t p;
  p.intraday = e.period == dd::intraday_period;
  csv_name_rules_t rules = options.names;
  rules.with_period = options.all_periods && !p.intraday;
  rules.period = e.period;
  rules.file_number = e.file_number;
  p.name = csv_file_name(e.name, rules);
  p.has_layout = dd::field_layout(p.intraday, e.field_count, p.layout);
  // The && keeps the layout from being used when there is none. Eight fields read at 4 bytes each
  // need a record of 32; one of 31 fails.
  const bool length_fits =
      p.has_layout && e.record_length >= dd::field_bytes * p.layout.fields_read;

  // Has to follow the naming above, because the patterns are matched against the stem.
  if (!selected(p, e.file_number, options)) {
    p.skip = fact_t::not_selected;
    return p;
  }
  // The old program opened every price file before it looked at the period.
  if (!facts.prices.known) {
    p.needs = need_t::prices;
    return p;
  }
  if (!facts.prices.opened) {
    p.skip = facts.prices.unreadable ? fact_t::cannot_read_prices : fact_t::cannot_open_prices;
    return p;
  }
  const dd::readable_rows_t readable = dd::readable_rows(
      facts.prices.header_bytes, e.record_length, facts.prices.last_record, facts.prices.records);
  // Set before the period and field checks, so that a security skipped by them still reports its
  // records.
  p.records = readable.rows;
  if (!p.intraday && !options.all_periods) {
    p.skip = fact_t::not_intraday;
    p.all_periods_export = length_fits;
    return p;
  }
  if (!p.has_layout) {
    p.skip = p.intraday ? fact_t::too_few_fields : fact_t::too_few_fields_period;
    return p;
  }
  if (!length_fits) {
    p.skip = fact_t::bad_record_length;
    return p;
  }
  p.short_header = readable.short_header;
  p.whole_only = readable.whole_only;
  if (!options.look_at_output) return p;

  if (!facts.output.known) {
    p.needs = need_t::output;
    return p;
  }
  const platform::output_target_t target = facts.output.target;
  // The order matters: a CSV that is up to date is told as such even under no_clobber, and
  // no_clobber claims a directory before it can become cannot_write.
  if (options.update && target == platform::output_target_t::replaceable &&
      facts.output.not_older) {
    p.skip = fact_t::up_to_date;
  } else if (options.no_clobber && target != platform::output_target_t::free) {
    p.skip = fact_t::not_replaced;
  } else if (target == platform::output_target_t::directory ||
             target == platform::output_target_t::not_writable) {
    p.skip = fact_t::cannot_write;
  }
  return p;
}

}  // namespace plan

namespace plan {

unsigned plan_t::min_fields() const {
  return intraday ? data_directory::intraday_min_fields : data_directory::daily_min_fields;
}

plan_options_t plan_options(const rules_t& rules) {
  plan_options_t o;
  o.look_at_output = rules.look_at_outputs;
  o.names = rules.names;
  return o;
}

plan_t gather(const data_directory::index_entry_t& entry, const plan_options_t& options,
              fact_source_t& source, security_facts_t& facts) {
  // Clears what an earlier entry left in facts; a stale known flag would make the plan skip a
  // fetch.
  facts = security_facts_t{};
  facts.entry = entry;
  plan_t p = plan_security(facts, options);
  if (p.needs == need_t::prices) {
    facts.prices = source.prices(entry);
    p = plan_security(facts, options);
  }
  // A plan that still needs the CSV name's facts has passed every check of the price file.
  if (p.needs == need_t::output) {
    facts.output = source.output(p);
    p = plan_security(facts, options);
  }
  return p;
}

}  // namespace plan
