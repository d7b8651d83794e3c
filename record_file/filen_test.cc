#include "record_file/filen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_host.h"
#include "test_support/by_name.h"
#include "test_support/hex.h"

namespace {

using platform::io_t;
using platform::memory_host_t;
using platform::span_t;
using record_file::filen_t;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// A file whose header bytes are 0xEE and whose record k holds the byte k + 1 throughout,
// followed by `tail` bytes of a partial record (0xDD).
std::string records(int hdrlen, int reclen, int nrecs, int tail = 0) {
  std::string s(static_cast<std::size_t>(hdrlen), '\xEE');
  for (int k = 0; k < nrecs; ++k)
    s += std::string(static_cast<std::size_t>(reclen), static_cast<char>(k + 1));
  return s + std::string(static_cast<std::size_t>(tail), '\xDD');
}

std::uint8_t record_byte(const std::uint8_t* rec) { return rec[0]; }

// Window size 100 and record length 10: ten records a window. The file holds 40 records.
struct window_case {
  const char* name;
  std::vector<std::int32_t> gets;
  std::vector<span_t> reads;  // every read after open, in order
};
const window_case window_cases[] = {
    {"CutAtRecordZero", {8, 3}, {{90, 100}, {10, 80}}},
    {"EndsBelowOtherWindow", {20, 15}, {{210, 100}, {110, 100}}},
    {"ForwardScanAlternates", {0, 10, 20, 30}, {{10, 100}, {110, 100}, {210, 100}, {310, 100}}},
    {"HitsCostNoAccess", {0, 5, 9, 0}, {{10, 100}}},
    {"BackwardScanEndsBeforeFollowingRecords", {35, 30, 20}, {{360, 100}, {260, 100}, {160, 100}}},
    {"OtherWindowNotInTheWayLoadsAtN", {20, 5}, {{210, 100}, {60, 100}}},
    {"ReplacesTheLessRecentlyUsed",
     {0, 10, 5, 20, 15},
     {{10, 100}, {110, 100}, {210, 100}, {110, 100}}},
};

class WindowPlacement : public testing::TestWithParam<window_case> {};

TEST_P(WindowPlacement, MissReadsOneRunAndEveryGetFindsItsRecord) {
  const auto& c = GetParam();
  memory_host_t host;
  host.add_file("f1.dat", records(10, 10, 40));
  filen_t f(100, host);
  ASSERT_EQ(f.open("f1.dat", 10, 10, 0), filen_t::opened);
  host.clear_log();
  for (std::int32_t n : c.gets) {
    const std::uint8_t* rec = f.get(n);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(record_byte(rec), n + 1) << "get(" << n << ")";
  }
  EXPECT_THAT(host.reads(), ElementsAreArray(c.reads));
}

INSTANTIATE_TEST_SUITE_P(Filen, WindowPlacement, testing::ValuesIn(window_cases),
                         test_support::by_name);

TEST(FilenTest, PointerOfLatestGetSurvivesAMiss) {
  memory_host_t host;
  host.add_file("f1.dat", records(10, 10, 60));
  filen_t f(100, host);
  ASSERT_EQ(f.open("f1.dat", 10, 10, 0), filen_t::opened);
  const std::uint8_t* five = f.get(5);
  host.clear_log();
  EXPECT_EQ(record_byte(f.get(40)), 41);
  EXPECT_THAT(host.reads(), ElementsAre(span_t{410, 100}));  // window 2, not window 1
  EXPECT_EQ(record_byte(five), 6);
}

TEST(FilenTest, RecordCountIgnoresAPartialRecordAndGrowsWithGet) {
  memory_host_t host;
  host.add_file("f1.dat", records(10, 10, 10, 3));
  filen_t f(100, host);
  ASSERT_EQ(f.open("f1.dat", 10, 10, 0), filen_t::opened);
  EXPECT_EQ(f.records(), 10);
  f.get(14);
  EXPECT_EQ(f.records(), 15);
}

// Changes through the pointers never reach a file opened read only, nor a read-write one whose
// caller gave its word that it changes nothing (its windows are then not copied either; the
// copies' memory is still allocated, so that memory limits fail where they did).
TEST(FilenTest, ChangesNeverReachAReadOnlyOrPromisedUnchangedFile) {
  for (const bool promised : {false, true}) {
    SCOPED_TRACE(promised ? "read-write, promised" : "read only");
    memory_host_t host;
    const std::string bytes = records(10, 10, 40);
    host.add_file("f1.dat", bytes);
    filen_t f(100, host);
    f.promise_no_changes(promised);
    ASSERT_EQ(f.open("f1.dat", 10, 10, promised ? 2 : 0), filen_t::opened);
    f.header()[0] = 'X';
    for (std::int32_t n : {0, 10, 20, 30, 45}) f.get(n)[0] = 'Y';
    f.close();
    EXPECT_THAT(host.writes(), IsEmpty());
    EXPECT_EQ(host.contents("f1.dat"), bytes);
    if (!promised) continue;
    // Taken back, the next open's changes reach the file again.
    f.promise_no_changes(false);
    ASSERT_EQ(f.open("f1.dat", 10, 10, 2), filen_t::opened);
    f.get(0)[0] = 'Y';
    f.close();
    EXPECT_THAT(host.writes(), ElementsAre(span_t{10, 100}));
  }
}

TEST(FilenTest, ReadOnlyUseOfAReadWriteFileLeavesItUntouched) {
  memory_host_t host;
  const std::string bytes = records(10, 10, 40, 3);
  host.add_file("f1.dat", bytes);
  filen_t f(100, host);
  ASSERT_EQ(f.open("f1.dat", 10, 10, 2), filen_t::opened);
  for (std::int32_t n = 0; n < 40; ++n) f.get(n);
  f.close();
  EXPECT_THAT(host.writes(), IsEmpty());
  EXPECT_EQ(host.contents("f1.dat"), bytes);
}

TEST(FilenTest, ChangesThroughPointersReachTheFile) {
  memory_host_t host;
  host.add_file("f1.dat", records(10, 10, 40));
  filen_t f(100, host);
  ASSERT_EQ(f.open("f1.dat", 10, 10, 2), filen_t::opened);
  f.header()[1] = 'H';
  f.get(0);
  f.get(3)[0] = 'A';
  f.get(10);
  host.clear_log();
  f.get(20);  // replaces window 1, which a caller changed: written back before the read
  EXPECT_THAT(host.log(), ElementsAre(io_t{io_t::write, "f1.dat", 10, 100},
                                      io_t{io_t::read, "f1.dat", 210, 100}));
  f.get(25)[9] = 'B';
  f.close();  // header and window 1 (records 20 to 29); window 2 is as it was read
  EXPECT_THAT(host.writes(), ElementsAre(span_t{10, 100}, span_t{0, 10}, span_t{210, 100}));
  std::string expected = records(10, 10, 40);
  expected[1] = 'H';
  expected[10 + 30] = 'A';
  expected[10 + 259] = 'B';
  EXPECT_EQ(host.contents("f1.dat"), expected);
}

// A record handed out past the end is never appended, changed or not: a record file writes
// only bytes it read.
TEST(FilenTest, RecordsPastTheEndAreNeverAppended) {
  memory_host_t host;
  host.add_file("f1.dat", records(10, 10, 12));
  filen_t f(100, host);
  ASSERT_EQ(f.open("f1.dat", 10, 10, 2), filen_t::opened);
  std::uint8_t* rec = f.get(12);
  EXPECT_EQ(f.records(), 13);
  std::fill(rec, rec + 10, 'N');
  f.get(25);
  f.close();
  EXPECT_THAT(host.writes(), IsEmpty());
  EXPECT_EQ(host.contents("f1.dat"), records(10, 10, 12));
}

// Another program cuts the file short while it is read (between two window loads, or between
// a load and the write-back): nothing is grown back, no zeros are written, and the reads that
// came back short are told.
TEST(FilenTest, AFileCutShortWhileReadIsNeverGrownBack) {
  struct cut_case {
    const char* label;
    int reads_before_cut;  // reads after open (the header's is the first) before the cut
    std::size_t cut_to;
    bool change;  // a caller changes record 3 (window 1)
    bool shrank;
    std::size_t whole_in_second_run;  // get_run(10, ...) gives this many
  };
  const cut_case cases[] = {
      {"BeforeTheSecondWindow", 2, 10 + 10 * 14, false, true, 4},
      {"ToNothing", 2, 0, false, true, 0},
      {"AfterEveryRead", 9, 10 + 10 * 14, false, false, 10},
      {"ChangedWindowAfterTheCut", 2, 10 + 10 * 5 + 5, true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    memory_host_t host;
    const std::string bytes = records(10, 10, 40);
    host.add_file("f1.dat", bytes);
    host.shrink_after("f1.dat", c.reads_before_cut + 1, c.cut_to);
    filen_t f(100, host);
    ASSERT_EQ(f.open("f1.dat", 10, 10, 2), filen_t::opened);
    std::int32_t count = 0;
    ASSERT_NE(f.get_run(0, 40, count), nullptr);
    EXPECT_EQ(count, 10);
    if (c.change) f.get(3)[0] = 'Z';
    const std::uint8_t* second = f.get_run(10, 30, count);
    EXPECT_EQ(static_cast<std::size_t>(count), c.whole_in_second_run);
    EXPECT_EQ(second != nullptr, c.whole_in_second_run > 0);
    EXPECT_EQ(f.shrank(), c.shrank);
    f.close();
    const std::string now = host.contents("f1.dat");
    const std::size_t expected_size = c.reads_before_cut < 9 ? c.cut_to : bytes.size();
    EXPECT_EQ(now.size(), expected_size);
    // What stays is the file's own bytes, but for the change within what is left.
    std::string expected = bytes.substr(0, expected_size);
    if (c.change && expected_size > 40) expected[40] = 'Z';
    EXPECT_EQ(now, expected);
  }
}

TEST(FilenTest, WriteBackNeverLengthensAFileOrCopiesItsPartialRecord) {
  memory_host_t host;
  host.add_file("short.dat", std::string(5, 'S'));   // shorter than its 10-byte header
  host.add_file("part.dat", records(10, 10, 4, 7));  // four records and a partial one
  filen_t f(100, host);
  ASSERT_EQ(f.open("short.dat", 10, 10, 2), filen_t::opened);
  EXPECT_EQ(f.header_bytes_read(), 5);
  EXPECT_EQ(f.records(), 0);
  f.header()[0] = 'h';
  f.header()[8] = 'h';  // beyond what the file holds: never written
  f.close();
  EXPECT_EQ(host.contents("short.dat"), "hSSSS");

  ASSERT_EQ(f.open("part.dat", 10, 10, 2), filen_t::opened);
  f.get(3)[0] = 'C';
  f.close();
  std::string expected = records(10, 10, 4, 7);
  expected[40] = 'C';
  EXPECT_EQ(host.contents("part.dat"), expected);
}

TEST(FilenTest, BytesPastTheEndReadAsZerosNotAsAnEarlierFile) {
  memory_host_t host;
  host.add_file("a.dat", records(10, 10, 20));
  host.add_file("b.dat", records(10, 10, 2, 4));
  filen_t f(100, host);
  ASSERT_EQ(f.open("a.dat", 10, 10, 0), filen_t::opened);
  f.get(0);
  ASSERT_EQ(f.open("b.dat", 10, 10, 0), filen_t::opened);
  const std::uint8_t* rec = f.get(2);  // the file supplies 4 bytes of record 2
  EXPECT_EQ(test_support::hex(rec, 10), "DD DD DD DD 00 00 00 00 00 00");
}

TEST(FilenTest, HeaderLengthZeroReadsNoHeader) {
  memory_host_t host;
  host.add_file("f1.dat", records(0, 10, 5));
  filen_t f(100, host);
  ASSERT_EQ(f.open("f1.dat", 0, 10, 2), filen_t::opened);
  EXPECT_THAT(host.reads(), IsEmpty());
  EXPECT_EQ(record_byte(f.get(0)), 1);
  EXPECT_THAT(host.reads(), ElementsAre(span_t{0, 100}));  // a whole window
  f.close();
  EXPECT_THAT(host.writes(), IsEmpty());
}

TEST(FilenTest, MissingFileIsTriedAThousandTimes) {
  memory_host_t host;
  filen_t f(100, host);
  EXPECT_EQ(f.open("f9.dat", 10, 10, 2), filen_t::cannot_open);
  EXPECT_EQ(host.opens("f9.dat"), 1000);
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(f.get(0), nullptr);
  EXPECT_EQ(f.close(), 0);
  EXPECT_THAT(host.writes(), IsEmpty());
}

TEST(FilenTest, OpenSucceedsOnALaterAttempt) {
  memory_host_t host;
  host.add_file("f1.dat", records(10, 10, 1));
  host.faults.open = {.countdown = 1};
  filen_t f(100, host);
  EXPECT_EQ(f.open("f1.dat", 10, 10, 0), filen_t::opened);
  EXPECT_EQ(host.opens("f1.dat"), 2);
}

TEST(FilenTest, ReadOnlyFileCannotBeOpenedForWriting) {
  memory_host_t host;
  host.add_file("f1.dat", records(10, 10, 1), /*read_only=*/true);
  filen_t f(100, host);
  EXPECT_EQ(f.open("f1.dat", 10, 10, 2), filen_t::cannot_open);
  EXPECT_EQ(f.open("f1.dat", 10, 10, 0), filen_t::opened);
}

TEST(FilenTest, OpensExactlyTheNameItIsGiven) {
  memory_host_t host;
  host.add_file("MASTER", records(53, 53, 1));
  filen_t f(100, host);
  EXPECT_EQ(f.open("master", 53, 53, 0), filen_t::cannot_open);
  EXPECT_EQ(host.opens("master"), 1000);
  EXPECT_EQ(host.opens("MASTER"), 0);
}

// Requests outside the limits give nullptr and touch nothing; a request near the 2^31 limit
// right after open (both windows empty, their first record negative) must not overflow on the
// way to that answer. Window size 100.
struct limit_case {
  const char* name;
  std::uint16_t hdrlen, reclen;
  std::int64_t apparent_size;  // 0: the file's 3 records as they are
  std::int32_t n;
  bool served;
};
constexpr limit_case limit_cases[] = {
    {"NegativeRecord", 10, 10, 0, -1, false},
    {"RecordEndingPastTheLimit", 10, 10, 0, INT32_MAX, false},
    {"RecordLengthZero", 10, 0, 0, 0, false},
    {"RecordLongerThanAWindow", 10, 101, 0, 0, false},
    // A file of more than 2 GiB with 1-byte records: with a header the record ends past
    // 2^31 - 1, without one it ends just before.
    {"FirstGetNearTheEndOfAHugeFileWithAHeader", 10, 1, (std::int64_t{1} << 31) + 100,
     INT32_MAX - 5, false},
    {"FirstGetNearTheEndOfAHugeFile", 0, 1, (std::int64_t{1} << 31) + 100, INT32_MAX - 5, true},
};

class OutOfLimits : public testing::TestWithParam<limit_case> {};

TEST_P(OutOfLimits, GetGivesNullAndTouchesNothing) {
  const auto& c = GetParam();
  memory_host_t host;
  const std::string bytes = records(10, 10, 3);
  host.add_file("f1.dat", bytes);
  if (c.apparent_size) host.set_apparent_size("f1.dat", c.apparent_size);
  filen_t f(100, host);
  ASSERT_EQ(f.open("f1.dat", c.hdrlen, c.reclen, 2), filen_t::opened);
  const std::int32_t before = f.records();
  const std::uint8_t* rec = f.get(c.n);
  if (c.served) {
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec[0], 0);                // past the bytes the file holds: zeros
    EXPECT_EQ(f.get(c.n + 3), rec + 3);  // the same window
  } else {
    EXPECT_EQ(rec, nullptr);
    EXPECT_EQ(f.records(), before);
  }
  f.close();
  EXPECT_THAT(host.writes(), IsEmpty());
  EXPECT_EQ(host.contents("f1.dat"), bytes);
}

INSTANTIATE_TEST_SUITE_P(Filen, OutOfLimits, testing::ValuesIn(limit_cases), test_support::by_name);

TEST(FilenTest, WithoutAFileOrWithTooLongANameNothingIsAsked) {
  memory_host_t host;
  filen_t f(100, host);
  EXPECT_EQ(f.get(0), nullptr);  // no file open
  const std::string long_name(256, 'n');
  EXPECT_EQ(f.open(long_name.c_str(), 10, 10, 0), filen_t::cannot_open);
  EXPECT_THAT(host.log(), IsEmpty());
}

TEST(FilenTest, AllocatesOnlyAtConstruction) {
  memory_host_t host;
  host.add_file("f1.dat", records(10, 10, 40));
  {
    filen_t f(100, host);
    const int after_construction = host.allocations();
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(f.open("f1.dat", 10, 10, 2), filen_t::opened);
      for (std::int32_t n = 0; n < 40; ++n) f.get(n);
    }
    f.close();
    EXPECT_EQ(host.allocations(), after_construction);
  }
  EXPECT_EQ(host.live_allocations(), 0u);
}

TEST(FilenTest, HeapObjectWithoutMemoryIsNoObjectAndNoMessage) {
  memory_host_t host;
  host.faults.alloc = {.countdown = 1};
  EXPECT_EQ(filen_t::make(100, host), nullptr);
  EXPECT_EQ(host.out_text(), "");
  filen_t* f = filen_t::make(100, host);
  ASSERT_NE(f, nullptr);
  filen_t::destroy(f);
  EXPECT_EQ(host.live_allocations(), 0u);
}

std::string fatal_message(int n) {
  return "^\r\n\r\n Class filen_t fatal error \\(number " + std::to_string(n) + "\\)\r\n\r\n$";
}

using FilenDeathTest = testing::Test;

TEST(FilenDeathTest, HeaderLongerThan512IsFatalSix) {
  memory_host_t host;
  host.add_file("f1.dat", records(512, 10, 1));
  filen_t f(100, host);
  EXPECT_EQ(f.open("f1.dat", 512, 10, 0), filen_t::opened);
  EXPECT_EXIT(f.open("f1.dat", 513, 10, 0), testing::ExitedWithCode(6), fatal_message(6));
}

struct alloc_case {
  const char* name;
  int countdown;
  bool persistent;
  int number;
};
constexpr alloc_case alloc_cases[] = {
    {"Window1", 1, false, 1},
    {"AllBuffers", 1, true, 1},
    {"Window2", 2, false, 2},
    {"Header", 3, false, 4},
};

TEST(FilenDeathTest, FailedBufferAllocationIsFatal) {
  for (const auto& c : alloc_cases) {
    SCOPED_TRACE(c.name);
    memory_host_t host;
    host.faults.alloc = {.countdown = c.countdown, .persistent = c.persistent};
    EXPECT_EXIT(filen_t f(1024, host), testing::ExitedWithCode(c.number), fatal_message(c.number));
  }
}

// Without memory for the copies (the 4th to 6th allocations) the file is written back whole,
// as read: its bytes stay the same, and a change still reaches it.
TEST(FilenTest, WithoutCopiesTheWindowsGoBackAsRead) {
  for (const int missing : {4, 5, 6}) {
    SCOPED_TRACE(missing);
    memory_host_t host;
    const std::string bytes = records(10, 10, 40, 3);
    host.add_file("f1.dat", bytes);
    host.faults.alloc = {.countdown = missing};
    {
      filen_t f(100, host);
      EXPECT_EQ(host.live_allocations(), 3u);  // all or none of the copies
      ASSERT_EQ(f.open("f1.dat", 10, 10, 2), filen_t::opened);
      for (std::int32_t n = 0; n < 40; ++n) f.get(n);
      f.close();
      EXPECT_THAT(host.writes(), testing::Not(IsEmpty()));
      EXPECT_EQ(host.contents("f1.dat"), bytes);
      ASSERT_EQ(f.open("f1.dat", 10, 10, 2), filen_t::opened);
      f.get(7)[0] = 'Z';
      f.close();
    }
    std::string changed = bytes;
    changed[10 + 70] = 'Z';
    EXPECT_EQ(host.contents("f1.dat"), changed);
    EXPECT_EQ(host.live_allocations(), 0u);
  }
}

TEST(FilenDeathTest, SecondDestructionIsFatalEleven) {
  memory_host_t host;
  EXPECT_EXIT(
      {
        filen_t f(100, host);
        f.dispose();
      },
      testing::ExitedWithCode(11), fatal_message(11));
}

}  // namespace
