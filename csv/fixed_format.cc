#include "csv/fixed_format.h"

#include "csv/fixed_exact.h"

namespace csv::fixed_digits {

// The compiler's 128-bit word where it has one; two 64-bit halves elsewhere (16-bit DOS).
#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 wide_t;  // NOLINT(modernize-use-using): needs this form
#else
using wide_t = wide_pair_t;
#endif

std::size_t format_fixed_exact(char* out, double v, fixed_t conv) {
  return format_exact<wide_t>(out, v, conv);
}

}  // namespace csv::fixed_digits
