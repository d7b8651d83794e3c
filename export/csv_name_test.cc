#include "export/csv_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct name_case {
  std::string bytes;  // the 8 name bytes (padded with blanks below)
  const char* posix;
  const char* windows;
};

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

TEST(CsvNameTest, PosixAndWindowsRules) {
  for (const auto& c : name_cases) {
    std::string bytes = c.bytes;
    bytes.resize(8, ' ');
    char out[32];
    csv_export::csv_file_name(reinterpret_cast<const std::uint8_t*>(bytes.data()), false, out);
    EXPECT_STREQ(out, c.posix) << c.posix;
    csv_export::csv_file_name(reinterpret_cast<const std::uint8_t*>(bytes.data()), true, out);
    EXPECT_STREQ(out, c.windows) << c.windows;
  }
}

}  // namespace
