#include "plan/csv_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using plan::csv_name_rules_t;

// One name with its expected result under the default rules (posix) and with only the windows rule
// set.
struct name_case {
  std::string bytes;  // the 8 name bytes (padded with blanks below)
  const char* posix;
  const char* windows;
};

// Near misses stand beside the device names: COM0 has no digit from 1 to 9, while CONSOLE and
// LPT10 are longer than 4 bytes, so none of them gets a '_'. " LEAD" starts with a blank and so
// counts as empty. Byte 0x7F stays under the Windows rules, which refuse control bytes below 0x20
// only.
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

// Blanks end a name in the index entry, so "IBM" becomes "IBM" and five blanks. A name of 8 bytes
// gets no blank at all, which covers the case where no terminator is found.
std::string padded(std::string bytes) {
  bytes.resize(8, ' ');
  return bytes;
}

// The result is copied into strings, since the arrays belong to the local n. Each copy stops at
// the first NUL, so a NUL left inside a name would show up as a shortened result.
std::pair<std::string, std::string> names_of(const std::string& name, const csv_name_rules_t& r) {
  const std::string bytes = padded(name);
  const plan::csv_name_t n =
      plan::csv_file_name(reinterpret_cast<const std::uint8_t*>(bytes.data()), r);
  return {n.bytes, n.file};
}

TEST(CsvNameTest, PosixAndWindowsRules) {
  for (const auto& c : name_cases) {
    // With the default rules unicode is off, so both forms have to hold the same bytes, even for
    // 0xE9.
    EXPECT_EQ(names_of(c.bytes, {}).first, c.posix) << c.posix;
    EXPECT_EQ(names_of(c.bytes, {}).second, c.posix) << c.posix;
    EXPECT_EQ(names_of(c.bytes, {.windows = true}).first, c.windows) << c.windows;
  }
}

TEST(CsvNameTest, CommandLineRules) {
  // in_bytes is the code page 866 form and file the UTF-8 one; they differ only in rows with bytes
  // above 0x7F.
  struct cli_case {
    std::string bytes;
    char period;
    bool windows;
    const char* in_bytes;
    const char* file;
  };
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
    // Here a period of 0 means that no period part is asked for; the next test sets with_period on
    // its own to cover a real period byte of 0.
    const auto [bytes, file] = names_of(c.bytes, {.windows = c.windows,
                                                  .control_bytes = true,
                                                  .unicode = true,
                                                  .with_period = c.period != 0,
                                                  .period = c.period});
    EXPECT_EQ(bytes, c.in_bytes) << c.in_bytes;
    EXPECT_EQ(file, c.file) << c.file;
  }
}

// A period byte of 0 is no period: under all periods it gets '_' like any other byte that is
// not a letter or digit, so that it cannot share the intraday file's name.
TEST(CsvNameTest, PeriodZeroAndStandInAndStem) {
  struct stem_case {
    std::string bytes;
    bool with_period;
    char period;
    bool windows;
    const char* file;
    const char* stem;
  };
  const stem_case cases[] = {
      {"GAZP", true, 0, false, "GAZP._.csv", "GAZP"},
      {"GAZP", false, 0, false, "GAZP.csv", "GAZP"},
      {"", false, 0, false, "f3.csv", "f3"},
      {"", true, 'D', false, "f3.D.csv", "f3"},
      {"...", false, 0, false, "f3.csv", "f3"},
      {".", true, 'W', false, "f3.W.csv", "f3"},
      {" LEAD", false, 0, false, "f3.csv", "f3"},
      {"..a", false, 0, false, "..a.csv", "..a"},
      {"CON", true, 'D', true, "CON_.D.csv", "CON"},
      {"\x91\x81\x85\x90", false, 0, false, "\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0.csv",
       "\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0"},
  };
  for (const auto& c : cases) {
    const std::string bytes = padded(c.bytes);
    // Called directly because names_of does not pass the stem on.
    const plan::csv_name_t n = plan::csv_file_name(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), {.windows = c.windows,
                                                              .control_bytes = true,
                                                              .unicode = true,
                                                              .with_period = c.with_period,
                                                              .period = c.period,
                                                              .stand_in = true,
                                                              .file_number = 3});
    EXPECT_EQ(std::string(n.file), c.file) << c.file;
    EXPECT_EQ(std::string(n.stem), c.stem) << c.file;
  }
  // The old program's names keep their bytes: an empty name is ".csv".
  EXPECT_EQ(names_of("", {}).second, ".csv");
}

}  // namespace
