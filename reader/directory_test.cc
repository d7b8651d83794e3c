// The library's securities as the converter sees them, their records decoded by the layout of
// their period, and nothing allocated or written while they are read.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "dat2csv/reader.h"
#include "platform/memory_host.h"
#include "reader/test_host.h"
#include "test_support/by_name.h"
#include "test_support/data_dir.h"

namespace {

using platform::memory_host_t;
using test_support::data_dir_t;

// Floats are compared by bit pattern, so a value off in its last bit fails, and so does -0.0 where
// 0.0 is expected, which == would let pass.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The securities of one directory: price file, name, period, fields, record length, records,
// and the damage flags as a string of letters (m missing, f too few fields, l record too
// short, h short header, w whole records only).
struct expected_security_t {
  std::string price_file, name;
  char period;
  int fields, record_length, records;
  std::string damage;
};

// build fills a fresh directory held in memory, and the fields after it are what opening that
// directory must report. securities follows the order of the index, since entry i is compared with
// directory[i]; it is empty where the open itself must fail.
struct directory_case {
  const char* name;
  void (*build)(data_dir_t&);
  dat2csv::failure status;
  bool fewer_entries;
  bool emaster_missing;
  std::vector<expected_security_t> securities;
};

// The letters are appended in the fixed order m, f, l, h, w, so a case that expects two flags has
// to write them in that order.
std::string damage_of(const dat2csv::damage& d) {
  std::string s;
  if (d.price_file_missing) s += 'm';
  if (d.too_few_fields) s += 'f';
  if (d.record_too_short) s += 'l';
  if (d.short_header) s += 'h';
  if (d.whole_records_only) s += 'w';
  return s;
}

// Field 0 counts up from 1010315, 15 March 2001, and field i of record k is 10.25 + k + i: field 2
// of record 1 holds 13.25. The dates are plain sums and stay real days only up to k = 16, so a
// test that counts valid dates must keep n at 17 or less.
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
       // The name is expected to end at its blank, as GAZP, and five fields of four bytes make a
       // record of 20.
       rows(d.security({.file_number = 2, .field_count = 5, .period = 'D', .name = "GAZP DAILY"}),
            2);
       // No rows are added: a price file without records carries no damage flag. The ten letters
       // of the name come back as eight.
       d.security({.file_number = 3, .field_count = 8, .name = "ABCDEFGHIJ"});
     },
     dat2csv::failure::none,
     false,
     false,
     {{"f1.dat", "IBM", 'I', 7, 28, 3, ""},
      {"f2.dat", "GAZP", 'D', 5, 20, 2, ""},
      {"f3.dat", "ABCDEFGH", 'I', 8, 32, 0, ""}}},
    {"Damaged",
     [](data_dir_t& d) {
       // The header claims 900 as its last record while two rows are there, so the two are read
       // and flagged w.
       rows(d.security({.file_number = 1, .field_count = 7, .name = "BIG", .last_record = 900}), 2);
       // 27 bytes are one short of seven fields of four bytes, so neither row may be read.
       rows(d.security({.file_number = 2, .field_count = 7, .name = "SHORT", .record_length = 27}),
            2);
       d.security({.file_number = 3, .name = "GONE", .price_file = false});
       // Four fields are too few for a layout, so the row in the file is not counted.
       rows(d.security({.file_number = 4, .field_count = 4, .period = 'D', .name = "FOUR"}), 1);
       // With a last record of 0 the two rows present are not read; the w tells this from a file
       // that is merely empty, such as f3.dat in the case before.
       rows(d.security({.file_number = 5, .name = "ZERO", .last_record = 0}), 2);
       rows(d.security({.file_number = 6, .name = "TINY"}), 1);
       // Five bytes replace the whole file, fewer than the 28 its header takes.
       d.put("f6.dat", std::string(5, '\0'));
       rows(d.security({.file_number = 7, .name = "PART"}), 2);
       d.put("f7.dat", d.bytes("f7.dat") + "xyz");  // a partial record after two whole ones
       // The index claims nine entries where seven were made; the seven are listed and
       // fewer_entries tells of the rest.
       d.set_entry_count(9);
     },
     dat2csv::failure::none,
     true,
     false,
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
       // Each copy is made before its source is removed, since the bytes come from there. emaster
       // keeps its lower case, so a directory may mix the two, and the price file is reported
       // under the name it was found by.
       d.put("MASTER", d.bytes("master"));
       d.put("F1.DAT", d.bytes("f1.dat"));
       d.remove("master");
       d.remove("f1.dat");
     },
     dat2csv::failure::none,
     false,
     false,
     {{"F1.DAT", "IBM", 'I', 6, 24, 2, ""}}},
    // As the command line: none of emaster's bytes are needed, so its absence is only told.
    {"NoEmaster",
     [](data_dir_t& d) {
       rows(d.security({.file_number = 1, .name = "IBM"}), 2);
       d.remove("emaster");
     },
     dat2csv::failure::none,
     false,
     true,
     {{"f1.dat", "IBM", 'I', 7, 28, 2, ""}}},
    {"NoMaster",
     [](data_dir_t& d) { d.remove("master"); },
     dat2csv::failure::no_master,
     false,
     false,
     {}},
    {"MasterShorterThanItsHeader",
     [](data_dir_t& d) { d.put("master", "short"); },
     dat2csv::failure::damaged_master,
     false,
     false,
     {}},
};

class LibraryDirectory : public testing::TestWithParam<directory_case> {};

TEST_P(LibraryDirectory, SecuritiesAsTheConverterSeesThem) {
  const auto& c = GetParam();
  memory_host_t host;
  data_dir_t dir(host, "data/");
  c.build(dir);
  // Building the directory writes its files, so the log is emptied here, or those writes would
  // fail the read-only check at the end.
  host.clear_log();
  // The library's directories are made on this host from here on, so this has to come before the
  // directory is constructed.
  const reader::use_host_t on(host);
  dat2csv::directory directory;
  ASSERT_EQ(directory.open("data").what(), c.status);
  EXPECT_EQ(directory.fewer_entries(), c.fewer_entries);
  EXPECT_EQ(directory.emaster_missing(), c.emaster_missing);
  // Asserted, because the loop indexes the directory by the expected count.
  ASSERT_EQ(directory.size(), c.securities.size());
  for (std::size_t i = 0; i < c.securities.size(); ++i) {
    const auto& e = c.securities[i];
    SCOPED_TRACE(e.name);
    const dat2csv::security& s = directory[i];
    EXPECT_EQ(s.index, static_cast<int>(i));
    EXPECT_EQ(s.price_file, e.price_file);
    EXPECT_EQ(s.name, e.name);
    EXPECT_EQ(s.period, e.period);
    EXPECT_EQ(s.field_count, e.fields);
    EXPECT_EQ(s.record_length, e.record_length);
    EXPECT_EQ(s.records, e.records);
    EXPECT_EQ(damage_of(s.damage), e.damage);
    // The result of the open is set aside: a security without readable records may be refused, and
    // the loop over its cursor must then give nothing.
    dat2csv::cursor cursor;
    (void)cursor.open(directory, s);
    int n = 0;
    // Counting only valid dates checks two things at once, that the number of records is right and
    // that each was decoded from its proper place.
    for (const dat2csv::record& r : cursor) n += r.date.valid ? 1 : 0;
    EXPECT_EQ(n, e.records);
  }
  // Read only: nothing of the directory is ever opened for writing, or written.
  for (const auto& call : host.log()) {
    if (call.op == platform::io_t::open) {
      EXPECT_EQ(call.offset, 0) << call.name;
    }
    EXPECT_NE(call.op, platform::io_t::write) << call.name;
    EXPECT_NE(call.op, platform::io_t::create) << call.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Library, LibraryDirectory, testing::ValuesIn(directory_cases),
                         test_support::by_name);

TEST(LibraryTest, RecordsDecodedByTheLayoutOfTheirPeriod) {
  memory_host_t host;
  data_dir_t dir(host);
  // The second row is bad on purpose in both date and time: such a record is still delivered, with
  // its raw values kept and its valid flags off.
  dir.security({.file_number = 1, .field_count = 8, .name = "IBM"})
      .row({1010315, 93059, 10.25, 10.5, 10.0, 10.125, 1500, 25})
      .row({1010229, 240000, 1, 2, 3, 4, 5, 6});
  dir.security({.file_number = 2, .field_count = 5, .period = 'W', .name = "WEEK"})
      .row({1000229, 10.5, 10.0, 10.125, 1500});
  const reader::use_host_t on(host);
  dat2csv::directory directory;
  ASSERT_FALSE(directory.open(""));
  dat2csv::cursor cursor;
  ASSERT_FALSE(cursor.open(directory, directory[0]));
  dat2csv::record r[4];
  // Four are asked for and two exist, so a short count marks the end.
  ASSERT_EQ(cursor.read(r, 4), 2u);
  EXPECT_EQ(bits(r[0].raw_date), bits(1010315.0f));
  EXPECT_TRUE(r[0].date.valid);
  // The parts are put together into one number: 2001 * 10000 + 3 * 100 + 15 is 20010315.
  EXPECT_EQ(r[0].date.year * 10000 + r[0].date.month * 100 + r[0].date.day, 20010315);
  EXPECT_TRUE(r[0].time.valid);
  EXPECT_EQ(r[0].time.hour * 10000 + r[0].time.minute * 100 + r[0].time.second, 93059);
  const float intraday[] = {r[0].open, r[0].high, r[0].low, r[0].close, r[0].volume, r[0].oi};
  // These values are exact in binary, so the conversion has no rounding to excuse a differing bit.
  const float stored[] = {10.25f, 10.5f, 10.0f, 10.125f, 1500.0f, 25.0f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bits(intraday[i]), bits(stored[i])) << i;
  EXPECT_FALSE(r[1].date.valid);  // 29 February 2001
  EXPECT_FALSE(r[1].time.valid);  // 24:00:00
  EXPECT_EQ(cursor.position(), 2);
  EXPECT_FALSE(cursor.next(r[2]));
  // Having reached the end does not close the cursor: it can go back and read record 1 again.
  ASSERT_TRUE(cursor.seek(1));
  ASSERT_TRUE(cursor.next(r[2]));
  EXPECT_EQ(bits(r[2].raw_date), bits(1010229.0f));

  // The same cursor is opened on another security without a close between.
  ASSERT_FALSE(cursor.open(directory, directory[1]));
  ASSERT_TRUE(cursor.next(r[3]));
  EXPECT_TRUE(r[3].date.valid);
  EXPECT_EQ(r[3].date.year, 2000);
  EXPECT_FALSE(directory[1].has_open || directory[1].has_oi || directory[1].has_time);
  EXPECT_EQ(bits(r[3].raw_time), 0u);  // no time field
  // Without time and open, the second stored value is the high.
  EXPECT_EQ(bits(r[3].high), bits(10.5f));
  EXPECT_EQ(bits(r[3].volume), bits(1500.0f));
}

TEST(LibraryTest, AllocatesNothingPerRecord) {
  memory_host_t host;
  data_dir_t dir(host);
  // 3000 records of 28 bytes are 84000 bytes, more than a cursor's window of 32 KB, so refilling
  // the window is covered too.
  rows(dir.security({.file_number = 1, .name = "IBM"}), 3000);
  const reader::use_host_t on(host);
  dat2csv::directory directory;
  ASSERT_FALSE(directory.open(""));
  dat2csv::cursor cursor;
  ASSERT_FALSE(cursor.open(directory, directory[0]));
  // Taken after the open, whose own allocations are allowed.
  const int before = host.allocations();
  dat2csv::record r;
  int n = 0;
  while (cursor.next(r)) ++n;
  EXPECT_EQ(n, 3000);
  EXPECT_EQ(host.allocations(), before);
}

}  // namespace

namespace {

// A read that fails is an error with the system's reason, at the directory, at a cursor's
// open and in the middle of its reads, never a shorter file. Reads: master's header, emaster's,
// master's first window, each price file's header (at the directory's look), then a cursor's
// header and windows.
TEST(LibraryTest, AFailedReadIsAnErrorWithItsReason) {
  // 2000 records of 28 bytes fill more than one window, which the failure in the middle of the
  // reads depends on.
  const auto directory_of = [](memory_host_t& host) {
    data_dir_t dir(host, "data/");
    rows(dir.security({.file_number = 1, .name = "IBM"}), 2000);
  };
  {
    memory_host_t host;
    directory_of(host);
    // The third read is master's first window: both headers are in by then, but no entry can be
    // had, so the whole open fails.
    host.faults.read = {.countdown = 3};
    const reader::use_host_t on(host);
    dat2csv::directory d;
    const dat2csv::error e = d.open("data");
    EXPECT_EQ(e.what(), dat2csv::failure::read_failed);
    EXPECT_EQ(e.code(), std::errc::io_error);
    EXPECT_EQ(e.message(), "data/master: cannot read: Input/output error");
    EXPECT_EQ(d.size(), 0u);
  }
  {
    memory_host_t host;
    directory_of(host);
    // The fourth read is the price file's header. The directory still opens and lists the security
    // with no records, not as missing; the reason comes out at the cursor's open.
    host.faults.read = {.countdown = 4};
    const reader::use_host_t on(host);
    dat2csv::directory d;
    ASSERT_FALSE(d.open("data"));
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].records, 0);
    EXPECT_FALSE(d[0].damage.price_file_missing);
    dat2csv::cursor c;
    const dat2csv::error e = c.open(d, d[0]);
    EXPECT_EQ(e.what(), dat2csv::failure::read_failed);
    EXPECT_EQ(e.code(), std::errc::io_error);
    EXPECT_EQ(e.path(), "data/f1.dat");
  }
  {
    memory_host_t host;
    directory_of(host);
    host.faults.read = {.countdown = 7};  // the cursor's second window
    const reader::use_host_t on(host);
    dat2csv::directory d;
    ASSERT_FALSE(d.open("data"));
    dat2csv::cursor c;
    ASSERT_FALSE(c.open(d, d[0]));
    std::vector<dat2csv::record> got(2000);
    const std::size_t n = c.read(got.data(), got.size());
    // 1170 records, 32760 bytes, fit in the first window; they are delivered, and only status()
    // tells this stop from the end of the file.
    EXPECT_EQ(n, static_cast<std::size_t>(32768 / 28));  // the cursor's window of 32 KB
    EXPECT_EQ(c.status().what(), dat2csv::failure::read_failed);
    EXPECT_EQ(c.status().code(), std::errc::io_error);
    // Closing clears the error as well.
    c.close();
    EXPECT_FALSE(c.status());
  }
  {
    // A price file emptied after the directory looked is no missing file: it has no records.
    memory_host_t host;
    directory_of(host);
    const reader::use_host_t on(host);
    dat2csv::directory d;
    ASSERT_FALSE(d.open("data"));
    host.add_file("data/f1.dat", "");
    dat2csv::cursor c;
    EXPECT_FALSE(c.open(d, d[0]));
    EXPECT_EQ(c.remaining(), 0);
    dat2csv::record r;
    EXPECT_FALSE(c.next(r));
    EXPECT_FALSE(c.status());
  }
}

}  // namespace
