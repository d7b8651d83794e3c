/*
 * Checks the names made from index entries against two tables. The first runs each name under the
 * default rules and under the Windows rule alone; the second turns on control byte replacement and
 * UTF-8 together and varies the period and the Windows rule. Both go through one helper that pads
 * the name to 8 bytes and returns the byte form and the file form as a pair.
 */
#include "export/csv_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using csv_export::csv_name_rules_t;

struct name_case {
  std::string bytes;  // the 8 name bytes (padded with blanks below)
  const char* posix;
  const char* windows;
};

// The length counts as much as the spelling for a device name: "LPT10" and "CONSOLE" stay as they
// are, while "PRN PRN" ends at its blank and is then the device PRN. A leading blank leaves
// nothing but the extension.
const name_case name_cases[] = {
    {"IBM", "IBM.csv", "IBM.csv"},
    {"ABCDEFGH", "ABCDEFGH.csv", "ABCDEFGH.csv"},
    {" LEAD", ".csv", ".csv"},
    {"", ".csv", ".csv"},
    {std::string("A\0B", 3), "A_B.csv", "A_B.csv"},
    {"../x", ".._x.csv", ".._x.csv"},
    {"a\\b:c*d", "a\\b:c*d.csv", "a_b_c_d.csv"},
    {"?\"<>|", "?\"<>|.csv", "_____.csv"},
    {"\x01\x1f\x7f\xe9", "\x01\x1f\x7f\xe9.csv", "__\x7f\xe9.csv"},
    {"CON", "CON.csv", "CON_.csv"},
    {"nul", "nul.csv", "nul_.csv"},
    {"Aux.x", "Aux.x.csv", "Aux_.x.csv"},
    {"COM1", "COM1.csv", "COM1_.csv"},
    {"lpt9.a", "lpt9.a.csv", "lpt9_.a.csv"},
    {"COM0", "COM0.csv", "COM0.csv"},
    {"CONSOLE", "CONSOLE.csv", "CONSOLE.csv"},
    {"PRN PRN", "PRN.csv", "PRN_.csv"},
    {"LPT10", "LPT10.csv", "LPT10.csv"},
};

// resize fills with blanks up to 8 bytes and would cut a longer name; a NUL inside the name is
// kept.
std::string padded(std::string bytes) {
  bytes.resize(8, ' ');
  return bytes;
}

std::pair<std::string, std::string> names_of(const std::string& name, const csv_name_rules_t& r) {
  const std::string bytes = padded(name);
  char b[csv_export::csv_name_bytes];
  char f[csv_export::csv_file_bytes];
  csv_export::csv_file_name(reinterpret_cast<const std::uint8_t*>(bytes.data()), r, b, f);
  return {b, f};
}

TEST(CsvNameTest, PosixAndWindowsRules) {
  for (const auto& c : name_cases) {
    EXPECT_EQ(names_of(c.bytes, {}).first, c.posix) << c.posix;
    // Without the unicode rule the file name is the same bytes as the console form, so both are
    // held against one expectation.
    EXPECT_EQ(names_of(c.bytes, {}).second, c.posix) << c.posix;
    EXPECT_EQ(names_of(c.bytes, {.windows = true}).first, c.windows) << c.windows;
  }
}

TEST(CsvNameTest, CommandLineRules) {
  struct cli_case {
    std::string bytes;
    char period;
    bool windows;
    const char* in_bytes;
    const char* file;
  };
  // The device '_' goes in before the period suffix, so CON with period D gives "CON_.D.csv". A
  // period that is not an ASCII letter or digit becomes '_', and 0 adds no suffix at all.
  const cli_case cases[] = {
      // "СБЕР" in code page 866, named in UTF-8
      {"\x91\x81\x85\x90", 0, false, "\x91\x81\x85\x90.csv",
       "\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0.csv"},
      {"\x1b[2J", 0, false, "_[2J.csv", "_[2J.csv"},
      {"A\x7f"
       "B",
       0, false, "A_B.csv", "A_B.csv"},
      {"GAZP", 'D', false, "GAZP.D.csv", "GAZP.D.csv"},
      {"GAZP", 'd', false, "GAZP.d.csv", "GAZP.d.csv"},
      {"GAZP", '/', false, "GAZP._.csv", "GAZP._.csv"},
      {"GAZP", '\xe9', false, "GAZP._.csv", "GAZP._.csv"},
      {"CON", 'D', true, "CON_.D.csv", "CON_.D.csv"},
      {"\xf0\xff", 0, true, "\xf0\xff.csv", "\xD0\x81\xC2\xA0.csv"},  // Ё and a no-break space
  };
  for (const auto& c : cases) {
    const auto [bytes, file] = names_of(
        c.bytes,
        {.windows = c.windows, .control_bytes = true, .unicode = true, .period = c.period});
    EXPECT_EQ(bytes, c.in_bytes) << c.in_bytes;
    EXPECT_EQ(file, c.file) << c.file;
  }
}

}  // namespace
