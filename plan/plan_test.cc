/*
 * Runs the planner on made-up facts, and the pattern and date helpers it is used with on tables of
 * cases. For the planner, each facts_case holds the facts, the options and the expected plan
 * together; facts_of turns the first part into security_facts_t, and the parameterized test sets
 * the options, calls plan_security and compares the result field by field. No price file or CSV is
 * touched, since the facts stand for both. The matcher is also compared with the system's fnmatch
 * on random ASCII input where that exists.
 */
#include "plan/plan.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fnmatch.h>
#endif

#include <cstring>
#include <random>
#include <string>

#include "test_support/data_dir.h"

namespace {

using plan::need_t;
using plan::plan_options_t;
using plan::plan_t;
using plan::security_facts_t;
using plan::fact_t;
using platform::output_target_t;

// An index entry's facts; the price file's when opened is set (header_bytes, last_record and
// records as its header and size give them), the CSV name's when target is set.
struct facts_case {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // and underscores only.
  std::string label;
  char period = 'I';
  int fields = 7;
  // Fits the default field count exactly: 7 fields of 4 bytes each.
  int record_length = 28;
  std::string name = "IBM";
  int prices = -1;        // -1 not looked at, 0 cannot be opened, 1 opened
  int header_bytes = -1;  // -1: the whole header
  // Counts the header as a record, so 4 agrees with the 3 whole records below and the default case
  // gives no warning.
  int last_record = 4;
  int records = 3;
  int target = -1;  // -1 not looked at, else an output_target_t
  bool not_older = false;
  // The options.
  bool all_periods = false;
  bool no_clobber = false;
  bool update = false;
  bool no_output = false;  // nothing stands at a CSV name that matters
  // A null pointer means a run without patterns, which selects every security.
  const char* pattern = nullptr;
  // The plan.
  need_t needs = need_t::nothing;
  fact_t skip = fact_t::none;
  // Expected rows. It stays 0 where the plan stops before the price file is known to be open, as
  // in the stage that still needs prices.
  int plan_records = 0;
  bool short_header = false;
  bool whole_only = false;
  bool all_periods_export = false;
  // Compared in every case, skipped ones too, because the name is made before the first check.
  const char* file = "IBM.csv";
};

// Builds the facts in the stages the planner sees them: a negative prices or target leaves that
// part unknown, which makes plan_security ask for it. The name must not be longer than the entry's
// name field, as it is copied without a check.
security_facts_t facts_of(const facts_case& c) {
  security_facts_t f;
  f.entry.index = 0;
  f.entry.file_number = 2;
  f.entry.period = c.period;
  f.entry.field_count = static_cast<std::uint8_t>(c.fields);
  f.entry.record_length = static_cast<std::uint8_t>(c.record_length);
  // The name field has a fixed width and is filled up with spaces, so "IBM" is followed by blanks
  // rather than a NUL.
  std::memset(f.entry.name, ' ', sizeof f.entry.name);
  std::memcpy(f.entry.name, c.name.data(), c.name.size());
  if (c.prices >= 0) {
    f.prices.known = true;
    f.prices.opened = c.prices == 1;
    if (f.prices.opened) {
      // The header takes up one record's length, so a whole header of 28-byte records is 28 bytes;
      // 27 makes the file shorter than its header.
      f.prices.header_bytes =
          static_cast<std::uint16_t>(c.header_bytes < 0 ? c.record_length : c.header_bytes);
      f.prices.last_record = static_cast<std::uint16_t>(c.last_record);
      f.prices.records = c.records;
    }
  }
  if (c.target >= 0) {
    f.output.known = true;
    // The cast is valid only for numbers taken from the enumeration, which is what the constants
    // below supply.
    f.output.target = static_cast<output_target_t>(c.target);
    f.output.not_older = c.not_older;
  }
  return f;
}

// Plain ints, so that a case can hold either one of these or the -1 for a name not looked at.
constexpr int free_name = static_cast<int>(output_target_t::free);
constexpr int replaceable = static_cast<int>(output_target_t::replaceable);
constexpr int directory = static_cast<int>(output_target_t::directory);
constexpr int not_writable = static_cast<int>(output_target_t::not_writable);

// A case names only what differs from the defaults, in the order the members are declared, as
// designated initializers require. In LastRecordBeforeTheEnd, last_record 2 means the header and
// one row, so 1 of the 10 records is planned and nothing is warned of. LastRecordBeyondTheFile
// names 900 but the file has 3, so 3 are planned with whole_only set. Among the daily cases
// without all periods, all_periods_export is set for 28-byte records of seven fields, but not for
// 23-byte records or four fields, which all periods would not export either.
const facts_case plan_cases[] = {
    // The stages: the entry alone, then the price file, then the CSV name.
    {.label = "EntryAloneNeedsThePriceFile", .needs = need_t::prices},
    {.label = "OpenedNeedsTheCsvName", .prices = 1, .needs = need_t::output, .plan_records = 3},
    {.label = "FreeNameExports", .prices = 1, .target = free_name, .plan_records = 3},
    {.label = "MissingPriceFile", .prices = 0, .skip = fact_t::cannot_open_prices},
    // A missing price file is told whatever the period, as the old program opened it first.
    {.label = "MissingDailyPriceFile",
     .period = 'D',
     .prices = 0,
     .skip = fact_t::cannot_open_prices},
    // Periods and field counts.
    {.label = "DailyWithoutAllPeriods",
     .period = 'D',
     .prices = 1,
     .skip = fact_t::not_intraday,
     .plan_records = 3,
     .all_periods_export = true},
    {.label = "DailyOfFourFieldsWithoutAllPeriods",
     .period = 'D',
     .fields = 4,
     .record_length = 16,
     .prices = 1,
     .skip = fact_t::not_intraday,
     .plan_records = 3},
    {.label = "DailyOfShortRecordsWithoutAllPeriods",
     .period = 'D',
     .record_length = 23,
     .prices = 1,
     .skip = fact_t::not_intraday,
     .plan_records = 3},
    {.label = "DailyWithAllPeriods",
     .period = 'D',
     .prices = 1,
     .target = free_name,
     .all_periods = true,
     .plan_records = 3,
     .file = "IBM.D.csv"},
    {.label = "DailyOfFiveFields",
     .period = 'W',
     .fields = 5,
     .record_length = 20,
     .prices = 1,
     .target = free_name,
     .all_periods = true,
     .plan_records = 3,
     .file = "IBM.W.csv"},
    {.label = "DailyOfFourFields",
     .period = 'D',
     .fields = 4,
     .record_length = 16,
     .prices = 1,
     .all_periods = true,
     .skip = fact_t::too_few_fields_period,
     .plan_records = 3,
     .file = "IBM.D.csv"},
    {.label = "IntradayOfFiveFields",
     .fields = 5,
     .record_length = 20,
     .prices = 1,
     .skip = fact_t::too_few_fields,
     .plan_records = 3},
    {.label = "IntradayOfSixFields",
     .fields = 6,
     .record_length = 24,
     .prices = 1,
     .target = free_name,
     .plan_records = 3},
    {.label = "PeriodZeroUnderAllPeriods",
     .period = 0,
     .prices = 1,
     .target = free_name,
     .all_periods = true,
     .plan_records = 3,
     .file = "IBM._.csv"},
    // Record lengths: 4 bytes for each field read (8 for 8 fields or more, intraday).
    {.label = "RecordOfEightFieldsWhole",
     .fields = 8,
     .record_length = 32,
     .prices = 1,
     .target = free_name,
     .plan_records = 3},
    {.label = "RecordOfEightFieldsShort",
     .fields = 8,
     .record_length = 31,
     .prices = 1,
     .skip = fact_t::bad_record_length,
     .plan_records = 3},
    {.label = "TwelveFieldsReadAsEight",
     .fields = 12,
     .record_length = 32,
     .prices = 1,
     .target = free_name,
     .plan_records = 3},
    {.label = "RecordLengthZero",
     .record_length = 0,
     .prices = 1,
     .header_bytes = 0,
     .records = 0,
     .skip = fact_t::bad_record_length},
    // The header and the records the file holds whole.
    {.label = "ShorterThanItsHeader",
     .prices = 1,
     .header_bytes = 27,
     .target = free_name,
     .short_header = true},
    {.label = "LastRecordZero",
     .prices = 1,
     .last_record = 0,
     .target = free_name,
     .whole_only = true},
    {.label = "LastRecordBeyondTheFile",
     .prices = 1,
     .last_record = 900,
     .target = free_name,
     .plan_records = 3,
     .whole_only = true},
    {.label = "LastRecordBeforeTheEnd",
     .prices = 1,
     .last_record = 2,
     .records = 10,
     .target = free_name,
     .plan_records = 1},
    {.label = "TooFewFieldsStillCountsRecords",
     .fields = 3,
     .prices = 1,
     .last_record = 900,
     .skip = fact_t::too_few_fields,
     .plan_records = 3},
    // What stands at the CSV name, and the options about it.
    {.label = "ReplaceableIsReplaced", .prices = 1, .target = replaceable, .plan_records = 3},
    {.label = "DirectoryIsNotWritten",
     .prices = 1,
     .target = directory,
     .skip = fact_t::cannot_write,
     .plan_records = 3},
    {.label = "NotWritable",
     .prices = 1,
     .target = not_writable,
     .skip = fact_t::cannot_write,
     .plan_records = 3},
    {.label = "NoClobberKeepsAFile",
     .prices = 1,
     .target = replaceable,
     .no_clobber = true,
     .skip = fact_t::not_replaced,
     .plan_records = 3},
    {.label = "NoClobberKeepsADirectory",
     .prices = 1,
     .target = directory,
     .no_clobber = true,
     .skip = fact_t::not_replaced,
     .plan_records = 3},
    {.label = "NoClobberOnAFreeName",
     .prices = 1,
     .target = free_name,
     .no_clobber = true,
     .plan_records = 3},
    {.label = "UpdateKeepsANewerCsv",
     .prices = 1,
     .target = replaceable,
     .not_older = true,
     .update = true,
     .skip = fact_t::up_to_date,
     .plan_records = 3},
    {.label = "UpdateReplacesAnOlderCsv",
     .prices = 1,
     .target = replaceable,
     .update = true,
     .plan_records = 3},
    {.label = "UpdateBeforeNoClobber",
     .prices = 1,
     .target = replaceable,
     .not_older = true,
     .no_clobber = true,
     .update = true,
     .skip = fact_t::up_to_date,
     .plan_records = 3},
    {.label = "UpdateOnAnOlderCsvWithNoClobber",
     .prices = 1,
     .target = replaceable,
     .no_clobber = true,
     .update = true,
     .skip = fact_t::not_replaced,
     .plan_records = 3},
    {.label = "UpdateNeverPassesADirectory",
     .prices = 1,
     .target = directory,
     .not_older = true,
     .update = true,
     .skip = fact_t::cannot_write,
     .plan_records = 3},
    {.label = "StandardOutputNeedsNoName", .prices = 1, .no_output = true, .plan_records = 3},
    // Picking securities: before any file is looked at.
    {.label = "PatternOnTheName", .pattern = "i?m", .needs = need_t::prices},
    {.label = "PatternOnThePriceFile", .pattern = "F2.DAT", .needs = need_t::prices},
    {.label = "PatternThatMatchesNothing", .pattern = "X*", .skip = fact_t::not_selected},
    {.label = "PatternWithoutThePeriodPart",
     .period = 'D',
     .all_periods = true,
     .pattern = "IBM",
     .needs = need_t::prices,
     .file = "IBM.D.csv"},
    {.label = "PatternOnAStandIn",
     .name = "..",
     .pattern = "f2",
     .needs = need_t::prices,
     .file = "f2.csv"},
};

class PlanTest : public testing::TestWithParam<facts_case> {};

TEST_P(PlanTest, FromTheFactsAndTheOptions) {
  const facts_case& c = GetParam();
  plan_options_t o;
  // Declared outside the if because the options keep only a pointer to it, which plan_security
  // follows later.
  const char* patterns[] = {c.pattern};
  if (c.pattern) {
    o.patterns = patterns;
    o.pattern_count = 1;
  }
  o.all_periods = c.all_periods;
  o.no_clobber = c.no_clobber;
  o.update = c.update;
  o.look_at_output = !c.no_output;
  // With these rules the name ".." is replaced by the price file's stem, f2, and period 0 appears
  // as "_" in the name; the cases expect both.
  o.names = {.control_bytes = true, .unicode = true, .stand_in = true};
  const plan_t p = plan::plan_security(facts_of(c), o);
  EXPECT_EQ(p.needs, c.needs);
  EXPECT_EQ(p.skip, c.skip);
  EXPECT_EQ(p.records, c.plan_records);
  EXPECT_EQ(p.short_header, c.short_header);
  EXPECT_EQ(p.whole_only, c.whole_only);
  EXPECT_EQ(p.all_periods_export, c.all_periods_export);
  EXPECT_STREQ(p.name.file, c.file);
  // A plan that still needs facts must not count as exported, even though its skip is none.
  EXPECT_EQ(p.exported(), c.needs == need_t::nothing && c.skip == fact_t::none);
}

// The function gives each case its label as a name, so a failure names the case instead of its
// position.
INSTANTIATE_TEST_SUITE_P(Plan, PlanTest, testing::ValuesIn(plan_cases),
                         [](const auto& info) { return info.param.label; });

// The layout's numbers are positions of fields in a record, from 0, and -1 marks a field the
// record does not have.
TEST(PlanTest, LayoutFollowsThePeriodAndFieldCount) {
  // With no target given the plan stops at need_t::output, but the layout is already filled in,
  // since it is worked out before any check.
  security_facts_t f = facts_of({.fields = 8, .record_length = 32, .prices = 1});
  plan_t p = plan::plan_security(f, {});
  ASSERT_TRUE(p.has_layout);
  EXPECT_TRUE(p.intraday);
  EXPECT_EQ(p.layout.time, 1);
  // The last of eight fields, hence 7.
  EXPECT_EQ(p.layout.oi, 7);
  f = facts_of({.period = 'D', .fields = 5, .record_length = 20, .prices = 1});
  // The same fields must be found whether or not a later stage is reached; all_periods is set so
  // the plan does not end as not_intraday.
  p = plan::plan_security(f, {.all_periods = true});
  ASSERT_TRUE(p.has_layout);
  EXPECT_EQ(p.layout.time, -1);
  // Five daily fields leave no room for an opening price, so volume moves up to the fifth place,
  // position 4.
  EXPECT_EQ(p.layout.open, -1);
  EXPECT_EQ(p.layout.volume, 4);
}

TEST(PlanTest, DateRange) {
  // Only the date is encoded: record_in_range gets a record cut down to its first field, so it
  // must decide from that alone.
  const auto record = [](double date) {
    const auto r = test_support::encode_mbf(date);
    return std::string(r.begin(), r.end());
  };
  const plan::date_range_t march{20010301, 20010331};
  struct date_case {
    double date;
    bool in_march;
    bool open_from;  // in [.. 2001-03-31]
  };
  // Stored dates count years from 1900: 1010301 plus 19000000 is 20010301, the first day of the
  // range, and 1010331 is the last, so both ends belong to it. A fraction (1010315.5), a day that
  // does not exist (1010230), zero and a negative number are no dates, and fall outside even the
  // range without a start.
  const date_case cases[] = {
      {1010301, true, true},   {1010331, true, true},     {1010228, false, true},
      {1010401, false, false}, {1010315.5, false, false}, {1010230, false, false},
      {-1, false, false},      {0, false, false},
  };
  for (const auto& c : cases) {
    // Must outlive the checks below, as bytes points into it.
    const std::string r = record(c.date);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(r.data());
    EXPECT_EQ(plan::record_in_range(bytes, march), c.in_march) << c.date;
    // A 0 leaves that end open. With both ends open, even a record without a real date is kept, so
    // the last check expects true for every case.
    EXPECT_EQ(plan::record_in_range(bytes, {0, 20010331}), c.open_from) << c.date;
    EXPECT_TRUE(plan::record_in_range(bytes, {})) << c.date;  // an open range holds all
  }
}

TEST(PatternTest, Cases) {
  struct pattern_case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // In "a*b*c" against "aXbYc" the first star takes X and the second Y. Against "aXbY" the second
  // star ends up taking Y, the text runs out, and the c left in the pattern makes it fail. A ']'
  // right after '[' is a member of the set, so "[]]" matches "]", while a lone '[' is never closed
  // and matches itself. In "[!a-c]x" the B is folded to b before the range is tested, so the
  // negated set refuses it.
  const pattern_case cases[] = {
      {"IBM", "ibm", true},
      {"s*", "SBER", true},
      {"*", "", true},
      {"?", "", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"[a-c]x", "Bx", true},
      {"[!a-c]x", "Bx", false},
      {"[]]", "]", true},
      {"[", "[", true},
      {"\\*", "*", true},
      {"\\*", "a", false},
      // UTF-8: one character for '?', a whole one in brackets, Cyrillic case is not folded.
      {"\xD0\xA1?\xD0\x95\xD0\xA0", "\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0", true},
      {"\xD0\xA1??\xD0\x95\xD0\xA0", "\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0", false},
      {"[\xD0\x90-\xD0\xAF]*", "\xD0\xA1\xD0\x91", true},
      {"\xD1\x81*", "\xD0\xA1\xD0\x91", false},
      // A byte that is no UTF-8 is one character of its own.
      {"?\x91", "\x91\x91", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plan::pattern_matches(c.pattern, c.text), c.matches)
        << c.pattern << " " << c.text;
}

#ifndef _WIN32
// On ASCII the matcher is fnmatch with FNM_CASEFOLD, in the C locale the tests run in.
TEST(PatternTest, AsFnmatchOnAscii) {
  // The fixed seed gives the same sequence in each run, so a mismatch can be reproduced.
  std::mt19937 random(20261225);
  // Mostly characters with a meaning in patterns, so that short strings often form brackets,
  // ranges and quotes. There is no ':' or '=' here, so a class such as "[:" cannot be drawn; "[."
  // can, and is passed over below.
  const char pattern_bytes[] = "aAbB.*?[]!-\\";
  const char text_bytes[] = "aAbB.-]*!";
  // n leaves out the literal's closing NUL, which would otherwise cut a drawn string short when it
  // is passed as a C string.
  const auto pick = [&](const char* from, std::size_t n, std::size_t length) {
    std::string s;
    for (std::size_t i = 0; i < length; ++i) s += from[random() % n];
    return s;
  };
  for (int i = 0; i < 200000; ++i) {
    // Lengths run from 0 to 6, so the empty pattern is tried as well.
    std::string pattern = pick(pattern_bytes, sizeof pattern_bytes - 1, random() % 7);
    // A '\' that quotes nothing is an error for fnmatch, a character here.
    std::size_t quotes = 0;
    while (quotes < pattern.size() && pattern[pattern.size() - 1 - quotes] == '\\') ++quotes;
    // Quotes pair up from the left, so an odd run at the end leaves its last one with nothing to
    // quote: of three, the first quotes the second and the third is dropped. An even run is whole
    // and stays.
    if (quotes % 2 == 1) pattern.pop_back();
    // Collating symbols and classes ("[.", "[=", "[:" in a bracket) are fnmatch's alone.
    if (pattern.find("[.") != std::string::npos || pattern.find("[=") != std::string::npos)
      continue;
    const std::string text = pick(text_bytes, sizeof text_bytes - 1, random() % 6);
    // fnmatch returns 0 for a match.
    const bool expected = ::fnmatch(pattern.c_str(), text.c_str(), FNM_CASEFOLD) == 0;
    // ASSERT ends the test at the first mismatch, which keeps one faulty rule from printing
    // thousands of lines.
    ASSERT_EQ(plan::pattern_matches(pattern.c_str(), text.c_str()), expected)
        << "'" << pattern << "' '" << text << "'";
  }
}
#endif

}  // namespace

namespace {

// --from and --to read dates by the calendar the price files' dates are checked by.
TEST(DateRangeTest, IsoDatesOfTheCalendar) {
  struct date_case {
    const char* text;
    std::int32_t date;  // 0: refused
  };
  // Years divisible by 100 are leap years only when 400 divides them too, so 29 February is taken
  // in 2000 and refused in 1900 and 2100. The result is year * 10000 + month * 100 + day, which
  // makes 0001-01-01 the number 10101. Year 0 is refused, and so is any text that is not exactly
  // four, two and two digits joined by '-'.
  constexpr date_case cases[] = {
      {"2001-03-15", 20010315}, {"2000-02-29", 20000229}, {"2024-02-29", 20240229},
      {"1900-02-29", 0},        {"2100-02-29", 0},        {"2001-02-29", 0},
      {"0001-01-01", 10101},    {"0000-01-01", 0},        {"9999-12-31", 99991231},
      {"2001-04-31", 0},        {"2001-13-01", 0},        {"2001-3-15", 0},
      {"2001-03-15x", 0},       {"20010315", 0},          {"2001/03/15", 0},
  };
  for (const auto& c : cases) {
    // A value no date can have, so that the second check shows whether a refused text left date
    // untouched.
    std::int32_t date = -1;
    EXPECT_EQ(plan::parse_iso_date(c.text, date), c.date != 0) << c.text;
    EXPECT_EQ(date, c.date != 0 ? c.date : -1) << c.text;
  }
}

}  // namespace
