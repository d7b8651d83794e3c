#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "data_directory/field_memo.h"
#include "data_directory/layout.h"
#include "platform/text_stream.h"

namespace csv {

// The two forms of a CSV file. dos: the old program's, MM/DD/YYYY and HHMM, quoted header names,
// CR LF. iso: YYYY-MM-DD and HH:MM:SS from the fields themselves (a field that names no real
// date or time of day leaves its cell empty), bare header names, LF. The numbers are the same.
enum class csv_format_t : std::uint8_t { dos, iso };

// What the CSV writer keeps for a whole run, shared by every CSV file of it: the text of the
// latest date number. A shorter text leaves the characters of earlier rows behind it, and
// the Date column is cut from this buffer, so it is zeroed once per run and never again.
struct csv_state_t {
  char date_number[32] = {};
  // Whether the first 8 positions of date_number are known to be what the run has left there:
  // true at the start of a run and after every row with a date number of 8 or more digits. A
  // writer that starts without knowing (a security converted apart from the ones before it)
  // sets it false; a shorter date number read while it is false sets depends_on_earlier.
  bool date_known = true;
  bool depends_on_earlier = false;
  // Rows of the current file with an empty Date or Time cell (iso); the caller resets it.
  std::int32_t invalid_rows = 0;
};

// The one update of the run-wide date buffer, for the scalar writer and every kernel alike:
// the text of a row's date number, n characters (at most 31). A text of 8 or more characters
// is the whole of the buffer's first 8 positions, the rest zeros; a shorter one is written
// with its terminating zero over what earlier rows left, which the Date column then shows.
inline void note_date_number(csv_state_t& state, const char* text, std::size_t n) {
  if (n >= 8) {
    std::memcpy(state.date_number, text, n);
    std::memset(state.date_number + n, 0, sizeof state.date_number - n);
    state.date_known = true;
    return;
  }
  if (!state.date_known) state.depends_on_earlier = true;
  std::memcpy(state.date_number, text, n);
  state.date_number[n] = 0;
}

// What a vector row kernel does with each of the 8 fields of a row, as one lane each: the field
// (a single) is divided by divisor in single precision, widened, times scale and plus add in
// double precision, rounded to a whole number half to even; the row is the kernel's when every
// lane's number lies in [low, high). Lanes past the fields read have the range [0, 1) and a
// scale of 0. Derived from the layout's columns.
struct csv_lanes_t {
  float divisor[8];
  double scale[8];
  double add[8];
  std::int32_t low[8];
  std::int32_t high[8];
};

// The columns of one CSV file, from its security's period and field count: the Date, the Time
// (intraday only), then fields first to decimals_end - 1 with four decimals and fields
// decimals_end to end - 1 as whole numbers. The Volume of a 6-field intraday record has four
// decimals, as in the old program; every other Volume and OI is whole.
struct csv_layout_t {
  csv_format_t format;
  data_directory::field_layout_t fields;
  std::uint8_t first;
  std::uint8_t decimals_end;
  std::uint8_t end;
  // dos intraday files have a header line for 6, 7 or 8 fields only, as in the old program;
  // every other file has one.
  bool header;
  csv_lanes_t lanes;
};

// false when the field count is below the least the security's kind has (see field_layout).
bool csv_layout(csv_format_t format, bool intraday, std::uint8_t field_count, csv_layout_t& out);

// About the fewest bytes a CSV of rows rows of usual data takes: the header, and each row with
// every number one whole digit long (real prices and volumes are mostly longer; a row of
// empty iso cells, of zeros or of a short date shorter). The least room set aside on the disk
// for a CSV, and its room where its rows are not known ahead (a range's): room left over has
// to be cut back, and on ext4 a cut costs about as much as writing a quarter of a megabyte.
std::int64_t csv_size_estimate(const csv_layout_t& layout, std::int64_t rows);
// The bytes of a CSV of rows rows as its first ones foretell it: the header (header bytes),
// then the first done rows in bytes bytes with it, the rest as long as they are on average,
// less a sixty-fourth; never below fewest (csv_size_estimate); bytes once every row is done,
// fewest where none is. Where the rows that follow are as long, the file fills all but the
// last of the room, and room is seldom left over: a file written past its room costs ext4
// about a seventh more system time for those bytes.
std::int64_t csv_size_foretold(std::int64_t header, std::int64_t bytes, std::int64_t done,
                               std::int64_t rows, std::int64_t fewest);

// The header line of the column names, with its line end; nothing when the layout has none.
void write_csv_header(platform::text_stream_t& out, const csv_layout_t& layout);

// One row for the price record (the fields the layout reads, each a 4-byte MBF single at 4 x
// its number), ended by the stream's line end, by scalar code alone: the reference the vector
// kernels are proven against. The record is only read; the pointer must stay valid for the
// call.
void write_csv_row_scalar(platform::text_stream_t& out, csv_state_t& state,
                          const std::uint8_t* record, const csv_layout_t& layout);

// The rows of count records that lie stride bytes apart, first at records: the same bytes as
// count calls of write_csv_row_scalar, one record after the other. Rows a vector kernel of this
// processor can write exactly are written by it, several at once.
void write_csv_rows(platform::text_stream_t& out, csv_state_t& state, const std::uint8_t* records,
                    std::size_t stride, std::size_t count, const csv_layout_t& layout);

// What invalid_rows may remember from one call to the next: whether the latest date and time
// fields seen, by their 4 bytes, name a date or a time of day (a verdict depends on nothing
// else). Rows of one day share a date, and a day's times come back the next day. All zeros is
// a table that knows nothing.
struct verdicts_t {
  // A file's dates are few and mostly repeat the row before; its times are a day's worth
  // (390 minutes, 1440, or more), each recurring every day.
  data_directory::field_memo_t<bool, 9> dates;
  data_directory::field_memo_t<bool, 11> times;
};

// How many of count records (stride bytes apart) have a Date or Time cell that the iso format
// leaves empty: a date field that names no valid date, or an intraday time field that names no
// time of day. The dos format writes such rows as they are; this counts them for a warning.
// memo (when not null) keeps verdicts for the calls after; the count is the same without it.
std::int32_t invalid_rows(const std::uint8_t* records, std::size_t stride, std::size_t count,
                          const csv_layout_t& layout, verdicts_t* memo = nullptr);

// How rows are written, a run at a time: write_csv_rows, or a writer of the same contract (such
// as the straightforward one that tests and benchmarks measure it against).
using rows_writer_t = void (*)(platform::text_stream_t& out, csv_state_t& state,
                               const std::uint8_t* records, std::size_t stride, std::size_t count,
                               const csv_layout_t& layout);

}  // namespace csv
