/*
 * Builds CSV text with snprintf from records of 4-byte MBF fields: the date, the time if the
 * layout has one, the numbers from first up to end, then a newline. The dos format passes its date
 * through a buffer in the shared state, which carries over from row to row; the other format
 * checks date and time and counts rows that fail. The single-number formatter also serves the test
 * of how the host's printf rounds.
 */
#include "test_support/reference_format.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "data_directory/mbf.h"

namespace test_support {

using csv::fixed_t;

// The buffer must hold fixed_capacity bytes, since snprintf writes a NUL that the result does not
// count. snprintf returns the length it wanted, so a text that was cut counts as fixed_capacity -
// 1, and an error as 0.
std::size_t format_fixed_reference(char* out, double v, fixed_t conv) {
  const char* pattern = conv == fixed_t::four_decimals ? "%.4f"
                        : conv == fixed_t::whole       ? "%.0f"
                                                       : "%04.0f";
  const int n = std::snprintf(out, csv::fixed_capacity, pattern, v);
  if (n < 0) return 0;
  return static_cast<std::size_t>(n) < csv::fixed_capacity ? static_cast<std::size_t>(n)
                                                                  : csv::fixed_capacity - 1;
}

// 0.5, 2.5 and 98.40625 are exact in binary and lie halfway between two results, so they show the
// tie rule: a printf that rounds ties away from zero would give 1, 3 and 98.4063.
bool printf_is_exact() {
  auto text = [](double v, fixed_t c) {
    char buf[csv::fixed_capacity];
    return std::string(buf, format_fixed_reference(buf, v, c));
  };
  return text(0.5, fixed_t::whole) == "0" && text(2.5, fixed_t::whole) == "2" &&
         text(98.40625, fixed_t::four_decimals) == "98.4062" &&
         text(0.00015, fixed_t::four_decimals) == "0.0001";  // just below the tie
}

void write_csv_row_reference(platform::text_stream_t& out, csv::csv_state_t& state,
                             const std::uint8_t* record, const csv::csv_layout_t& layout) {
  auto field = [&](int f) { return data_directory::mbf_to_ieee(record + 4 * f); };
  const bool dos = layout.format == csv::csv_format_t::dos;
  char text[64];
  bool invalid = false;
  if (dos) {
    // The date number's text and its NUL at the start of the run-wide buffer, cut to 31
    // characters; what lies after the NUL stays from earlier rows.
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(field(0)) + 19000000.25);
    std::size_t n = std::strlen(text);
    if (n > sizeof state.date_number - 1) n = sizeof state.date_number - 1;
    std::memcpy(state.date_number, text, n);
    state.date_number[n] = 0;
    const char* d = state.date_number;
    // Field 1010315 becomes 20010315 in the buffer and 03/15/2001 here. All eight positions are
    // read even when the number is shorter, so bytes left by earlier rows can take part.
    const char date_text[11] = {d[4], d[5], '/', d[6], d[7], '/', d[0], d[1], d[2], d[3], 0};
    out.put(date_text);
  } else {
    int y = 0, m = 0, d = 0;
    if (data_directory::date_parts(field(0), y, m, d)) {
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
      out.put(text);
    } else {
      // The date column stays empty and the row goes on; a row with both a bad date and a bad time
      // still counts once.
      invalid = true;
    }
  }
  if (layout.fields.time >= 0) {
    if (dos) {
      // Dividing by 100 drops the seconds: 93000 gives 930, padded to 0930.
      std::snprintf(text, sizeof text, ",%04.0f", static_cast<double>(field(1) / 100.0f));
      out.put(text);
    } else {
      int h = 0, m = 0, s = 0;
      // The comma goes out before the check, so a bad time leaves an empty column and the later
      // ones keep their places.
      out.put(',');
      if (data_directory::time_parts(field(1), h, m, s)) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
        out.put(text);
      } else {
        invalid = true;
      }
    }
  }
  for (int f = layout.first; f < layout.end; ++f) {
    // Fields before decimals_end get four decimals, the rest none: 10.25 is written as 10.2500 or
    // as 10.
    std::snprintf(text, sizeof text, f < layout.decimals_end ? ",%.4f" : ",%.0f",
                  static_cast<double>(field(f)));
    out.put(text);
  }
  out.put('\n');
  if (invalid) ++state.invalid_rows;
}

void write_csv_rows_reference(platform::text_stream_t& out, csv::csv_state_t& state,
                              const std::uint8_t* records, std::size_t stride, std::size_t count,
                              const csv::csv_layout_t& layout) {
  // The rows must go in order, because each dos row can see what the one before left in state.
  for (std::size_t k = 0; k < count; ++k)
    write_csv_row_reference(out, state, records + k * stride, layout);
}

}  // namespace test_support
