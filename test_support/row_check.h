#pragma once

// The comparison of a vector row kernel with the scalar row writer, as the exhaustive tool and
// the unit tests run it: rows built from one 4-byte MBF pattern in some fields and realistic
// values in the others, written by both as runs of rows into memory, compared byte for byte
// along with the whole run-wide state. Tests and tools only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "csv/row_kernel.h"

namespace test_support {

// Where a pattern goes in a row: in all 8 fields; in the time, the Volume and the OI; in the
// date.
enum class positions_t : std::uint8_t { all_fields, time_volume_oi, date };

// The vector kernels of this build and processor, by level, lowest first; the levels it lacks
// are named in skipped ("avx512" or "sse2, avx2, avx512"; empty when none is missing).
struct level_kernel_t {
  const char* name;
  csv::rows_kernel_t kernel;
};
std::vector<level_kernel_t> level_kernels(std::string* skipped = nullptr);

// Whether two run-wide states are the same in every part: the date buffer, whether its
// beginning is known, whether a row depended on an earlier security's, the invalid rows.
bool same_state(const csv::csv_state_t& a, const csv::csv_state_t& b);

// Checks the patterns first, first + step, ... (count of them, wrapping at 2^32) in every dos
// layout (all_layouts) or in the 8-field intraday one, written in runs of 4096 rows by each of
// the kernels and by the scalar writer, each layout's runs starting from a state that does not
// know the date buffer (as a security converted apart from the ones before it); gives how many
// runs differ in their bytes or their state, and the first row that differs in what (when it
// is not null).
std::uint64_t compare_kernels(const std::vector<level_kernel_t>& kernels, positions_t where,
                              bool all_layouts, std::uint64_t first, std::uint64_t step,
                              std::uint64_t count, std::string* what = nullptr);

}  // namespace test_support
