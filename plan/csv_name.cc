#include "plan/csv_name.h"

#include <cstdio>
#include <cstring>

#include "data_directory/ascii.h"
#include "data_directory/cp866.h"
#include "data_directory/layout.h"

namespace plan {
namespace {

bool control(unsigned char c) { return (c > 0 && c < 0x20) || c == 0x7f; }

bool forbidden_on_windows(unsigned char c) {
  // '/' is not in this set because csv_file_name replaces it under every rule.
  return c < 0x20 || std::strchr("\\:*?\"<>|", c) != nullptr;
}

bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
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

bool only_dots(const char* s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (s[i] != '.') return false;
  return true;
}

// n bytes as the file names them: as they stand, or as UTF-8; NUL-terminated.
void encode(const char* bytes, std::size_t n, bool unicode, char* out) {
  if (!unicode) {
    std::memcpy(out, bytes, n);
    out[n] = 0;
    return;
  }
  std::size_t m = 0;
  for (std::size_t i = 0; i < n; ++i)
    m += data_directory::cp866_to_utf8(static_cast<std::uint8_t>(bytes[i]), out + m);
  out[m] = 0;
}

}  // namespace

csv_name_t csv_file_name(const std::uint8_t* name_bytes, const csv_name_rules_t& rules) {
  csv_name_t name{};
  char* bytes = name.bytes;
  std::size_t n = data_directory::name_length(name_bytes);
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(name_bytes[i]);
    const bool replace = c == 0 || c == '/' || (rules.windows && forbidden_on_windows(c)) ||
                         (rules.control_bytes && control(c));
    bytes[i] = replace ? '_' : static_cast<char>(c);
  }
  if (rules.stand_in && only_dots(bytes, n)) {
    n = static_cast<std::size_t>(
        std::snprintf(bytes, csv_name_bytes, "f%u", static_cast<unsigned>(rules.file_number)));
  }
  // Taken before the period and device steps: "CON" with period D under the Windows rules has the
  // stem "CON" but the file "CON_.D.csv".
  encode(bytes, n, rules.unicode, name.stem);
  if (rules.with_period) {
    bytes[n++] = '.';
    bytes[n++] = ascii_alnum(rules.period) ? rules.period : '_';
  }
  if (rules.windows) {
    const char* dot = static_cast<const char*>(std::memchr(bytes, '.', n));
    const std::size_t stem = dot ? static_cast<std::size_t>(dot - bytes) : n;
    if (is_device(bytes, stem)) {
      // Moves the part from the first dot on up by one byte; the two ranges can overlap, hence
      // memmove.
      std::memmove(bytes + stem + 1, bytes + stem, n - stem);
      bytes[stem] = '_';
      ++n;
    }
  }
  // The longest name fills csv_name_bytes exactly: 8 name bytes, 2 for the period, 1 for the
  // device '_', 4 for ".csv" and the NUL make 16.
  std::memcpy(bytes + n, ".csv", 5);
  encode(bytes, n + 4, rules.unicode, name.file);
  return name;
}

}  // namespace plan
