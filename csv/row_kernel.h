#pragma once

// The vector row kernels of the CSV writer: one per processor level, all of them one kernel
// written over the vector widths (row_kernel_pass.h), behind one function pointer chosen once,
// each proven to write what write_csv_row_scalar writes for every row it takes, and to leave
// the same run-wide state (tools/check_rows). Only the CSV writer and the tools and tests that
// prove it include this.

#include <cstddef>
#include <cstdint>

#include "csv/csv_writer.h"

namespace csv {

// Writes the dos rows of count records stride bytes apart, as write_csv_rows does: a vector
// pass turns the fields of the rows into digits, then a text pass lays out the rows in order.
// A row it cannot write exactly (a field below the smallest normal single, a negative one, or
// a number outside its lane's range, see csv_lanes_t) goes to write_csv_row_scalar in its turn.
using rows_kernel_t = void (*)(platform::text_stream_t& out, csv_state_t& state,
                               const std::uint8_t* records, std::size_t stride, std::size_t count,
                               const csv_layout_t& layout);

// The levels of kernel_levels.def, lowest first; scalar is no kernel (every row by
// write_csv_row_scalar).
enum class kernel_level_t : std::uint8_t {
#define DAT2CSV_KERNEL_LEVEL(name, processor, flags) name,
#include "csv/kernel_levels.def"
#undef DAT2CSV_KERNEL_LEVEL
};
// How many there are.
enum class kernel_level_count_t : std::uint8_t {
#define DAT2CSV_KERNEL_LEVEL(name, processor, flags) name,
#include "csv/kernel_levels.def"
#undef DAT2CSV_KERNEL_LEVEL
  count
};
inline constexpr int kernel_levels = static_cast<int>(kernel_level_count_t::count);

// The level's name in the table: "scalar", "sse2", ...
const char* kernel_level_name(kernel_level_t level);
// The level of that name into level; false for a name of none.
bool kernel_level_named(const char* name, kernel_level_t& level);

// The kernel of a level; nullptr where this build or processor does not have it (and for
// scalar).
rows_kernel_t level_kernel(kernel_level_t level);

// The level the writer uses, chosen at the first call (as the writer writes its first rows):
// the highest this processor has, or, where the environment variable DAT2CSV_KERNEL names a
// level, the highest it has up to that one (so that tests and comparisons can run every level
// on one machine).
kernel_level_t chosen_kernel_level();

// The kernel of the chosen level; nullptr for scalar.
rows_kernel_t rows_kernel();

// Rows in a batch of a kernel: its vector pass works on this many before the text pass.
constexpr std::size_t kernel_batch = 32;
// Room a kernel's text pass asks for a row, over-stores included.
constexpr std::size_t kernel_row_room = 128;

}  // namespace csv
