// The row kernel at AVX-512 with VBMI and VBMI2 (Ice Lake and later, Zen 4 and later): the
// AVX-512 kernel with each row's text by one byte permute and one compress, in its own
// namespace. Only its functions carry the level's instructions; it is chosen only where the
// processor has them.
#include "csv/row_kernel.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#define DAT2CSV_LEVEL level_avx512vbmi2
#define DAT2CSV_TARGET \
  __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))
// GCC 12's own AVX-512 intrinsics start their results from a deliberately undefined register,
// which its uninitialised-use analyses report once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include "csv/width_avx512vbmi2.h"
// (the width first)
#include "csv/row_kernel_pass.h"

namespace csv {

rows_kernel_t avx512vbmi2_rows_kernel() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                 __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                 __builtin_cpu_supports("popcnt")
             ? level_avx512vbmi2::level_rows<level_avx512vbmi2::width_vbmi2_t>
             : nullptr;
}

}  // namespace csv

#else

namespace csv {
rows_kernel_t avx512vbmi2_rows_kernel() { return nullptr; }
}  // namespace csv

#endif
