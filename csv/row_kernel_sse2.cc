// The row kernel at SSE2, the baseline of x86-64, which every such processor has: the one kernel
// of row_kernel_pass.h at this level's width, in its own namespace.
#include "csv/row_kernel.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#define DAT2CSV_LEVEL level_sse2
#define DAT2CSV_TARGET
#include "csv/width_sse2.h"
// (the width first)
#include "csv/row_kernel_pass.h"

namespace csv {
rows_kernel_t sse2_rows_kernel() { return level_sse2::level_rows<level_sse2::width_t>; }
}  // namespace csv

#else

namespace csv {
rows_kernel_t sse2_rows_kernel() { return nullptr; }
}  // namespace csv

#endif
