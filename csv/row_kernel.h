#pragma once

// The vector row kernels of the CSV writer: one per processor level, behind one function
// pointer chosen once, each proven to write what write_csv_row_scalar writes for every row it
// takes (tools/check_rows). Only the CSV writer and the tools that prove it include this.

#include <cstddef>
#include <cstdint>

#include "csv/csv_writer.h"

namespace csv {

// Writes the dos rows of count records stride bytes apart, as write_csv_rows does: a vector
// pass turns each row's fields into digits, then a text pass lays out the rows in order. A
// row it cannot write exactly (a field below the smallest normal single, a negative one, or a
// number outside its lane's range, see csv_lanes_t) goes to write_csv_row_scalar in its turn.
using rows_kernel_t = void (*)(platform::text_stream_t& out, csv_state_t& state,
                               const std::uint8_t* records, std::size_t stride, std::size_t count,
                               const csv_layout_t& layout);

// The kernel of this processor, chosen at the first call; nullptr where there is none (then
// every row is written by the scalar code).
rows_kernel_t rows_kernel();

// Each kernel by its name, for the tools that prove and time them; nullptr where this build
// or processor has none.
rows_kernel_t sse2_rows_kernel();
rows_kernel_t avx2_rows_kernel();

// Rows in a batch of a kernel: its vector pass works on this many before the text pass.
constexpr std::size_t kernel_batch = 32;
// Room a kernel's text pass asks for a row, over-stores included.
constexpr std::size_t kernel_row_room = 128;

}  // namespace csv
