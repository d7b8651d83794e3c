#include "command_line/list.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data_directory/cp866.h"
#include "data_directory/resolve_name.h"
#include "export/csv_name.h"
#include "export/english_reporter.h"
#include "platform/console.h"
#include "reader/reader.h"
#include "record_file/filen.h"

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

std::string iso_date(const reader::record_t& r) {
  if (!r.date_valid) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", r.year, r.month, r.day);
  return text;
}

std::string period_of(char period) {
  char text[8];
  csv_export::period_text(period, text, sizeof text);
  return text;
}

// What the converter would do with the security.
std::string conversion(platform::host_t& host, const reader::security_t& s, bool all_periods) {
  const reader::damage_t& d = s.damage;
  const bool intraday = s.period == 'I';
  if (d.price_file_missing) return "skipped: cannot open " + std::string(s.price_file);
  if (!intraday && !all_periods)
    return "skipped: period " + period_of(s.period) + " (-a exports it)";
  if (d.too_few_fields)
    return "skipped: " + std::to_string(s.field_count) + " fields, fewer than " +
           (intraday ? "6" : "5");
  if (d.record_too_short) return "skipped: wrong record length";
  csv_export::csv_name_rules_t rules;
  rules.windows = host.windows_names();
  rules.control_bytes = true;
  rules.unicode = true;
  if (all_periods && !intraday) rules.period = s.period;
  char bytes[csv_export::csv_name_bytes];
  char file[csv_export::csv_file_bytes];
  csv_export::csv_file_name(s.name_bytes, rules, bytes, file);
  std::string csv = text_of(bytes);
  if (d.short_header) return csv + " (header line only: the file is shorter than its header)";
  if (d.whole_records_only) return csv + " (only the whole records)";
  return csv;
}

// A fault of the index files, told as the converter tells it.
void report_index(csv_export::reporter_t& reporter, const char* dir, csv_export::event_t what,
                  const char* name, platform::error_t why) {
  char path[record_file::filen_t::name_capacity];
  data_directory::join_path(dir, name, path, sizeof path);
  csv_export::report_t r{what};
  r.path = path;
  r.name = name;
  r.why = why;
  reporter.report(r);
}

}  // namespace

int list(platform::host_t& host, csv_export::reporter_t& reporter, const char* dir,
         bool all_periods) {
  reader::directory_t directory(host);
  const reader::open_status_t opened = directory.open(dir);
  if (opened != reader::open_status_t::opened) {
    const char* name = opened == reader::open_status_t::no_emaster ? "emaster" : "master";
    if (opened == reader::open_status_t::damaged_master)
      report_index(reporter, dir, csv_export::event_t::master_damaged, name, 0);
    else
      report_index(reporter, dir, csv_export::event_t::cannot_open_index, name, host.last_error());
    return 2;
  }
  if (directory.fewer_entries())
    report_index(reporter, dir, csv_export::event_t::fewer_entries, "master", 0);

  std::vector<row_t> rows = {
      {"FILE", "NAME", "PERIOD", "FIELDS", "LENGTH", "RECORDS", "FIRST", "LAST", "CONVERSION"}};
  reader::security_t s{};
  reader::cursor_t cursor(host);
  for (std::int32_t i = 0; directory.security(i, s); ++i) {
    std::string first = "-";
    std::string last = "-";
    reader::record_t r{};
    if (cursor.open(directory, s)) {
      if (cursor.next(r)) first = iso_date(r);
      if (cursor.seek(s.records - 1) && cursor.next(r)) last = iso_date(r);
      cursor.close();
    }
    rows.push_back({text_of(s.price_file), text_of(s.name), period_of(s.period),
                    std::to_string(s.field_count), std::to_string(s.record_length),
                    s.damage.price_file_missing ? "-" : std::to_string(s.records), first, last,
                    conversion(host, s, all_periods)});
  }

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
  return directory.fewer_entries() ? 1 : 0;
}

}  // namespace command_line
