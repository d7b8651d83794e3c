#pragma once

#include <cstddef>
#include <string_view>

// ASCII letter case, the only case the data directory's names know: bytes outside A-Z and a-z
// (code page 866 letters among them) are left as they are.
namespace data_directory {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether two NUL-terminated names are the same but for ASCII letter case.
constexpr bool ascii_equal_nocase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
    if (*a == 0) return true;
  }
}

// The same for two names of known length (a NUL in them is a byte like any other).
constexpr bool ascii_equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace data_directory
