/*
 * Turns the blank-padded name bytes of an index entry into a CSV file name: one pass copies the
 * bytes and puts '_' for unusable ones, then the device check looks at the copied result, and the
 * extension goes on last. Until that last step the output has no NUL, so the steps before it work
 * with a byte count.
 */
#include "export/csv_name.h"

#include <cstring>

#include "data_directory/ascii.h"
#include "data_directory/layout.h"

namespace csv_export {
namespace {

bool forbidden_on_windows(unsigned char c) {
  return c < 0x20 || std::strchr("\\:*?\"<>|", c) != nullptr;
}

// Whether the n bytes at s spell a device name, in any case.
bool is_device(const char* s, std::size_t n) {
  char u[5] = {};
  if (n < 3 || n > 4) return false;
  for (std::size_t i = 0; i < n; ++i) u[i] = data_directory::ascii_upper(s[i]);
  if (n == 3)
    return !std::strcmp(u, "CON") || !std::strcmp(u, "PRN") || !std::strcmp(u, "AUX") ||
           !std::strcmp(u, "NUL");
  return (!std::strncmp(u, "COM", 3) || !std::strncmp(u, "LPT", 3)) && u[3] >= '1' && u[3] <= '9';
}

}  // namespace

// out must hold 14 bytes: 8 for the name, one for a device's '_', 4 for ".csv" and the NUL.
void csv_file_name(const std::uint8_t* name_bytes, bool windows_rules, char* out) {
  std::size_t n = 0;
  while (n < data_directory::name_bytes && name_bytes[n] != ' ') {
    const auto c = static_cast<unsigned char>(name_bytes[n]);
    const bool replace = c == 0 || c == '/' || (windows_rules && forbidden_on_windows(c));
    out[n] = replace ? '_' : static_cast<char>(c);
    ++n;
  }
  if (windows_rules) {
    const char* dot = static_cast<const char*>(std::memchr(out, '.', n));
    const std::size_t stem = dot ? static_cast<std::size_t>(dot - out) : n;
    if (is_device(out, stem)) {
      // The tail moves up first, or the '_' would overwrite its dot: "Aux.x" has stem 3, ".x"
      // moves to position 4, and the result is "Aux_.x". Without a dot nothing moves.
      std::memmove(out + stem + 1, out + stem, n - stem);
      out[stem] = '_';
      ++n;
    }
  }
  std::memcpy(out + n, ".csv", 5);
}

}  // namespace csv_export
