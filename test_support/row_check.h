#pragma once

// The comparison of a vector row kernel with the scalar row writer, as the exhaustive tool and
// the unit tests run it: rows built from one 4-byte MBF pattern in some fields and realistic
// values in the others, written by both as runs of rows into memory, compared byte for byte
// along with the run-wide date buffer. Tests and tools only.

#include <cstddef>
#include <cstdint>
#include <string>

#include "csv/row_kernel.h"

namespace test_support {

// Where a pattern goes in a row: in all 8 fields; in the time, the Volume and the OI; in the
// date.
enum class positions_t : std::uint8_t { all_fields, time_volume_oi, date };

// Checks the patterns first, first + step, ... (count of them, wrapping at 2^32) in every dos
// layout (all_layouts) or in the 8-field intraday one, written in runs of 4096 rows by each of
// the kernels and by the scalar writer; gives how many runs differ, and the first row that
// differs in what (when it is not null).
std::uint64_t compare_kernels(const csv::rows_kernel_t* kernels, int kernel_count,
                              positions_t where, bool all_layouts, std::uint64_t first,
                              std::uint64_t step, std::uint64_t count, std::string* what = nullptr);
inline std::uint64_t compare_kernel(csv::rows_kernel_t kernel, positions_t where,
                                    std::uint64_t first, std::uint64_t step, std::uint64_t count,
                                    std::string* what = nullptr) {
  return compare_kernels(&kernel, 1, where, true, first, step, count, what);
}

}  // namespace test_support
