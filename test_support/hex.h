#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace test_support {

// "00 00 80 3F": bytes as they lie in memory, for traces and failure messages.
inline std::string hex(const std::uint8_t* p, std::size_t n) {
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    s += b;
  }
  return s;
}

template <typename bytes_t>
std::string hex(const bytes_t& bytes) {
  return hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace test_support
