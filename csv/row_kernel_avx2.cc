// The row kernel at AVX2: the one kernel of row_kernel_pass.h at this level's width, in its own
// namespace. Only its functions carry the level's instructions; it is chosen only where the
// processor has them.
#include "csv/row_kernel.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#define DAT2CSV_LEVEL level_avx2
#define DAT2CSV_TARGET __attribute__((target("avx2")))
#include "csv/width_avx2.h"
// (the width first)
#include "csv/row_kernel_pass.h"

namespace csv {

rows_kernel_t avx2_rows_kernel() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? level_avx2::level_rows<level_avx2::width_t> : nullptr;
}

}  // namespace csv

#else

namespace csv {
rows_kernel_t avx2_rows_kernel() { return nullptr; }
}  // namespace csv

#endif
