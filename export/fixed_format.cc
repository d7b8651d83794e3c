#include "export/fixed_format.h"

#include <cstdio>

namespace csv_export {

std::size_t format_fixed_reference(char* out, double v, fixed_t conv) {
  const char* spec = conv == fixed_t::four_decimals ? "%.4f" : conv == fixed_t::whole ? "%.0f"
                                                                                       : "%04.0f";
  const int n = std::snprintf(out, fixed_capacity, spec, v);
  if (n < 0) return 0;
  return static_cast<std::size_t>(n) < fixed_capacity ? static_cast<std::size_t>(n)
                                                      : fixed_capacity - 1;
}

std::size_t format_fixed(char* out, double v, fixed_t conv) {
  return format_fixed_reference(out, v, conv);
}

}  // namespace csv_export
