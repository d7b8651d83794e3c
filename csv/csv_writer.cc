#include "csv/csv_writer.h"

#include <cstring>

#include "csv/fixed_format.h"
#include "csv/row_kernel.h"
#include "data_directory/mbf.h"

namespace csv {
namespace {

namespace dd = data_directory;

float field(const std::uint8_t* record, unsigned f) {
  return dd::mbf_to_ieee(dd::record_field(record, f));
}

char* put_fixed(char* at, double v, fixed_t conv) { return at + format_fixed(at, v, conv); }

char* put_two(char* at, int n) {
  std::memcpy(at, fixed_digits::digit_pairs + 2 * static_cast<std::size_t>(n), 2);
  return at + 2;
}

// The old program's Date column: MM/DD/YYYY cut from the text of the date number in the
// run-wide buffer.
char* put_dos_date(char* at, csv_state_t& state, float date) {
  // 19000000.25, not 19000000: a date number YYYYMMDD.25 rounds to YYYYMMDD, and a
  // fractional date field moves the rounding point. One double addition.
  const double date_number = static_cast<double>(date) + 19000000.25;
  char text[fixed_capacity] = {};
  std::size_t n = format_fixed(text, date_number, fixed_t::whole);
  if (n > sizeof state.date_number - 1) n = sizeof state.date_number - 1;
  note_date_number(state, text, n);
  if (n >= 8) {
    // Positions 0 to 7 all come from this text: the column is its ten characters.
    const char date_text[10] = {text[4], text[5], '/',     text[6], text[7],
                                '/',     text[0], text[1], text[2], text[3]};
    std::memcpy(at, date_text, sizeof date_text);
    return at + sizeof date_text;
  }
  const char* d = state.date_number;
  const char date_text[11] = {d[4], d[5], '/', d[6], d[7], '/', d[0], d[1], d[2], d[3], 0};
  // A C string: a zero byte left by a short date number ends the column there.
  for (const char* c = date_text; *c; ++c) *at++ = *c;
  return at;
}

// YYYY-MM-DD, or nothing for a field that names no real date.
char* put_iso_date(char* at, float date, bool& valid) {
  int y = 0, m = 0, d = 0;
  valid = dd::date_parts(date, y, m, d);
  if (!valid) return at;
  at = put_two(at, y / 100);
  at = put_two(at, y % 100);
  *at++ = '-';
  at = put_two(at, m);
  *at++ = '-';
  return put_two(at, d);
}

// HH:MM:SS, or nothing for a field that names no time of day.
char* put_iso_time(char* at, float time, bool& valid) {
  int h = 0, m = 0, s = 0;
  valid = dd::time_parts(time, h, m, s);
  if (!valid) return at;
  at = put_two(at, h);
  *at++ = ':';
  at = put_two(at, m);
  *at++ = ':';
  return put_two(at, s);
}

}  // namespace

bool csv_layout(csv_format_t format, bool intraday, std::uint8_t field_count, csv_layout_t& out) {
  dd::field_layout_t fields{};
  if (!dd::field_layout(intraday, field_count, fields)) return false;
  out.format = format;
  out.fields = fields;
  out.first = intraday ? 2 : 1;
  const bool volume_with_decimals = intraday && fields.open < 0;  // the 6-field intraday file
  out.decimals_end = static_cast<std::uint8_t>(fields.volume + (volume_with_decimals ? 1 : 0));
  out.end = fields.fields_read;
  out.header = format == csv_format_t::iso || !intraday || field_count <= 8;
  csv_lanes_t& lanes = out.lanes;
  for (int lane = 0; lane < 8; ++lane) {
    lanes.divisor[lane] = 1.0f;
    lanes.scale[lane] = 0.0;
    lanes.add[lane] = 0.0;
    lanes.low[lane] = 0;
    lanes.high[lane] = 1;
  }
  // The date number YYYYMMDD.25 of 8 digits; the time of 4 digits at most; a price below
  // 10^4 with its four decimals; a whole number below 10^8.
  lanes.scale[0] = 1.0;
  lanes.add[0] = 19000000.25;
  lanes.low[0] = 10000000;
  lanes.high[0] = 100000000;
  if (intraday) {
    lanes.divisor[1] = 100.0f;
    lanes.scale[1] = 1.0;
    lanes.high[1] = 10000;
  }
  for (unsigned f = out.first; f < out.end; ++f) {
    lanes.scale[f] = f < out.decimals_end ? 10000.0 : 1.0;
    lanes.high[f] = 100000000;
  }
  return true;
}

std::int64_t csv_size_estimate(const csv_layout_t& layout, std::int64_t rows) {
  const bool iso = layout.format == csv_format_t::iso;
  std::int64_t row = 10 + (iso ? 1 : 2);  // the date and the line end
  if (layout.fields.time >= 0) row += iso ? 9 : 5;
  // ",d.dddd" and ",d".
  row += 7 * (layout.decimals_end - layout.first) + 2 * (layout.end - layout.decimals_end);
  constexpr std::int64_t header = 64;
  return header + rows * row;
}

std::int64_t csv_size_foretold(std::int64_t header, std::int64_t bytes, std::int64_t done,
                               std::int64_t rows, std::int64_t fewest) {
  if (done <= 0 || bytes <= header) return fewest;
  if (rows <= done) return bytes;  // nothing more to come
  // Rows of at most a few hundred bytes, and fewer than 2^31 of them: no product overflows.
  const std::int64_t rest = (bytes - header) * (rows - done) / done;
  const std::int64_t foretold = bytes + rest - rest / 64;
  return foretold > fewest ? foretold : fewest;
}

void write_csv_header(platform::text_stream_t& out, const csv_layout_t& layout) {
  if (!layout.header) return;
  const dd::field_layout_t& f = layout.fields;
  const char* names[8] = {};
  int n = 0;
  names[n++] = "Date";
  if (f.time >= 0) names[n++] = "Time";
  if (f.open >= 0) names[n++] = "Open";
  names[n++] = "High";
  names[n++] = "Low";
  names[n++] = "Close";
  names[n++] = "Volume";
  if (f.oi >= 0) names[n++] = "OI";
  const bool quoted = layout.format == csv_format_t::dos;
  for (int i = 0; i < n; ++i) {
    if (i > 0) out.put(',');
    if (quoted) out.put('"');
    out.put(names[i]);
    if (quoted) out.put('"');
  }
  out.put('\n');
}

namespace {

// Date, time and up to six numbers, each at most fixed_capacity bytes, go straight into the
// stream's block.
constexpr std::size_t longest_row = 10 + 8 * (fixed_capacity + 1);

}  // namespace

void write_csv_rows(platform::text_stream_t& out, csv_state_t& state, const std::uint8_t* records,
                    std::size_t stride, std::size_t count, const csv_layout_t& layout) {
  // The kernel is chosen here, at the first rows (once; the choice is a static of its own).
  if (const rows_kernel_t kernel = rows_kernel(); kernel && layout.format == csv_format_t::dos) {
    kernel(out, state, records, stride, count, layout);
    return;
  }
  for (std::size_t k = 0; k < count; ++k)
    write_csv_row_scalar(out, state, records + k * stride, layout);
}

namespace {

bool valid_date(const std::uint8_t* field) {
  int y = 0, m = 0, d = 0;
  return dd::date_parts(dd::mbf_to_ieee(field), y, m, d);
}

bool valid_time(const std::uint8_t* field) {
  int h = 0, m = 0, s = 0;
  return dd::time_parts(dd::mbf_to_ieee(field), h, m, s);
}

// The verdict of check for a field, from the memo where there is one.
template <typename memo_t>
bool remembered(memo_t* memo, bool (*check)(const std::uint8_t*), const std::uint8_t* field) {
  if (!memo) return check(field);
  std::uint32_t bits = 0;
  std::memcpy(&bits, field, 4);
  return memo->of(bits, [&] { return check(field); });
}

}  // namespace

std::int32_t invalid_rows(const std::uint8_t* records, std::size_t stride, std::size_t count,
                          const csv_layout_t& layout, verdicts_t* memo) {
  auto* const dates = memo ? &memo->dates : nullptr;
  auto* const times = memo ? &memo->times : nullptr;
  const auto time = layout.fields.time;  // -1: none
  std::int32_t n = 0;
  // The date of the row before, which most rows repeat.
  bool known = false;
  std::uint32_t last_date = 0;
  bool last_valid = false;
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint8_t* record = records + k * stride;
    std::uint32_t date = 0;
    std::memcpy(&date, record, 4);
    if (!known || date != last_date) {
      known = true;
      last_date = date;
      last_valid = remembered(dates, valid_date, record);
    }
    const bool valid =
        last_valid &&
        (time < 0 ||
         remembered(times, valid_time, dd::record_field(record, static_cast<unsigned>(time))));
    n += valid ? 0 : 1;
  }
  return n;
}

void write_csv_row_scalar(platform::text_stream_t& out, csv_state_t& state,
                          const std::uint8_t* record, const csv_layout_t& layout) {
  char* at = out.reserve_line(longest_row);
  const bool dos = layout.format == csv_format_t::dos;
  bool date_ok = true;
  bool time_ok = true;
  at =
      dos ? put_dos_date(at, state, field(record, 0)) : put_iso_date(at, field(record, 0), date_ok);
  if (layout.fields.time >= 0) {
    *at++ = ',';
    if (dos) {
      // One single-precision division; the quotient widens to double exactly.
      const float time_number = field(record, 1) / 100.0f;
      at = put_fixed(at, static_cast<double>(time_number), fixed_t::time);
    } else {
      at = put_iso_time(at, field(record, 1), time_ok);
    }
  }
  for (unsigned f = layout.first; f < layout.decimals_end; ++f) {
    *at++ = ',';
    at = put_fixed(at, static_cast<double>(field(record, f)), fixed_t::four_decimals);
  }
  for (unsigned f = layout.decimals_end; f < layout.end; ++f) {
    *at++ = ',';
    at = put_fixed(at, static_cast<double>(field(record, f)), fixed_t::whole);
  }
  out.commit_line(at);
  if (!date_ok || !time_ok) ++state.invalid_rows;
}

}  // namespace csv
