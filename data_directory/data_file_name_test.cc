#include "data_directory/data_file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using data_directory::data_file_name;

struct name_case {
  const char* prefix;
  std::int16_t code, ext;
  const char* name;
};
constexpr name_case name_cases[] = {
    {"", -1, 0, "master"},        {"", -2, 0, "emaster"},
    {"", -3, 0, "xmaster"},       {"", -1, 3, "master.3"},
    {"", -2, 7, "emaster.7"},     {"", -3, -12, "xmaster.-12"},
    {"", 12, 0, "f12.dat"},       {"", 12, 3, "f12.3"},
    {"", 0, 0, "f0.dat"},         {"", 255, 0, "f255.dat"},
    {"", -4, 0, "f-4.dat"},       {"", -32768, -32768, "f-32768.-32768"},
    {"DATA", 1, 0, "DATAf1.dat"}, {"dir/", -1, 0, "dir/master"},
};

TEST(DataFileName, BuildsEachKindOfName) {
  for (const auto& c : name_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(data_file_name(c.prefix, c.code, c.ext), c.name);
  }
}

TEST(DataFileName, EachCallOverwritesTheOneBuffer) {
  const char* first = data_file_name("", 1, 0);
  const char* second = data_file_name("", -2, 0);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "emaster");
}

TEST(DataFileName, LongestPrefixThatFitsIsKeptWhole) {
  const std::string prefix(241, 'p');
  EXPECT_EQ(std::string(data_file_name(prefix.c_str(), -32768, -32768)), prefix + "f-32768.-32768");
}

}  // namespace
