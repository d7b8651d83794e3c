// The row kernel at NEON, aarch64's Advanced SIMD, which every such processor has: the one
// kernel of row_kernel_pass.h at this level's width, in its own namespace.
#include "csv/row_kernel.h"

#if defined(__aarch64__) && defined(__ARM_NEON) && (defined(__GNUC__) || defined(__clang__))

#define DAT2CSV_LEVEL level_neon
#define DAT2CSV_TARGET
#include "csv/width_neon.h"
// (the width first)
#include "csv/row_kernel_pass.h"

namespace csv {
rows_kernel_t neon_rows_kernel() { return level_neon::level_rows<level_neon::width_t>; }
}  // namespace csv

#else

namespace csv {
rows_kernel_t neon_rows_kernel() { return nullptr; }
}  // namespace csv

#endif
