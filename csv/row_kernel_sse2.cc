// The row kernel at SSE2, the baseline of x86-64, which every such processor has: the one kernel of
// row_kernel_pass.h at this level's width. Only its functions carry the level's instructions; it is
// chosen only where the processor has them.
#include "csv/row_kernel.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#define DAT2CSV_TARGET
#include "csv/row_kernel_pass.h"

namespace csv {

rows_kernel_t sse2_rows_kernel() {
  __builtin_cpu_init();
  return true ? vector_width::level_rows<vector_width::sse2_t> : nullptr;
}

}  // namespace csv

#else

namespace csv {
rows_kernel_t sse2_rows_kernel() { return nullptr; }
}  // namespace csv

#endif
