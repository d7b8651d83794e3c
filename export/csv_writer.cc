#include "export/csv_writer.h"

#include <cstring>

#include "data_directory/layout.h"
#include "data_directory/mbf.h"
#include "export/fixed_format.h"

namespace csv_export {
namespace {

float field(const std::uint8_t* record, unsigned f) {
  return data_directory::mbf_to_ieee(data_directory::record_field(record, f));
}

char* put_fixed(char* at, double v, fixed_t conv) { return at + format_fixed(at, v, conv); }

}  // namespace

void write_csv_header(platform::text_stream_t& out, std::uint8_t field_count) {
  switch (field_count) {
    case 6:
      out.put("\"Date\",\"Time\",\"High\",\"Low\",\"Close\",\"Volume\"\n");
      break;
    case 7:
      out.put("\"Date\",\"Time\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\"\n");
      break;
    case 8:
      out.put("\"Date\",\"Time\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\",\"OI\"\n");
      break;
    default:
      break;
  }
}

void write_csv_row(platform::text_stream_t& out, csv_state_t& state, const std::uint8_t* record,
                   std::uint8_t field_count) {
  // Date, time, four prices and two whole numbers, each at most fixed_capacity bytes, go
  // straight into the stream's block.
  constexpr std::size_t longest_row = 10 + 8 * (fixed_capacity + 1);
  char* const row = out.reserve_line(longest_row);
  char* at = row;

  // 19000000.25, not 19000000: a date number YYYYMMDD.25 rounds to YYYYMMDD, and a
  // fractional date field moves the rounding point. One double addition.
  const double date_number = static_cast<double>(field(record, 0)) + 19000000.25;
  char text[fixed_capacity] = {};
  std::size_t n = format_fixed(text, date_number, fixed_t::whole);
  if (n > sizeof state.date_number - 1) n = sizeof state.date_number - 1;
  text[n] = 0;
  if (n >= 8) {
    // Positions 0 to 7 all come from this text: the column is its ten characters, and the
    // buffer may take the whole 32 bytes (only its first 8 are ever read back).
    std::memcpy(state.date_number, text, sizeof state.date_number);
    const char date_text[10] = {text[4], text[5], '/',     text[6], text[7],
                                '/',     text[0], text[1], text[2], text[3]};
    std::memcpy(at, date_text, sizeof date_text);
    at += sizeof date_text;
  } else {
    std::memcpy(state.date_number, text, n + 1);
    const char* d = state.date_number;
    const char date_text[11] = {d[4], d[5], '/', d[6], d[7], '/', d[0], d[1], d[2], d[3], 0};
    // A C string: a zero byte left by a short date number ends the column there.
    const std::size_t date_len = std::strlen(date_text);
    std::memcpy(at, date_text, date_len);
    at += date_len;
  }

  *at++ = ',';
  // One single-precision division; the quotient widens to double exactly.
  const float time_number = field(record, 1) / 100.0f;
  at = put_fixed(at, static_cast<double>(time_number), fixed_t::time);

  for (unsigned f = 2; f <= 5; ++f) {
    *at++ = ',';
    at = put_fixed(at, static_cast<double>(field(record, f)), fixed_t::four_decimals);
  }
  if (field_count > 6) {
    *at++ = ',';
    at = put_fixed(at, static_cast<double>(field(record, 6)), fixed_t::whole);
  }
  if (field_count > 7) {
    *at++ = ',';
    at = put_fixed(at, static_cast<double>(field(record, 7)), fixed_t::whole);
  }
  out.commit_line(at);
}

}  // namespace csv_export
