#include "csv/row_kernel.h"

namespace csv {

// AVX2 where the processor has it; else SSE2, the baseline of x86-64, which every such
// processor has. Elsewhere the scalar code writes every row.
rows_kernel_t rows_kernel() {
  static const rows_kernel_t chosen = avx2_rows_kernel() ? avx2_rows_kernel() : sse2_rows_kernel();
  return chosen;
}

}  // namespace csv
