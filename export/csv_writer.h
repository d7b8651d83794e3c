#pragma once

#include <cstdint>

#include "platform/text_stream.h"

namespace csv_export {

// What the CSV writer keeps for a whole run, shared by every CSV file of it: the text of the
// latest date number. A shorter text leaves the characters of earlier rows behind it, and
// the Date column is cut from this buffer, so it is zeroed once per run and never again.
struct csv_state_t {
  char date_number[32] = {};
};

// The quoted header line for 6, 7 or 8 fields, with its line end; nothing for other counts.
void write_csv_header(platform::text_stream_t& out, std::uint8_t field_count);

// One row for the price record (fields 0 to 5, field 6 for more than 6 fields, field 7 for
// more than 7, each a 4-byte MBF single at 4 x its number), ended by the stream's line end.
// The record is only read; the pointer must stay valid for the call.
void write_csv_row(platform::text_stream_t& out, csv_state_t& state, const std::uint8_t* record,
                   std::uint8_t field_count);

// How rows are written: write_csv_row, or another writer of the same contract (such as the
// straightforward one that tests and benchmarks measure it against).
using row_writer_t = void (*)(platform::text_stream_t& out, csv_state_t& state,
                              const std::uint8_t* record, std::uint8_t field_count);

}  // namespace csv_export
