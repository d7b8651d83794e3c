/*
 * Tests the CSV header and rows by writing them through a text stream into a host kept in memory
 * and comparing the file's contents. Rows are built from plain numbers encoded as MBF singles, and
 * a table of cases fixes the expected text of each column. Further tests cover what the shared
 * state carries from row to row, since the Date column is cut from a buffer that outlives the row.
 * The last test compares many random records with a reference writer.
 */
#include "export/csv_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data_directory/mbf.h"
#include "platform/memory_host.h"
#include "test_support/data_dir.h"
#include "test_support/by_name.h"
#include "test_support/hex.h"
#include "test_support/reference_format.h"

namespace {

using csv_export::csv_state_t;
using csv_export::write_csv_header;
using csv_export::write_csv_row;
using platform::memory_host_t;
using platform::text_stream_t;

// reclen 0 means just as long as the fields; any other value must be at least 4 bytes per field,
// or the copy below runs past the end. Extra bytes stay zero.
std::vector<std::uint8_t> record_of(const std::vector<double>& fields, std::size_t reclen = 0) {
  std::vector<std::uint8_t> rec(reclen ? reclen : 4 * fields.size(), 0);
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const auto mbf = test_support::encode_mbf(fields[f]);
    std::memcpy(rec.data() + 4 * f, mbf.data(), 4);
  }
  return rec;
}

// What the writer puts in a file for these records, in one stream.
std::string rows_text(csv_state_t& state, const std::vector<std::vector<std::uint8_t>>& recs,
                      int field_count) {
  // The state belongs to the caller, so date characters left by one record reach the next, and the
  // caller can look at the buffer afterwards.
  memory_host_t host;
  char block[1024];
  text_stream_t out(host, block, sizeof block);
  EXPECT_TRUE(out.open("t.csv"));
  for (const auto& r : recs)
    write_csv_row(out, state, r.data(), static_cast<std::uint8_t>(field_count));
  EXPECT_TRUE(out.close());
  return host.contents("t.csv");
}

// A fresh state for each call keeps one case's date text out of the next.
std::string row_text(const std::vector<double>& fields, int field_count) {
  csv_state_t state;
  return rows_text(state, {record_of(fields)}, field_count);
}

// The writer ends its line with a bare LF and the stream stores CR LF, so the expected sizes count
// two bytes for the line end.
TEST(CsvHeaderTest, OneLinePerFieldCountAndNoneForOthers) {
  struct header_case {
    int field_count;
    const char* line;
  };
  const header_case cases[] = {
      {6, "\"Date\",\"Time\",\"High\",\"Low\",\"Close\",\"Volume\"\r\n"},
      {7, "\"Date\",\"Time\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\"\r\n"},
      {8, "\"Date\",\"Time\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\",\"OI\"\r\n"},
      {5, ""},
      {9, ""},
      {0, ""},
      {255, ""},
  };
  const std::size_t sizes[] = {45, 52, 57};
  for (const auto& c : cases) {
    memory_host_t host;
    char block[64];
    text_stream_t out(host, block, sizeof block);
    ASSERT_TRUE(out.open("h.csv"));
    write_csv_header(out, static_cast<std::uint8_t>(c.field_count));
    out.close();
    EXPECT_EQ(host.contents("h.csv"), c.line) << c.field_count;
    if (c.field_count >= 6 && c.field_count <= 8) {
      // The sizes are indexed from 6 fields: 45 bytes for 6, 7 more for "Open" with its quotes and
      // comma, and 5 more for "OI".
      EXPECT_EQ(host.contents("h.csv").size(), sizes[c.field_count - 6]);
    }
  }
}

struct row_case {
  const char* name;
  int field_count;
  std::vector<double> fields;
  const char* line;  // without its CR LF
};

// The date is field 0 plus 19000000.25, rounded: 1010315.5 gives 20010315.75 and so 03/16/2001,
// while 81000000 gives the nine digits 100000000, whose first eight read 00/00/1000. The time is
// divided by 100 and rounded as a plain number, so 235959 becomes 2359.59 and then 2360. With 6
// fields the volume is field 5 and gets four decimals like a price. Exact ties go to the even
// digit: 98.40625 gives 98.4062 and -2.5 gives -2.
const row_case row_cases[] = {
    {"SixFields",
     6,
     {1010315, 93000, 10.25, 10.0, 10.125, 1500},
     "03/15/2001,0930,10.2500,10.0000,10.1250,1500.0000"},
    {"SevenFields",
     7,
     {1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500},
     "03/15/2001,0930,10.2500,10.5000,10.0000,10.1250,1500"},
    {"EightFields",
     8,
     {1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500, 25},
     "03/15/2001,0930,10.2500,10.5000,10.0000,10.1250,1500,25"},
    {"TenFieldsReadAsEight",
     10,
     {1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500, 25, 7, 8},
     "03/15/2001,0930,10.2500,10.5000,10.0000,10.1250,1500,25"},
    {"Date1999", 7, {991231, 0, 1, 1, 1, 1, 1}, "12/31/1999,0000,1.0000,1.0000,1.0000,1.0000,1"},
    {"DateZero", 7, {0, 0, 0, 0, 0, 0, 0}, "00/00/1900,0000,0.0000,0.0000,0.0000,0.0000,0"},
    {"FractionalDateRoundsUp",
     7,
     {1010315.5, 0, 0, 0, 0, 0, 0},
     "03/16/2001,0000,0.0000,0.0000,0.0000,0.0000,0"},
    {"NineDigitDateUsesItsFirstEight",
     7,
     {81000000, 0, 0, 0, 0, 0, 0},
     "00/00/1000,0000,0.0000,0.0000,0.0000,0.0000,0"},
    {"TimeSecondsDropped",
     7,
     {0, 93030, 0, 0, 0, 0, 0},
     "00/00/1900,0930,0.0000,0.0000,0.0000,0.0000,0"},
    {"TimeRoundsToTheMinute",
     7,
     {0, 93059, 0, 0, 0, 0, 0},
     "00/00/1900,0931,0.0000,0.0000,0.0000,0.0000,0"},
    {"TimeDoesNotCarryIntoHours",
     7,
     {0, 235959, 0, 0, 0, 0, 0},
     "00/00/1900,2360,0.0000,0.0000,0.0000,0.0000,0"},
    {"TimeZeroFilled", 7, {0, 900, 0, 0, 0, 0, 0}, "00/00/1900,0009,0.0000,0.0000,0.0000,0.0000,0"},
    {"NegativeTime", 7, {0, -500, 0, 0, 0, 0, 0}, "00/00/1900,-005,0.0000,0.0000,0.0000,0.0000,0"},
    {"LongTimeNotCut",
     7,
     {0, 12345678, 0, 0, 0, 0, 0},
     "00/00/1900,123457,0.0000,0.0000,0.0000,0.0000,0"},
    {"FourDecimals",
     6,
     {0, 0, -1.25, 0.00006, 0.00005, 9.99995},
     "00/00/1900,0000,-1.2500,0.0001,0.0000,10.0000"},
    {"FourDecimalsOfTheSingleNearTenPointOne",
     6,
     {0, 0, 10.1, 98.40625, 0.5, 1e-30},
     "00/00/1900,0000,10.1000,98.4062,0.5000,0.0000"},
    {"WholeNumbersRounded",
     8,
     {0, 0, 0, 0, 0, 0, 1499.75, -2.5},
     "00/00/1900,0000,0.0000,0.0000,0.0000,0.0000,1500,-2"},
    {"LargestMbfValue",
     7,
     {0, 0, 1.7014117e38, 0, 0, 0, 1.7014117e38},
     "00/00/1900,0000,170141173319264429905852091742258462720.0000,0.0000,0.0000,0.0000,"
     "170141173319264429905852091742258462720"},
};

class CsvRow : public testing::TestWithParam<row_case> {};

TEST_P(CsvRow, WritesTheLineWithCrLf) {
  const auto& c = GetParam();
  EXPECT_EQ(row_text(c.fields, c.field_count), std::string(c.line) + "\r\n");
}

// Each table entry runs as a test of its own, so one failing line does not hide the others.
INSTANTIATE_TEST_SUITE_P(Csv, CsvRow, testing::ValuesIn(row_cases), test_support::by_name);

TEST(CsvRowTest, ReadsOnlyItsFieldsAndLeavesTheRecordAsItWas) {
  // Field 6 lies past a 6-field record's end: the row must not touch it.
  std::vector<std::uint8_t> rec = record_of({1010315, 93000, 1, 2, 3, 4, 99}, 28);
  // The copy is taken before the write, so the comparison at the end shows that the writer changed
  // no byte of its input.
  const std::vector<std::uint8_t> before = rec;
  csv_state_t state;
  EXPECT_EQ(rows_text(state, {rec}, 6), "03/15/2001,0930,1.0000,2.0000,3.0000,4.0000\r\n");
  EXPECT_EQ(rec, before);
}

TEST(CsvRowTest, ShortDateTextKeepsCharactersOfEarlierRows) {
  // -19000000 gives the date number 0.25, text "0": positions 2 to 7 stay from the row before,
  // and the zero byte after the "0" ends the column.
  const std::vector<double> rest = {0, 0, 0, 0, 0, 0};
  // Puts the given date before six zero fields, so the rows differ in their Date column alone.
  auto with_date = [&](double d) {
    std::vector<double> f = {d};
    f.insert(f.end(), rest.begin(), rest.end());
    return record_of(f);
  };
  // Both records go through this one state: after 20010315 the text "0" and its NUL replace
  // positions 0 and 1, positions 4 to 7 still hold 0315, and the column reads 03/15/0.
  csv_state_t state;
  EXPECT_EQ(rows_text(state, {with_date(1010315), with_date(-19000000)}, 7),
            "03/15/2001,0000,0.0000,0.0000,0.0000,0.0000,0\r\n"
            "03/15/0,0000,0.0000,0.0000,0.0000,0.0000,0\r\n");
  // In a zeroed buffer position 4, the first character of the column, is a zero byte, so the
  // column ends before it begins.
  csv_state_t fresh;  // nothing left by earlier rows: the column is empty
  EXPECT_EQ(rows_text(fresh, {with_date(-19000000)}, 7), ",0000,0.0000,0.0000,0.0000,0.0000,0\r\n");
}

// The whole date number has more digits than the 32-byte buffer takes: the kept text is its first
// 31 characters and a NUL, and the column still comes from the first 8.
TEST(CsvRowTest, HugeDateIsCutToTheBufferNotPastIt) {
  csv_state_t state;
  const std::string line = rows_text(state, {record_of({1e32, 0, 0, 0, 0, 0, 0})}, 7);
  char full[64];
  // The cast through float gives the value as a single can hold it, which is what the record
  // carries; the decimal digits of 1e32 itself would differ.
  std::snprintf(full, sizeof full, "%.0f", static_cast<double>(1e32f) + 19000000.25);
  // Guards the test's own premise: with 31 digits or fewer nothing would be cut and the checks
  // below would prove little.
  ASSERT_GT(std::strlen(full), 31u);
  const std::string d(full, 8);
  EXPECT_EQ(line.substr(0, 11), d.substr(4, 2) + "/" + d.substr(6, 2) + "/" + d.substr(0, 4) + ",");
  EXPECT_EQ(std::string(state.date_number), std::string(full, 31));
}

TEST(CsvRowTest, MatchesPrintfOnRandomFieldPatterns) {
  // The writer rounds exact ties to even, so on a host whose printf does otherwise the two outputs
  // could differ with no error in the writer.
  if (!test_support::printf_is_exact())
    GTEST_SKIP() << "this host's printf does not round exact ties to even";
  // The fixed seed gives the same records on every run, so a mismatch can be reproduced.
  std::mt19937 rng(1981);
  csv_state_t state;
  // Each writer has its own state, since sharing one would let either writer's leftover date
  // characters hide a difference in the other's.
  csv_state_t reference_state;
  memory_host_t host;
  char block[4096];
  text_stream_t out(host, block, sizeof block);
  char reference_block[4096];
  text_stream_t reference(host, reference_block, sizeof reference_block);
  ASSERT_TRUE(out.open("r.csv"));
  ASSERT_TRUE(reference.open("reference.csv"));
  for (int i = 0; i < 20000; ++i) {
    std::uint8_t rec[32];
    for (int f = 0; f < 8; ++f) {
      const std::uint32_t bits = rng();
      std::memcpy(rec + 4 * f, &bits, 4);
      // The random top byte is replaced by a value that runs from 3 to 255 and shifts by one with
      // each field and row: i + f = 252 gives 255, and 253 starts again at 3.
      rec[4 * f + 3] = static_cast<std::uint8_t>(3 + (i + f) % 253);  // every exponent byte
    }
    // Cycles through 6, 7 and 8 fields; the record always has 8, so each count finds its bytes.
    const int field_count = 6 + i % 3;
    write_csv_row(out, state, rec, static_cast<std::uint8_t>(field_count));
    test_support::write_csv_row_reference(reference, reference_state, rec,
                                          static_cast<std::uint8_t>(field_count));
  }
  out.close();
  reference.close();
  // Compared once, after both streams are closed, as whole files: a difference in any row, or in
  // the date text one row leaves to the next, shows up here.
  ASSERT_EQ(host.contents("r.csv"), host.contents("reference.csv"));
}

}  // namespace
