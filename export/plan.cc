#include "export/plan.h"

#include "data_directory/data_file_name.h"
#include "data_directory/mbf.h"

namespace csv_export {
namespace {

namespace dd = data_directory;

// The length of the UTF-8 character at s: 1 for ASCII and for any byte that does not start a
// whole, valid sequence, so that every byte belongs to one character.
std::size_t char_length(const unsigned char* s) {
  const unsigned char c = s[0];
  const std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
  for (std::size_t i = 1; i < n; ++i)
    if ((s[i] & 0xC0) != 0x80) return 1;
  return n;
}

// The character at s (of n bytes), an ASCII capital as its small letter.
std::uint32_t folded(const unsigned char* s, std::size_t n) {
  std::uint32_t c = n == 1 ? s[0] : s[0] & (0xFFu >> (n + 1));
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (s[i] & 0x3Fu);
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// The character of the pattern at p, after a '\' that quotes it; p moves past it.
std::uint32_t pattern_char(const unsigned char*& p) {
  if (*p == '\\' && p[1]) ++p;
  const std::size_t n = char_length(p);
  const std::uint32_t c = folded(p, n);
  p += n;
  return c;
}

// A bracket expression at p ('['): whether it matches c, with end just past its ']'. false
// when it is not closed, and the '[' then stands for itself.
bool bracket(const unsigned char* p, std::uint32_t c, const unsigned char*& end, bool& matched) {
  const unsigned char* q = p + 1;
  const bool negated = *q == '!' || *q == '^';
  if (negated) ++q;
  bool hit = false;
  bool first = true;
  while (*q && (first || *q != ']')) {
    first = false;
    const std::uint32_t low = pattern_char(q);
    std::uint32_t high = low;
    if (*q == '-' && q[1] && q[1] != ']') {
      ++q;
      high = pattern_char(q);
    }
    if (c >= low && c <= high) hit = true;
  }
  if (*q != ']') return false;
  end = q + 1;
  matched = hit != negated;
  return true;
}

// One step of the pattern at p against the character c: whether it matches, p moved past
// the step. A '*' is not a step.
bool step(const unsigned char*& p, std::uint32_t c) {
  if (*p == '?') {
    ++p;
    return true;
  }
  if (*p == '[') {
    const unsigned char* end = nullptr;
    bool matched = false;
    if (bracket(p, c, end, matched)) {
      p = end;
      return matched;
    }
  }
  return pattern_char(p) == c;
}

bool selected(const plan_t& plan, std::uint8_t file_number, const plan_options_t& options) {
  if (options.pattern_count == 0) return true;
  const char* price_file = dd::data_file_name("", file_number, 0);
  for (std::size_t i = 0; i < options.pattern_count; ++i) {
    if (pattern_matches(options.patterns[i], plan.name.stem) ||
        pattern_matches(options.patterns[i], price_file))
      return true;
  }
  return false;
}

}  // namespace

bool pattern_matches(const char* pattern, const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(pattern);
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  // The last '*' seen and where its text began: on a mismatch it takes one more character.
  const unsigned char* star = nullptr;
  const unsigned char* star_text = nullptr;
  while (*t) {
    if (*p == '*') {
      while (*p == '*') ++p;
      star = p;
      star_text = t;
      continue;
    }
    const std::size_t n = char_length(t);
    const unsigned char* next = p;
    if (*p && step(next, folded(t, n))) {
      p = next;
      t += n;
      continue;
    }
    if (!star) return false;
    p = star;
    star_text += char_length(star_text);
    t = star_text;
  }
  while (*p == '*') ++p;
  return *p == 0;
}

std::int32_t record_date(const std::uint8_t* record) {
  int year = 0, month = 0, day = 0;
  if (!dd::date_parts(dd::mbf_to_ieee(dd::record_field(record, 0)), year, month, day)) return 0;
  return year * 10000 + month * 100 + day;
}

bool record_in_range(const std::uint8_t* record, const date_range_t& range) {
  if (range.open()) return true;
  const std::int32_t date = record_date(record);
  return date != 0 && (range.from == 0 || date >= range.from) &&
         (range.to == 0 || date <= range.to);
}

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
  const bool length_fits =
      p.has_layout && e.record_length >= dd::field_bytes * p.layout.fields_read;

  if (!selected(p, e.file_number, options)) {
    p.skip = skip_t::not_selected;
    return p;
  }
  // The old program opened every price file before it looked at the period.
  if (!facts.prices.known) {
    p.needs = need_t::prices;
    return p;
  }
  if (!facts.prices.opened) {
    p.skip = skip_t::cannot_open_prices;
    return p;
  }
  const dd::readable_rows_t readable = dd::readable_rows(
      facts.prices.header_bytes, e.record_length, facts.prices.last_record, facts.prices.records);
  p.records = readable.rows;
  if (!p.intraday && !options.all_periods) {
    p.skip = skip_t::not_intraday;
    p.all_periods_export = length_fits;
    return p;
  }
  if (!p.has_layout) {
    p.skip = skip_t::too_few_fields;
    return p;
  }
  if (!length_fits) {
    p.skip = skip_t::bad_record_length;
    return p;
  }
  p.short_header = readable.short_header;
  p.whole_only = readable.whole_only;
  if (options.to_stdout) return p;

  if (!facts.output.known) {
    p.needs = need_t::output;
    return p;
  }
  const platform::output_target_t target = facts.output.target;
  if (options.update && target == platform::output_target_t::replaceable &&
      facts.output.not_older) {
    p.skip = skip_t::up_to_date;
  } else if (options.no_clobber && target != platform::output_target_t::free) {
    p.skip = skip_t::not_replaced;
  } else if (target == platform::output_target_t::directory ||
             target == platform::output_target_t::not_writable) {
    p.skip = skip_t::cannot_write;
  }
  return p;
}

}  // namespace csv_export
