/*
 * Checks the CSV writer byte for byte: plain numbers are packed into records of MBF singles,
 * written through a text stream onto a memory host, and the file's contents compared with a
 * literal line or with a printf-based reference. The helpers carry that path: record, layout,
 * stream, contents. The writer's state comes from the test, because its date buffer and its count
 * of invalid rows outlive a row: tests about rows that influence one another share a state, the
 * others start a fresh one. The last test needs no stream and compares the count of rows with
 * unusable dates or times with a row-by-row count.
 */
#include "csv/csv_writer.h"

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
#include "test_support/by_name.h"
#include "test_support/data_dir.h"
#include "test_support/hex.h"
#include "test_support/reference_format.h"

namespace {

using csv::csv_format_t;
using csv::csv_layout_t;
using csv::csv_state_t;
using csv::write_csv_header;
using platform::memory_host_t;
using platform::text_stream_t;
using test_support::write_csv_row;

// Packs the numbers as 4-byte MBF singles, field f at byte 4 * f. A reclen of 0 means just as long
// as the fields; any other value must be at least 4 * fields.size(), since the copy is not bounded
// by it. Bytes past the fields stay zero.
std::vector<std::uint8_t> record_of(const std::vector<double>& fields, std::size_t reclen = 0) {
  std::vector<std::uint8_t> rec(reclen ? reclen : 4 * fields.size(), 0);
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const auto mbf = test_support::encode_mbf(fields[f]);
    std::memcpy(rec.data() + 4 * f, mbf.data(), 4);
  }
  return rec;
}

// A refused field count marks the test as failed but does not stop it: the layout comes back all
// the same, so callers pass counts that csv_layout accepts. The count is narrowed to 8 bits, so
// 255 is the largest that arrives unchanged.
csv_layout_t layout_of(int field_count, csv_format_t format = csv_format_t::dos,
                       bool intraday = true) {
  csv_layout_t l{};
  EXPECT_TRUE(csv::csv_layout(format, intraday, static_cast<std::uint8_t>(field_count), l));
  return l;
}

// What the writer puts in a file for these records, in one stream.
std::string rows_text(csv_state_t& state, const std::vector<std::vector<std::uint8_t>>& recs,
                      const csv_layout_t& layout) {
  memory_host_t host;
  char block[1024];
  text_stream_t out(host, block, sizeof block);
  EXPECT_TRUE(out.open("t.csv"));
  // The row writer ends a row with the stream's line end, not with one from the layout, so iso
  // needs LF set here. A stream left alone ends its lines with CR LF, which the dos cases expect.
  if (layout.format == csv_format_t::iso) out.set_line_end(platform::line_end_t::lf);
  for (const auto& r : recs) write_csv_row(out, state, r.data(), layout);
  EXPECT_TRUE(out.close());
  return host.contents("t.csv");
}

// The short form for dos intraday rows, the defaults of layout_of.
std::string rows_text(csv_state_t& state, const std::vector<std::vector<std::uint8_t>>& recs,
                      int field_count) {
  return rows_text(state, recs, layout_of(field_count));
}

// The state is new for each call, so a short date shows nothing of an earlier row.
std::string row_text(const std::vector<double>& fields, int field_count) {
  csv_state_t state;
  return rows_text(state, {record_of(fields)}, field_count);
}

// The room a CSV's first rows foretell: the rest as long as they are, less a sixty-fourth, and
// never less than the fewest bytes; what was written where no row is to come.
TEST(CsvSizeTest, TheFirstRowsForetellTheRest) {
  struct case_t {
    const char* label;
    std::int64_t header, bytes, done, rows, fewest, foretold;
  };
  // In the first case 6064 - 64 = 6000 bytes for 100 rows make 60 a row, and 54000 / 64 = 843.75
  // is cut to 843. The second foretells the same 59221, which the 70000 replaces. With no row to
  // come the bytes written stand even though they are below the fewest. In the last case the bytes
  // so far times the rows to come are about 33 billion, more than 32 bits hold.
  const case_t cases[] = {
      // 100 rows of 60 bytes after a 64-byte header, 900 to come: 54000, less 843.
      {"AsLongAsTheFirst", 64, 6064, 100, 1000, 1000, 6064 + 54000 - 843},
      {"NeverBelowTheFewest", 64, 6064, 100, 1000, 70000, 70000},
      {"NothingMoreToCome", 64, 6064, 100, 100, 70000, 6064},
      {"NoRowYet", 64, 64, 0, 1000, 5000, 5000},
      {"NoRowBytes", 64, 64, 10, 1000, 5000, 5000},
      // 65534 rows of 255 bytes: no product overflows.
      {"Big", 0, 255 * 2047, 2047, 65534, 0, 255 * 2047 + 255 * 63487 - 255 * 63487 / 64},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csv::csv_size_foretold(c.header, c.bytes, c.done, c.rows, c.fewest), c.foretold)
        << c.label;
  }
}

TEST(CsvHeaderTest, OneLineForEachLayout) {
  struct header_case {
    csv_format_t format;
    bool intraday;
    int field_count;
    const char* line;
  };
  constexpr auto dos = csv_format_t::dos;
  constexpr auto iso = csv_format_t::iso;
  // Counts above the usual ones are here for both kinds: a 9-field intraday file has no header in
  // dos but has one in iso, and a 12-field daily file gets the same columns as a 7-field one
  // would, up to OI.
  const header_case cases[] = {
      {dos, true, 6, "\"Date\",\"Time\",\"High\",\"Low\",\"Close\",\"Volume\"\r\n"},
      {dos, true, 7, "\"Date\",\"Time\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\"\r\n"},
      {dos, true, 8, "\"Date\",\"Time\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\",\"OI\"\r\n"},
      {dos, true, 9, ""},  // the old program's: no header for other counts
      {dos, true, 255, ""},
      {iso, true, 9, "Date,Time,Open,High,Low,Close,Volume,OI\n"},
      {iso, true, 6, "Date,Time,High,Low,Close,Volume\n"},
      {dos, false, 5, "\"Date\",\"High\",\"Low\",\"Close\",\"Volume\"\r\n"},
      {dos, false, 6, "\"Date\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\"\r\n"},
      {dos, false, 12, "\"Date\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\",\"OI\"\r\n"},
      {iso, false, 7, "Date,Open,High,Low,Close,Volume,OI\n"},
  };
  // Lengths of the dos intraday headers for 6, 7 and 8 fields, CR LF included. Open with its
  // quotes and comma adds 7 bytes, OI adds 5. As the contents already equal the line, these
  // numbers guard the table's own text.
  const std::size_t sizes[] = {45, 52, 57};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    memory_host_t host;
    char block[64];
    text_stream_t out(host, block, sizeof block);
    ASSERT_TRUE(out.open("h.csv"));
    const csv_layout_t l = layout_of(c.field_count, c.format, c.intraday);
    if (c.format == csv_format_t::iso) out.set_line_end(platform::line_end_t::lf);
    write_csv_header(out, l);
    out.close();
    EXPECT_EQ(host.contents("h.csv"), c.line);
    // The upper bound keeps the index inside sizes: the intraday cases start at 6 fields, and
    // those with more than 8 have no header to measure.
    if (c.format == dos && c.intraday && c.field_count <= 8) {
      EXPECT_EQ(host.contents("h.csv").size(), sizes[c.field_count - 6]);
    }
  }
  // One field below the least of each kind: intraday needs 6, daily needs 5.
  csv_layout_t l{};
  EXPECT_FALSE(csv::csv_layout(dos, true, 5, l));
  EXPECT_FALSE(csv::csv_layout(iso, false, 4, l));
}

struct row_case {
  const char* name;
  int field_count;
  std::vector<double> fields;
  const char* line;  // without its CR LF
};

// The Date is the text of field + 19000000.25 rounded to a whole number: 1010315.5 gives
// 20010315.75, so 20010316 and 03/16/2001. 81000000 gives the nine digits 100000000, whose first
// eight read as year 1000, month 00, day 00. The Time is the field divided by 100, rounded and
// filled to four places: 93059 gives 930.59, so 0931, and 235959 gives 2360, as nothing carries
// into the hour. Exact ties go to the even digit: 98.40625 becomes 98.4062 and -2.5 becomes -2.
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

INSTANTIATE_TEST_SUITE_P(Csv, CsvRow, testing::ValuesIn(row_cases), test_support::by_name);

TEST(CsvRowTest, ReadsOnlyItsFieldsAndLeavesTheRecordAsItWas) {
  // Field 6 lies past a 6-field record's end: the row must not touch it.
  std::vector<std::uint8_t> rec = record_of({1010315, 93000, 1, 2, 3, 4, 99}, 28);
  const std::vector<std::uint8_t> before = rec;
  csv_state_t state;
  // A writer that read one field too many would add 99 to the end of this line. The last number
  // keeps its four decimals because it is the Volume of a 6-field intraday record.
  EXPECT_EQ(rows_text(state, {rec}, 6), "03/15/2001,0930,1.0000,2.0000,3.0000,4.0000\r\n");
  EXPECT_EQ(rec, before);
}

TEST(CsvRowTest, ShortDateTextKeepsCharactersOfEarlierRows) {
  // -19000000 gives the date number 0.25, text "0": positions 2 to 7 stay from the row before,
  // and the zero byte after the "0" ends the column.
  const std::vector<double> rest = {0, 0, 0, 0, 0, 0};
  auto with_date = [&](double d) {
    std::vector<double> f = {d};
    f.insert(f.end(), rest.begin(), rest.end());
    return record_of(f);
  };
  // Both rows must share this state. The first leaves 20010315 in the buffer; the second
  // overwrites its first two positions with "0" and a zero byte. Month and day are still 03 and
  // 15, and the year, put last, stops after its "0".
  csv_state_t state;
  EXPECT_EQ(rows_text(state, {with_date(1010315), with_date(-19000000)}, 7),
            "03/15/2001,0000,0.0000,0.0000,0.0000,0.0000,0\r\n"
            "03/15/0,0000,0.0000,0.0000,0.0000,0.0000,0\r\n");
  csv_state_t fresh;  // nothing left by earlier rows: the column is empty
  // The buffer holds a "0" in its first position here as well, but the month's positions, which
  // open the column, are zero bytes, so the column ends before it begins.
  EXPECT_EQ(rows_text(fresh, {with_date(-19000000)}, 7), ",0000,0.0000,0.0000,0.0000,0.0000,0\r\n");
}

TEST(CsvRowTest, HugeDateIsCutToTheBufferNotPastIt) {
  csv_state_t state;
  const std::string line = rows_text(state, {record_of({1e32, 0, 0, 0, 0, 0, 0})}, 7);
  char full[64];
  // Builds the expected digits from the single nearest 1e32, since the record holds no more
  // precision than that. At this size neighbouring doubles lie about 1.8e16 apart, so the added
  // 19000000.25 changes nothing.
  std::snprintf(full, sizeof full, "%.0f", static_cast<double>(1e32f) + 19000000.25);
  ASSERT_GT(std::strlen(full), 31u);
  const std::string d(full, 8);
  EXPECT_EQ(line.substr(0, 11), d.substr(4, 2) + "/" + d.substr(6, 2) + "/" + d.substr(0, 4) + ",");
  // The buffer has 32 positions: 31 digits stay and the last is the terminating zero. The Date
  // column still comes from the first eight.
  EXPECT_EQ(std::string(state.date_number), std::string(full, 31));
}

// The other layouts: daily rows and the iso form, with the date edge cases of a calendar.
struct layout_row_case {
  const char* name;
  csv_format_t format;
  bool intraday;
  int field_count;
  std::vector<double> fields;
  const char* line;  // without its line end
  int invalid;       // rows counted with an empty cell
};

// An iso date field is (year - 1900) * 10000 + month * 100 + day: 101 is 1900-01-01 and 1991231 is
// 2099-12-31. February 29 passes in 2000 and 2004 but not in 2001. A date with a fraction, which
// dos would round, leaves the cell empty, and so does 96000, whose minute is 60. Seconds come
// through whole, so 235959 is 23:59:59 here and not 2360. A row with both cells empty counts once.
const layout_row_case layout_row_cases[] = {
    {"DailyFive",
     csv_format_t::dos,
     false,
     5,
     {1010315, 10.25, 10.0, 10.125, 1500},
     "03/15/2001,10.2500,10.0000,10.1250,1500",
     0},
    {"DailySix",
     csv_format_t::dos,
     false,
     6,
     {1010315, 10.25, 10.5, 10.0, 10.125, 1500},
     "03/15/2001,10.2500,10.5000,10.0000,10.1250,1500",
     0},
    {"DailySevenAndMore",
     csv_format_t::dos,
     false,
     9,
     {1010315, 10.25, 10.5, 10.0, 10.125, 1500, 25, 7, 7},
     "03/15/2001,10.2500,10.5000,10.0000,10.1250,1500,25",
     0},
    {"IsoIntraday",
     csv_format_t::iso,
     true,
     8,
     {1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500, 25},
     "2001-03-15,09:30:00,10.2500,10.5000,10.0000,10.1250,1500,25",
     0},
    {"IsoSixFieldsKeepsTheVolumeDecimals",
     csv_format_t::iso,
     true,
     6,
     {1010315, 93000, 10.25, 10.0, 10.125, 1500},
     "2001-03-15,09:30:00,10.2500,10.0000,10.1250,1500.0000",
     0},
    {"IsoSecondsFromTheField",
     csv_format_t::iso,
     true,
     7,
     {1010315, 235959, 1, 2, 3, 4, 5},
     "2001-03-15,23:59:59,1.0000,2.0000,3.0000,4.0000,5",
     0},
    {"IsoDaily",
     csv_format_t::iso,
     false,
     7,
     {991231, 1, 2, 3, 4, 5, 6},
     "1999-12-31,1.0000,2.0000,3.0000,4.0000,5,6",
     0},
    {"IsoLeapDay2000",
     csv_format_t::iso,
     false,
     5,
     {1000229, 1, 2, 3, 4},
     "2000-02-29,1.0000,2.0000,3.0000,4",
     0},
    {"IsoLeapDay2004",
     csv_format_t::iso,
     false,
     5,
     {1040229, 1, 2, 3, 4},
     "2004-02-29,1.0000,2.0000,3.0000,4",
     0},
    {"IsoNoLeapDay2001",
     csv_format_t::iso,
     false,
     5,
     {1010229, 1, 2, 3, 4},
     ",1.0000,2.0000,3.0000,4",
     1},
    {"IsoMonthEnds",
     csv_format_t::iso,
     false,
     5,
     {1010430, 1, 2, 3, 4},
     "2001-04-30,1.0000,2.0000,3.0000,4",
     0},
    {"IsoApril31",
     csv_format_t::iso,
     false,
     5,
     {1010431, 1, 2, 3, 4},
     ",1.0000,2.0000,3.0000,4",
     1},
    {"Iso2099",
     csv_format_t::iso,
     false,
     5,
     {1991231, 1, 2, 3, 4},
     "2099-12-31,1.0000,2.0000,3.0000,4",
     0},
    {"Iso1900",
     csv_format_t::iso,
     false,
     5,
     {101, 1, 2, 3, 4},
     "1900-01-01,1.0000,2.0000,3.0000,4",
     0},
    {"IsoDateZero", csv_format_t::iso, false, 5, {0, 1, 2, 3, 4}, ",1.0000,2.0000,3.0000,4", 1},
    {"IsoFractionalDate",
     csv_format_t::iso,
     false,
     5,
     {1010315.5, 1, 2, 3, 4},
     ",1.0000,2.0000,3.0000,4",
     1},
    {"IsoInvalidTime",
     csv_format_t::iso,
     true,
     6,
     {1010315, 96000, 1, 2, 3, 4},
     "2001-03-15,,1.0000,2.0000,3.0000,4.0000",
     1},
    {"IsoBothInvalidCountOnce",
     csv_format_t::iso,
     true,
     6,
     {-5, 240000, 1, 2, 3, 4},
     ",,1.0000,2.0000,3.0000,4.0000",
     1},
};

class CsvLayoutRow : public testing::TestWithParam<layout_row_case> {};

TEST_P(CsvLayoutRow, WritesTheLineAndCountsEmptyCells) {
  const auto& c = GetParam();
  // The writer adds to invalid_rows and leaves resetting it to the caller, so a state kept from an
  // earlier case would spoil the count.
  csv_state_t state;
  const csv_layout_t l = layout_of(c.field_count, c.format, c.intraday);
  const std::string end = c.format == csv_format_t::iso ? "\n" : "\r\n";
  EXPECT_EQ(rows_text(state, {record_of(c.fields)}, l), std::string(c.line) + end);
  EXPECT_EQ(state.invalid_rows, c.invalid);
}

INSTANTIATE_TEST_SUITE_P(Csv, CsvLayoutRow, testing::ValuesIn(layout_row_cases),
                         test_support::by_name);

TEST(CsvRowTest, AShortDateReadWithoutTheRunBeforeItIsMarked) {
  // A writer started apart from the run does not know the buffer: a short date number read
  // before any long one depends on the rows it has not seen.
  auto with_date = [](double d) { return record_of({d, 0, 0, 0, 0, 0, 0}); };
  // Here the long date comes first and fills the first eight positions, which makes the buffer
  // known again, so the short date after it depends on nothing unseen.
  csv_state_t apart;
  apart.date_known = false;
  rows_text(apart, {with_date(1010315), with_date(-19000000)}, 7);
  EXPECT_FALSE(apart.depends_on_earlier);
  // The same two rows the other way round. The long date that follows makes the buffer known but
  // does not clear the mark, which holds for the rest of the run.
  csv_state_t blind;
  blind.date_known = false;
  rows_text(blind, {with_date(-19000000), with_date(1010315)}, 7);
  EXPECT_TRUE(blind.depends_on_earlier);
}

TEST(CsvRowTest, MatchesPrintfOnRandomFieldPatternsInEveryLayout) {
  // The reference rows come from the host's printf, so they are a fair measure only where it
  // rounds exact ties as the writer does.
  if (!test_support::printf_is_exact())
    GTEST_SKIP() << "this host's printf does not round exact ties to even";
  std::mt19937 rng(1981);
  for (const auto format : {csv_format_t::dos, csv_format_t::iso}) {
    for (const bool intraday : {true, false}) {
      // Two states, so that neither writer sees the other's date buffer. Both last for all 5000
      // rows, so what short dates leave behind is compared too.
      csv_state_t state;
      csv_state_t reference_state;
      memory_host_t host;
      char block[4096];
      text_stream_t out(host, block, sizeof block);
      char reference_block[4096];
      text_stream_t reference(host, reference_block, sizeof reference_block);
      ASSERT_TRUE(out.open("r.csv"));
      ASSERT_TRUE(reference.open("reference.csv"));
      for (int i = 0; i < 5000; ++i) {
        std::uint8_t rec[32];
        for (int f = 0; f < 8; ++f) {
          const std::uint32_t bits = rng();
          std::memcpy(rec + 4 * f, &bits, 4);
          // The fourth byte of an MBF single is its exponent. It steps through 3 to 255 with the
          // row and field, so tiny and huge values turn up evenly, while sign and mantissa stay
          // random.
          rec[4 * f + 3] = static_cast<std::uint8_t>(3 + (i + f) % 253);  // every exponent byte
        }
        if (i % 4 == 0) {  // real dates and times now and then, so that iso writes some
          const auto date = test_support::encode_mbf(1000101 + i % 1231);
          // In a daily layout the second field is a price, so there this is merely a number such
          // as 93000.0000.
          const auto time = test_support::encode_mbf(93000 + i % 3000);
          std::memcpy(rec, date.data(), 4);
          std::memcpy(rec + 4, time.data(), 4);
        }
        // Intraday counts run from 6 to 9, daily ones from 5 to 8. At most 8 fields are read, so a
        // count of 9 stays inside the 32-byte record. Rows of different layouts can share a file
        // here because no header is written, and both streams keep the same line end.
        const int field_count = (intraday ? 6 : 5) + i % 4;
        const csv_layout_t l = layout_of(field_count, format, intraday);
        write_csv_row(out, state, rec, l);
        test_support::write_csv_row_reference(reference, reference_state, rec, l);
      }
      out.close();
      reference.close();
      ASSERT_EQ(host.contents("r.csv"), host.contents("reference.csv"));
      EXPECT_EQ(state.invalid_rows, reference_state.invalid_rows);
    }
  }
}

}  // namespace

namespace {

// The count of rows with a date or time that names none, as the dos run warns of them: the
// same as asking date_parts and time_parts of every row, for dates and times that repeat (as a
// day's do), that collide in the remembered verdicts, and that are random bytes.
TEST(CsvWriterTest, InvalidRowsAreCountedAsEachRowAsked) {
  std::mt19937 rng(31);
  std::vector<std::uint8_t> records;
  for (int k = 0; k < 20000; ++k) {
    std::uint8_t rec[32];
    for (auto& b : rec) b = static_cast<std::uint8_t>(rng());
    // One row in five keeps its random bytes; the others get a date and a time that repeat as in
    // real files.
    if (k % 5 != 0) {
      // k / 390 runs from 0 to 51, so the dates go from 1000101 to 1000152: 31 real days of
      // January, then 21 numbers that name no day.
      const double date = 1000101 + (k / 390) % 1300;  // invalid days and months among them
      // The minutes are not carried into hours: k % 390 = 30 gives 96000, which is no time of day.
      // The extra 61 on every seventh row makes the seconds invalid as well.
      const double time = 93000 + 100 * (k % 390) + (k % 7 == 0 ? 61 : 0);
      const auto d = test_support::encode_mbf(date);
      const auto t = test_support::encode_mbf(time);
      std::memcpy(rec, d.data(), 4);
      std::memcpy(rec + 4, t.data(), 4);
    }
    records.insert(records.end(), rec, rec + sizeof rec);
  }
  for (const bool intraday : {true, false}) {
    const csv_layout_t l = layout_of(intraday ? 8 : 7, csv_format_t::dos, intraday);
    std::int32_t expected = 0;
    for (std::size_t k = 0; k < 20000; ++k) {
      const std::uint8_t* r = records.data() + 32 * k;
      int a = 0, b = 0, c = 0;
      const bool date_ok = data_directory::date_parts(data_directory::mbf_to_ieee(r), a, b, c);
      // Daily records have no time field; their bytes 4 to 7 are a price, so the time counts as
      // good without being looked at.
      const bool time_ok =
          !intraday || data_directory::time_parts(data_directory::mbf_to_ieee(r + 4), a, b, c);
      if (!date_ok || !time_ok) ++expected;
    }
    // Just 4000 of the rows are random bytes, so a larger count proves that the repeating dates
    // and times supply invalid rows too, and the comparisons below are not won by random rows
    // alone.
    EXPECT_GT(expected, 4000);
    EXPECT_EQ(csv::invalid_rows(records.data(), 32, 20000, l), expected) << intraday;
    // In runs of any length, as the windows hand them over, with one table for all of them.
    csv::verdicts_t memo{};
    std::int32_t in_runs = 0;
    // The run lengths go 1, 4, 13, 40, 121, 364, 93 and so on, between 1 and 1000; the added 1
    // keeps a run from being empty, which would never end the loop. The last run is cut to the
    // rows that are left. The table lives through all runs of one layout, so remembered verdicts
    // are used across their borders.
    for (std::size_t at = 0, n = 1; at < 20000; at += n, n = n * 3 % 1000 + 1)
      in_runs += csv::invalid_rows(records.data() + 32 * at, 32,
                                   std::min<std::size_t>(n, 20000 - at), l, &memo);
    EXPECT_EQ(in_runs, expected) << intraday;
  }
}

}  // namespace
