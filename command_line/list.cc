/*
 * Builds the --list table in memory and prints it once it is complete. surveyed takes one index
 * entry at a time and appends a row of nine text cells, with conversion wording the last cell from
 * the entry's plan. print must come after the survey, because a column's width is known only when
 * its longest cell is. Cells are UTF-8 from the moment they are stored, so padding is counted in
 * characters, not bytes.
 */
#include "command_line/list.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data_directory/cp866.h"
#include "data_directory/layout.h"
#include "command_line/english_reporter.h"
#include "platform/console.h"

namespace command_line {
namespace {

using row_t = std::vector<std::string>;

// How many characters a terminal shows for UTF-8 text (every byte but continuation bytes).
std::size_t width_of(const std::string& s) {
  std::size_t n = 0;
  // The Cyrillic letter D0 A1 counts once: D0 is a lead byte, while A1 & 0xC0 is 0x80 and adds
  // nothing.
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// A name's bytes (code page 866) as UTF-8, a control byte shown as '?'.
std::string text_of(const char* bytes) {
  std::string s;
  for (const char* c = bytes; *c; ++c) {
    // Where char is signed, a byte from 0x80 up would be negative, pass the test for b < 0x20 and
    // turn every Cyrillic letter into '?'.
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
  // 0 stands for no date. Otherwise the digits are YYYYMMDD: 20010316 gives 2001, then 200103 %
  // 100 = 3, then 16, printed as 2001-03-16.
  if (date == 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(date / 10000),
                static_cast<int>(date / 100 % 100), static_cast<int>(date % 100));
  return text;
}

std::string period_of(char period) {
  char text[8];
  period_text(period, text, sizeof text);
  return text;
}

std::string plural(std::int32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the conversion would do with the security.
std::string conversion(const csv_export::surveyed_t& s, bool range) {
  const plan::plan_t& p = s.plan;
  const std::string csv = text_of(p.name.bytes);
  // A skip reason settles the cell before any remark on rows, so a skipped security never shows a
  // row count here.
  if (p.skip != plan::fact_t::none) {
    const plan::fact_words_t& words = plan::words_of(p.skip);
    // The fact's own file: the price file that cannot be opened, or the CSV.
    const std::string file = p.skip == plan::fact_t::cannot_open_prices ? text_of(s.price_file) : csv;
    const std::string period = period_of(s.entry.period);
    plan::words_args_t args;
    args.file = file.c_str();
    args.period = period.c_str();
    args.fields = s.entry.field_count;
    args.min_fields = p.min_fields();
    args.all_periods_export = p.all_periods_export;
    char text[512];
    // A fact without wording of its own for the listing falls back to the English message.
    plan::expand(words.listing ? words.listing : words.english, args, text, sizeof text);
    return text;
  }
  std::string text = csv;
  // Returns before the range remark, so this text stands without a row count.
  if (p.short_header) return text + " (header line only: the file is shorter than its header)";
  // The closing bracket travels in the words given to plural: 2 rows out of 3 end as " (2 of 3
  // rows)".
  if (range) text += " (" + std::to_string(s.rows) + " of " + plural(p.records, "row)", "rows)");
  if (p.whole_only) text += " (only the whole records)";
  return text;
}

}  // namespace

void listing_t::surveyed(const csv_export::surveyed_t& s) {
  const plan::plan_t& p = s.plan;
  // A skip alone does not hide the record count: a CSV kept by -n still shows its 3 records. Only
  // a price file that was not opened shows "-".
  const bool opened = p.needs == plan::need_t::nothing && p.skip != plan::fact_t::cannot_open_prices;
  // The spare zeroed byte ends the name for text_of, which reads up to a NUL, even when the name
  // fills its field.
  char name[data_directory::name_bytes + 1] = {};
  std::memcpy(name, s.entry.name, data_directory::name_length(s.entry.name));
  // The cells must keep the order of the headings in rows and of numeric in print.
  rows.push_back({text_of(s.price_file), text_of(name), period_of(s.entry.period),
                  std::to_string(s.entry.field_count), std::to_string(s.entry.record_length),
                  opened ? std::to_string(p.records) : "-", iso_date(s.first_date),
                  iso_date(s.last_date), conversion(s, range)});
}

void listing_t::print(platform::host_t& host) const {
  // Numbers to the right, text to the left, two blanks between columns; the last one ragged.
  const bool numeric[] = {false, false, false, true, true, true, false, false, false};
  // rows[0] is the heading, present even when nothing was surveyed, so each column is at least as
  // wide as its title.
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const row_t& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c)
      if (width_of(row[c]) > widths[c]) widths[c] = width_of(row[c]);
  platform::text_stream_t& out = host.console().out();
  for (const row_t& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Cannot go below zero, since widths holds the maximum over these same rows.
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
