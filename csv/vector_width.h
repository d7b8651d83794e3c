#pragma once

// The width layer of the row kernels. Each level (row_kernel_LEVEL.cc) defines DAT2CSV_LEVEL as
// the name of its own namespace (csv::level_LEVEL), includes its width header (width_LEVEL.h),
// then the kernel (row_kernel_pass.h): everything the kernel is made of, these helpers too, is
// instantiated in that namespace, so that no two levels ever share a mangled name, and a level's
// instructions cannot reach another's code through a shared inline function.
//
// A width header defines width_t: a small set of operations on lanes of 32-bit numbers, singles
// and doubles, the same names at every width, so that the vector pass is written once. A kernel
// works on the 16 fields of two rows at a time: in four vectors of 4 lanes (SSE2, NEON), two of
// 8 (AVX2), one of 16 (AVX-512). Where width_t::shuffles is true, it also has the text pass's
// operations on 16 bytes (bytes_t, load16, shuffle16, or16, store16); where compresses is also
// true, compressed, the text of a row's columns in its first 64 bytes. Each function carries its
// level's target, so that only the kernel of that level runs it.

#ifndef DAT2CSV_LEVEL
#error "a level's file defines DAT2CSV_LEVEL before it includes its width"
#endif

#include <cstdint>
#include <cstring>

namespace csv::DAT2CSV_LEVEL {

// What a vector pass leaves for one row: the ASCII digits of its 8 fields, 8 a field in order,
// and a bit for each digit that is a zero (bit 8f + k: digit k of field f).
struct row_digits_t {
  alignas(16) std::uint8_t bytes[64];
  std::uint64_t zeros;
};

// The fields of a row the layout reads (end of them, 5 to 8) as they lie at a record; the
// record may end after them, so no byte past them is loaded.
inline int load32(const std::uint8_t* p) {
  int v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace csv::DAT2CSV_LEVEL
