/*
 * Checks the price directory reader against data directories built on a memory host. A table
 * drives the first test: each row builds a directory, sound, damaged or impossible to open, and
 * lists what the reader must report of it. The other two tests go on to the records, with the
 * calls in the order the reader needs: open the directory, get a security, open a cursor on it,
 * then read. Builder and reader are given the same host, which is how the reader comes to see the
 * built files.
 */
#include "reader/reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "platform/memory_host.h"
#include "test_support/by_name.h"
#include "test_support/data_dir.h"

namespace {

using platform::memory_host_t;
using reader::open_status_t;
using test_support::data_dir_t;

// Compares floats by bit pattern, so a decoded value must match exactly; even 0 and -0, equal
// under ==, count as different.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The securities of one directory as the reader gives them: index, price file, name, period,
// fields, record length, records, and the damage flags as a string of letters (m missing, f too
// few fields, l record too short, h short header, w whole records only).
struct expected_security_t {
  std::string price_file, name;
  char period;
  int fields, record_length, records;
  std::string damage;
};

struct directory_case {
  const char* name;
  void (*build)(data_dir_t&);
  open_status_t status;
  bool fewer_entries;
  // Empty where the open must fail; the test then expects size() to be 0.
  std::vector<expected_security_t> securities;
};

// The letters come in the fixed order m, f, l, h, w, so an expected string with several flags must
// keep that order. Comparing the whole string also catches a flag that should not be set.
std::string damage_of(const reader::damage_t& d) {
  std::string s;
  if (d.price_file_missing) s += 'm';
  if (d.too_few_fields) s += 'f';
  if (d.record_too_short) s += 'l';
  if (d.short_header) s += 'h';
  if (d.whole_records_only) s += 'w';
  return s;
}

// Row k gets 1010315 + k as its date and 10.25 + k + i in field i, so row 0 starts 1010315, 11.25,
// 12.25. The date is set last because the loop fills field 0 too. Adding k ignores the calendar:
// row 17 holds 1010332, a 32 March.
void rows(data_dir_t::security_t& s, int n) {
  s.rows(n, [](int k, std::vector<double>& f) {
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = 10.25 + k + static_cast<double>(i);
    f[0] = 1010315 + k;
  });
}

const directory_case directory_cases[] = {
    {"Sound",
     [](data_dir_t& d) {
       rows(d.security({.file_number = 1, .field_count = 7, .name = "IBM"}), 3);
       rows(d.security({.file_number = 2, .field_count = 5, .period = 'D', .name = "GAZP DAILY"}),
            2);
       // Ten letters, of which the reader keeps 8. A price file without rows is no damage: 0
       // records and no flag.
       d.security({.file_number = 3, .field_count = 8, .name = "ABCDEFGHIJ"});
     },
     open_status_t::opened,
     false,
     {{"f1.dat", "IBM", 'I', 7, 28, 3, ""},
      {"f2.dat", "GAZP", 'D', 5, 20, 2, ""},
      {"f3.dat", "ABCDEFGH", 'I', 8, 32, 0, ""}}},
    {"Damaged",
     [](data_dir_t& d) {
       // The entry claims far more records than the two stored, so the reader must fall back to
       // those two and set w.
       rows(d.security({.file_number = 1, .field_count = 7, .name = "BIG", .last_record = 900}), 2);
       // Seven fields of 4 bytes need 28, one more than this record length.
       rows(d.security({.file_number = 2, .field_count = 7, .name = "SHORT", .record_length = 27}),
            2);
       d.security({.file_number = 3, .name = "GONE", .price_file = false});
       // A daily security needs 5 fields, so 4 give no layout and its one row is not counted.
       rows(d.security({.file_number = 4, .field_count = 4, .period = 'D', .name = "FOUR"}), 1);
       rows(d.security({.file_number = 5, .name = "ZERO", .last_record = 0}), 2);
       rows(d.security({.file_number = 6, .name = "TINY"}), 1);
       // Replaces the file just built with 5 bytes, fewer than its header has.
       d.put("f6.dat", std::string(5, '\0'));
       rows(d.security({.file_number = 7, .name = "PART"}), 2);
       d.put("f7.dat", d.bytes("f7.dat") + "xyz");  // a partial record after two whole ones
       // Seven entries were added, so the header now promises two that master lacks:
       // fewer_entries() must be true while size() stays 7.
       d.set_entry_count(9);
     },
     open_status_t::opened,
     true,
     {{"f1.dat", "BIG", 'I', 7, 28, 2, "w"},
      {"f2.dat", "SHORT", 'I', 7, 27, 0, "l"},
      {"f3.dat", "GONE", 'I', 7, 28, 0, "m"},
      {"f4.dat", "FOUR", 'D', 4, 16, 0, "f"},
      {"f5.dat", "ZERO", 'I', 7, 28, 0, "w"},
      {"f6.dat", "TINY", 'I', 7, 28, 0, "h"},
      {"f7.dat", "PART", 'I', 7, 28, 2, ""}}},
    {"FoundByTheirOtherLetterCase",
     [](data_dir_t& d) {
       rows(d.security({.file_number = 1, .field_count = 6, .name = "IBM"}), 2);
       // Both copies must be made before the removals below, since they read the lower-case files.
       // Emaster keeps its lower-case name, so the directory ends up with mixed letter case.
       d.put("MASTER", d.bytes("master"));
       d.put("F1.DAT", d.bytes("f1.dat"));
       d.remove("master");
       d.remove("f1.dat");
     },
     open_status_t::opened,
     false,
     {{"F1.DAT", "IBM", 'I', 6, 24, 2, ""}}},
    {"NoMaster", [](data_dir_t& d) { d.remove("master"); }, open_status_t::no_master, false, {}},
    {"NoEmaster", [](data_dir_t& d) { d.remove("emaster"); }, open_status_t::no_emaster, false, {}},
    {"MasterShorterThanItsHeader",
     [](data_dir_t& d) { d.put("master", "short"); },
     open_status_t::damaged_master,
     false,
     {}},
};

class ReaderDirectory : public testing::TestWithParam<directory_case> {};

TEST_P(ReaderDirectory, SecuritiesAsTheConverterSeesThem) {
  const auto& c = GetParam();
  memory_host_t host;
  data_dir_t dir(host, "data/");
  c.build(dir);
  // Drops whatever building the directory logged, so the read-only checks at the end judge the
  // reader's calls alone.
  host.clear_log();
  reader::directory_t directory(host);
  ASSERT_EQ(directory.open("data"), c.status);
  EXPECT_EQ(directory.fewer_entries(), c.fewer_entries);
  ASSERT_EQ(directory.size(), static_cast<std::int32_t>(c.securities.size()));
  for (std::size_t i = 0; i < c.securities.size(); ++i) {
    const auto& e = c.securities[i];
    SCOPED_TRACE(e.name);
    reader::security_t s{};
    ASSERT_TRUE(directory.security(static_cast<std::int32_t>(i), s));
    EXPECT_EQ(s.index, static_cast<std::int32_t>(i));
    EXPECT_STREQ(s.price_file, e.price_file.c_str());
    EXPECT_STREQ(s.name, e.name.c_str());
    EXPECT_EQ(s.period, e.period);
    EXPECT_EQ(s.field_count, e.fields);
    EXPECT_EQ(s.record_length, e.record_length);
    EXPECT_EQ(s.records, e.records);
    EXPECT_EQ(damage_of(s.damage), e.damage);
  }
  reader::security_t none{};
  EXPECT_FALSE(directory.security(directory.size(), none));
  EXPECT_FALSE(directory.security(-1, none));
  // Read only: nothing of the directory is ever opened for writing, or written.
  for (const auto& call : host.log()) {
    if (call.op == platform::io_t::open) {
      // The offset logged for an open is taken here as its access mode, where 0 is read only.
      EXPECT_EQ(call.offset, 0) << call.name;
    }
    EXPECT_NE(call.op, platform::io_t::write) << call.name;
    EXPECT_NE(call.op, platform::io_t::create) << call.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Reader, ReaderDirectory, testing::ValuesIn(directory_cases),
                         test_support::by_name);

TEST(ReaderTest, RecordsDecodedByTheLayoutOfTheirPeriod) {
  memory_host_t host;
  data_dir_t dir(host);
  // With 8 fields the order is date, time, open, high, low, close, volume, open interest. The
  // second row holds a date and a time that do not exist, to show that such a record is still
  // handed out, only with its valid flags false.
  dir.security({.file_number = 1, .field_count = 8, .name = "IBM"})
      .row({1010315, 93059, 10.25, 10.5, 10.0, 10.125, 1500, 25})
      .row({1010229, 240000, 1, 2, 3, 4, 5, 6});
  // Five fields leave out time, open and open interest: date, high, low, close, volume. The date
  // is 29 February 2000, which is real because 2000 is a leap year.
  dir.security({.file_number = 2, .field_count = 5, .period = 'W', .name = "WEEK"})
      .row({1000229, 10.5, 10.0, 10.125, 1500});
  reader::directory_t directory(host);
  ASSERT_EQ(directory.open(""), open_status_t::opened);
  reader::security_t s{};
  ASSERT_TRUE(directory.security(0, s));
  reader::cursor_t cursor(host);
  ASSERT_TRUE(cursor.open(directory, s));
  reader::record_t r[4] = {};
  // Asks for more than the file has and must get just the two records; r[2] and r[3] are free for
  // the later reads.
  ASSERT_EQ(cursor.read(r, 4), 2u);
  EXPECT_EQ(bits(r[0].date), bits(1010315.0f));
  EXPECT_TRUE(r[0].date_valid);
  // 1010315 is 101 x 10000 + 3 x 100 + 15, so the year is 1900 + 101 = 2001.
  EXPECT_EQ(r[0].year * 10000 + r[0].month * 100 + r[0].day, 20010315);
  EXPECT_TRUE(r[0].time_valid);
  EXPECT_EQ(r[0].hours * 10000 + r[0].minutes * 100 + r[0].seconds, 93059);
  const float intraday[] = {r[0].open, r[0].high, r[0].low, r[0].close, r[0].volume, r[0].oi};
  const float stored[] = {10.25f, 10.5f, 10.0f, 10.125f, 1500.0f, 25.0f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bits(intraday[i]), bits(stored[i])) << i;
  EXPECT_TRUE(r[0].has_open && r[0].has_oi);
  EXPECT_FALSE(r[1].date_valid);  // 29 February 2001
  EXPECT_FALSE(r[1].time_valid);  // 24:00:00
  EXPECT_EQ(cursor.position(), 2);
  EXPECT_FALSE(cursor.next(r[2]));
  // Reaching the end does not finish the cursor: it can go back and read record 1 again.
  ASSERT_TRUE(cursor.seek(1));
  ASSERT_TRUE(cursor.next(r[2]));
  EXPECT_EQ(bits(r[2].date), bits(1010229.0f));

  ASSERT_TRUE(directory.security(1, s));
  // The same cursor moves to another security without a close in between, and starts again at
  // record 0.
  ASSERT_TRUE(cursor.open(directory, s));
  ASSERT_TRUE(cursor.next(r[3]));
  EXPECT_TRUE(r[3].date_valid);
  EXPECT_EQ(r[3].year, 2000);
  EXPECT_FALSE(r[3].has_open || r[3].has_oi);
  EXPECT_EQ(bits(r[3].time), 0u);  // no time field
  EXPECT_EQ(bits(r[3].high), bits(10.5f));
  EXPECT_EQ(bits(r[3].volume), bits(1500.0f));
}

TEST(ReaderTest, AllocatesNothingPerRecord) {
  memory_host_t host;
  data_dir_t dir(host);
  rows(dir.security({.file_number = 1, .name = "IBM"}), 3000);
  reader::directory_t directory(host);
  ASSERT_EQ(directory.open(""), open_status_t::opened);
  reader::security_t s{};
  ASSERT_TRUE(directory.security(0, s));
  reader::cursor_t cursor(host);
  ASSERT_TRUE(cursor.open(directory, s));
  // Taken after the cursor is open, so the buffers that the directory and the cursor allocate for
  // themselves are not counted.
  const int before = host.allocations();
  reader::record_t r{};
  int n = 0;
  while (cursor.next(r)) ++n;
  // Shows that the scan really ran, without which the allocation check would prove nothing. At 28
  // bytes each the records take 84000 bytes, more than one filen_t window, at most 65535 bytes,
  // can hold.
  EXPECT_EQ(n, 3000);
  EXPECT_EQ(host.allocations(), before);
}

}  // namespace
