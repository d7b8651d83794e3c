#include "command_line/list.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data_directory/cp866.h"
#include "data_directory/layout.h"
#include "export/english_reporter.h"
#include "platform/console.h"

namespace command_line {
namespace {

using row_t = std::vector<std::string>;

// How many characters a terminal shows for UTF-8 text (every byte but continuation bytes).
std::size_t width_of(const std::string& s) {
  std::size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// A name's bytes (code page 866) as UTF-8, a control byte shown as '?'.
std::string text_of(const char* bytes) {
  std::string s;
  for (const char* c = bytes; *c; ++c) {
    const auto b = static_cast<std::uint8_t>(*c);
    char utf8[4];
    if (b < 0x20 || b == 0x7f) {
      s += '?';
    } else {
      s.append(utf8, data_directory::cp866_to_utf8(b, utf8));
    }
  }
  return s;
}

std::string iso_date(std::int32_t date) {
  if (date == 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(date / 10000),
                static_cast<int>(date / 100 % 100), static_cast<int>(date % 100));
  return text;
}

std::string period_of(char period) {
  char text[8];
  csv_export::period_text(period, text, sizeof text);
  return text;
}

std::string plural(std::int32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the conversion would do with the security.
std::string conversion(const csv_export::surveyed_t& s, bool range) {
  namespace dd = data_directory;
  using csv_export::skip_t;
  const csv_export::plan_t& p = s.plan;
  const std::string csv = text_of(p.name.bytes);
  switch (p.skip) {
    case skip_t::none:
      break;
    case skip_t::not_selected:
      return "skipped: not selected";
    case skip_t::cannot_open_prices:
      return "skipped: cannot open " + text_of(s.price_file);
    case skip_t::not_intraday:
      return "skipped: period " + period_of(s.entry.period) +
             (p.all_periods_export ? " (-a exports it)" : "");
    case skip_t::too_few_fields:
      return "skipped: " + std::to_string(s.entry.field_count) + " fields, fewer than " +
             std::to_string(p.intraday ? dd::intraday_min_fields : dd::daily_min_fields);
    case skip_t::bad_record_length:
      return "skipped: wrong record length";
    case skip_t::up_to_date:
      return "skipped: " + csv + " is up to date (-u)";
    case skip_t::not_replaced:
      return "skipped: " + csv + " exists (-n)";
    case skip_t::cannot_write:
      return "skipped: cannot write " + csv;
    case skip_t::no_rows_in_range:
      return "skipped: no row in the date range";
  }
  std::string text = csv;
  if (p.short_header) return text + " (header line only: the file is shorter than its header)";
  if (range) text += " (" + std::to_string(s.rows) + " of " + plural(p.records, "row)", "rows)");
  if (p.whole_only) text += " (only the whole records)";
  return text;
}

}  // namespace

void listing_t::surveyed(const csv_export::surveyed_t& s) {
  const csv_export::plan_t& p = s.plan;
  const bool opened =
      p.needs == csv_export::need_t::nothing && p.skip != csv_export::skip_t::cannot_open_prices;
  char name[data_directory::name_bytes + 1] = {};
  std::memcpy(name, s.entry.name, data_directory::name_length(s.entry.name));
  rows.push_back({text_of(s.price_file), text_of(name), period_of(s.entry.period),
                  std::to_string(s.entry.field_count), std::to_string(s.entry.record_length),
                  opened ? std::to_string(p.records) : "-", iso_date(s.first_date),
                  iso_date(s.last_date), conversion(s, range)});
}

void listing_t::print(platform::host_t& host) const {
  // Numbers to the right, text to the left, two blanks between columns; the last one ragged.
  const bool numeric[] = {false, false, false, true, true, true, false, false, false};
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const row_t& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c)
      if (width_of(row[c]) > widths[c]) widths[c] = width_of(row[c]);
  platform::text_stream_t& out = host.console().out();
  for (const row_t& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string pad(widths[c] - width_of(row[c]), ' ');
      const bool last_column = c + 1 == row.size();
      line += numeric[c] ? pad + row[c] : row[c] + (last_column ? "" : pad);
      if (!last_column) line += "  ";
    }
    out.put(line.c_str(), line.size());
    out.put('\n');
  }
}

}  // namespace command_line
