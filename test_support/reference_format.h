#pragma once

#include <cstddef>
#include <cstdint>

#include "csv/csv_writer.h"
#include "csv/fixed_format.h"
#include "platform/text_stream.h"

// The straightforward way of writing the CSV numbers and rows, by snprintf: what the fast
// formatter and row writer are proven and measured against. Never part of the product.
namespace test_support {

// The text that snprintf gives for v with the conversion, without a NUL; its length.
std::size_t format_fixed_reference(char* out, double v, csv::fixed_t conv);

// Whether this host's printf rounds exact ties to even, as the comparisons need; hosts whose
// printf does not skip them.
bool printf_is_exact();

// How a row is written alone: write_csv_row, or a writer of the same contract.
using row_writer_t = void (*)(platform::text_stream_t& out, csv::csv_state_t& state,
                              const std::uint8_t* record, const csv::csv_layout_t& layout);

// One row through the product's writer: a run of one.
inline void write_csv_row(platform::text_stream_t& out, csv::csv_state_t& state,
                          const std::uint8_t* record, const csv::csv_layout_t& layout) {
  csv::write_csv_rows(out, state, record, 0, 1, layout);
}

// A row as write_csv_row writes it, every number and date through snprintf and the
// dos date through the run-wide buffer, written the plain way: a row_writer_t.
void write_csv_row_reference(platform::text_stream_t& out, csv::csv_state_t& state,
                             const std::uint8_t* record, const csv::csv_layout_t& layout);

// The rows of a run of records, each by write_csv_row_reference: a rows_writer_t.
void write_csv_rows_reference(platform::text_stream_t& out, csv::csv_state_t& state,
                              const std::uint8_t* records, std::size_t stride, std::size_t count,
                              const csv::csv_layout_t& layout);

}  // namespace test_support
