/*
 * Checks data_file_name over a table: the three index codes, ordinary numbers, and the edges -4,
 * just past the index codes, and -32768, the longest name.
 */
#include "data_directory/data_file_name.h"

#include <gtest/gtest.h>

namespace {

using data_directory::data_file_name;

struct name_case {
  std::int16_t code;
  const char* name;
};
constexpr name_case name_cases[] = {
    {-1, "master"}, {-2, "emaster"}, {-3, "xmaster"},  {12, "f12.dat"},
    {0, "f0.dat"},  {255, "f255.dat"}, {-4, "f-4.dat"}, {-32768, "f-32768.dat"},
};

TEST(DataFileName, BuildsEachKindOfName) {
  for (const auto& c : name_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(data_file_name(c.code).text, c.name);
  }
}

}  // namespace
