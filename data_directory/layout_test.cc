/*
 * Checks the field layout and the date and time decoding against tables of worked cases, one table
 * to a test. Each test walks its table, calls the function on the row's input and compares the
 * result with the row's expected values. Rows share the same assertions, so a trace tells which
 * row failed.
 */
#include "data_directory/layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using data_directory::field_layout;
using data_directory::field_layout_t;

struct layout_case {
  bool intraday;
  int field_count;
  // time, open, high, low, close, volume, oi; fields read
  int fields[7];
  int read;
};
// Each kind is tried at its least count, with each optional field added, and beyond: 12 intraday
// fields give the layout of 8, since nothing after the open interest is read. With 7 intraday
// fields the open takes field 2 and moves the high to 3.
constexpr layout_case layout_cases[] = {
    {true, 6, {1, -1, 2, 3, 4, 5, -1}, 6},   {true, 7, {1, 2, 3, 4, 5, 6, -1}, 7},
    {true, 8, {1, 2, 3, 4, 5, 6, 7}, 8},     {true, 12, {1, 2, 3, 4, 5, 6, 7}, 8},
    {false, 5, {-1, -1, 1, 2, 3, 4, -1}, 5}, {false, 6, {-1, 1, 2, 3, 4, 5, -1}, 6},
    {false, 7, {-1, 1, 2, 3, 4, 5, 6}, 7},   {false, 9, {-1, 1, 2, 3, 4, 5, 6}, 7},
};

TEST(LayoutTest, FieldsByPeriodAndCount) {
  for (const auto& c : layout_cases) {
    SCOPED_TRACE(std::to_string(c.intraday) + " " + std::to_string(c.field_count));
    field_layout_t l{};
    ASSERT_TRUE(field_layout(c.intraday, static_cast<std::uint8_t>(c.field_count), l));
    const int got[7] = {l.time, l.open, l.high, l.low, l.close, l.volume, l.oi};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], c.fields[i]) << i;
    EXPECT_EQ(l.fields_read, c.read);
  }
  // One field below each kind's least; 5 fields are enough for a daily record but not for an
  // intraday one.
  field_layout_t l{};
  EXPECT_FALSE(field_layout(true, 5, l));
  EXPECT_FALSE(field_layout(false, 4, l));
}

struct date_case {
  float field;
  bool valid;
  int year, month, day;
};
// From 2^26 up, singles are 8 apart, so only multiples of 8, such as 80991224 and 81000104, are
// stored as written.
constexpr date_case date_cases[] = {
    {1010315, true, 2001, 3, 15},   {991231, true, 1999, 12, 31},
    {101, true, 1900, 1, 1},        {1000229, true, 2000, 2, 29},
    {1040229, true, 2004, 2, 29},   {1990228, true, 2099, 2, 28},
    {1010131, true, 2001, 1, 31},   {1010430, true, 2001, 4, 30},
    {1990229, false, 0, 0, 0},      {1010229, false, 0, 0, 0},
    {29, false, 0, 0, 0},  // 1900-00-29
    {1010431, false, 0, 0, 0},      {1011301, false, 0, 0, 0},
    {1010100, false, 0, 0, 0},      {0, false, 0, 0, 0},
    {-1010315, false, 0, 0, 0},     {1010315.5f, false, 0, 0, 0},
    {2000229, false, 0, 0, 0},      // 2100 is not a leap year
    {80991231.0f, false, 0, 0, 0},  // the nearest single is 80991232: day 32
    {80991224, true, 9999, 12, 24}, {81000104, false, 0, 0, 0},  // year 10000
};

TEST(LayoutTest, DatePartsOfRealDatesOnly) {
  for (const auto& c : date_cases) {
    SCOPED_TRACE(c.field);
    // No valid part is -1, so a write to y on a refused date shows.
    int y = -1, m = -1, d = -1;
    EXPECT_EQ(data_directory::date_parts(c.field, y, m, d), c.valid);
    if (c.valid) {
      EXPECT_EQ(y, c.year);
      EXPECT_EQ(m, c.month);
      EXPECT_EQ(d, c.day);
    } else {
      EXPECT_EQ(y, -1);  // left alone
    }
  }
}

struct time_case {
  float field;
  bool valid;
  int h, m, s;
};
// 96000 splits into minute 60 and 93060 into second 60, while 240000 already exceeds the limit of
// 235959.
constexpr time_case time_cases[] = {
    {93000, true, 9, 30, 0},    {93059, true, 9, 30, 59}, {235959, true, 23, 59, 59},
    {0, true, 0, 0, 0},         {5, true, 0, 0, 5},       {240000, false, 0, 0, 0},
    {96000, false, 0, 0, 0},    {93060, false, 0, 0, 0},  {-100, false, 0, 0, 0},
    {93000.5f, false, 0, 0, 0},
};

TEST(LayoutTest, TimePartsOfRealTimesOnly) {
  for (const auto& c : time_cases) {
    SCOPED_TRACE(c.field);
    int h = -1, m = -1, s = -1;
    EXPECT_EQ(data_directory::time_parts(c.field, h, m, s), c.valid);
    if (c.valid) {
      EXPECT_EQ(h, c.h);
      EXPECT_EQ(m, c.m);
      EXPECT_EQ(s, c.s);
    }
  }
}

}  // namespace
