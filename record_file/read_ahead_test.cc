#include "record_file/read_ahead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/memory_host.h"
#include "platform/threads.h"

namespace {

using platform::memory_host_t;
using record_file::filen_t;
using record_file::read_ahead_t;

// Header bytes 0xEE, record k holding the byte k + 1 throughout, then a partial record.
std::string records(int nrecs, int tail = 0) {
  std::string s(10, '\xEE');
  for (int k = 0; k < nrecs; ++k) s += std::string(10, static_cast<char>(k + 1));
  return s + std::string(static_cast<std::size_t>(tail), '\xDD');
}

// What a walk in order is handed: the first byte of each record, and how it ended.
struct walk_t {
  std::string firsts;
  std::int64_t tally = 0;  // the visits' sum: the records of an odd first byte
  int visits = 0;          // by either thread
  int longest_run = 0;
  bool shrank = false;
  platform::error_t read_error = 0;
};

// Records of 10 bytes after a header of 10, read ahead in chunks of three (a buffer of 60
// bytes), asked for at most `most` at a time.
walk_t walk_ahead(memory_host_t& host, platform::io_thread_t& io, std::int32_t most) {
  filen_t f(100, host);
  EXPECT_EQ(f.open("f1.dat", 10, 10, 0), filen_t::opened);
  std::uint8_t buffer[60];
  read_ahead_t ahead(io, buffer, sizeof buffer);
  walk_t w;
  const std::int32_t total = f.records();
  // Each thread's visits counted in its own context.
  const auto odd = [](void* context, const std::uint8_t* records, std::int32_t n) {
    ++*static_cast<int*>(context);
    std::int64_t k = 0;
    for (std::int32_t i = 0; i < n; ++i) k += records[std::size_t{10} * i] % 2;
    return k;
  };
  int io_visits = 0;
  int own_visits = 0;
  EXPECT_TRUE(ahead.begin(f, total, odd, &io_visits, &own_visits));
  for (std::int32_t n = 0; n < total;) {
    std::int32_t run = 0;
    const std::uint8_t* first = ahead.get_run(n, most, run);
    if (!first) {
      EXPECT_EQ(run, 0);
      break;
    }
    EXPECT_GE(run, 1);
    EXPECT_LE(run, most);
    EXPECT_LE(n + run, total);
    for (std::int32_t k = 0; k < run; ++k) w.firsts += static_cast<char>(first[k * 10]);
    if (run > w.longest_run) w.longest_run = run;
    n += run;
  }
  ahead.end();
  w.tally = ahead.tally();
  w.visits = io_visits + own_visits;
  w.shrank = f.shrank();
  w.read_error = f.read_error();
  return w;
}

std::string firsts(int from, int to) {
  std::string s;
  for (int k = from; k < to; ++k) s += static_cast<char>(k + 1);
  return s;
}

// What the visits of the records handed out add up to.
std::int64_t odd_records(const std::string& firsts) {
  std::int64_t k = 0;
  for (const char c : firsts) k += static_cast<unsigned char>(c) % 2;
  return k;
}

// The I/O thread outlives every object of a test's body.
class ReadAheadTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(io, nullptr); }
  void TearDown() override { platform::delete_io_thread(io); }
  platform::io_thread_t* io = platform::new_io_thread();
};

TEST_F(ReadAheadTest, HandsOutEveryWholeRecordInOrder) {
  struct case_t {
    int records;
    int tail;
    std::int32_t most;
  };
  const case_t cases[] = {{0, 0, 9}, {0, 7, 9}, {1, 0, 9},  {2, 3, 9},  {3, 0, 9},  {4, 0, 9},
                          {6, 0, 9}, {7, 9, 9}, {20, 0, 9}, {20, 5, 2}, {20, 0, 1}, {9, 0, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.records << " records, " << c.tail << " over, most " << c.most);
    memory_host_t host;
    host.add_file("f1.dat", records(c.records, c.tail));
    const walk_t w = walk_ahead(host, *io, c.most);
    EXPECT_EQ(w.firsts, firsts(0, c.records));
    EXPECT_EQ(w.tally, odd_records(w.firsts));
    // Each chunk is visited once, by one thread or the other.
    EXPECT_EQ(w.visits, (c.records + 2) / 3);
    EXPECT_LE(w.longest_run, 3);
    EXPECT_FALSE(w.shrank);
    EXPECT_EQ(w.read_error, 0);
  }
}

// Another program cuts the file short, or a read fails, between the reads of two chunks: what
// was read whole is handed out, nothing after it, and the file tells why, as a window's read
// would.
TEST_F(ReadAheadTest, StopsWhereTheFileWasCutOrCouldNotBeRead) {
  struct case_t {
    const char* label;
    int shrink_after;  // reads, the header's the first; 0: none
    std::size_t shrink_to;
    int failing_read;  // 0: none
    std::string handed;
    bool shrank;
    platform::error_t why;
  };
  const case_t cases[] = {
      {"CutInsideTheSecondChunk", 2, 10 + 10 * 4 + 5, 0, firsts(0, 4), true, 0},
      {"CutAtTheSecondChunk", 2, 10 + 10 * 3, 0, firsts(0, 3), true, 0},
      {"CutToNothing", 1, 0, 0, "", true, 0},
      {"CutAfterEveryRead", 9, 10, 0, firsts(0, 20), false, 0},
      // A read that fails gets less than the file holds: a window's would tell it too.
      {"SecondChunkFails", 0, 0, 3, firsts(0, 3), true, EIO},
      {"FirstChunkFails", 0, 0, 2, "", true, EIO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    memory_host_t host;
    host.add_file("f1.dat", records(20));
    if (c.shrink_after > 0) host.shrink_after("f1.dat", c.shrink_after, c.shrink_to);
    if (c.failing_read > 0) host.faults.read = {.countdown = c.failing_read};
    const walk_t w = walk_ahead(host, *io, 20);
    EXPECT_EQ(w.firsts, c.handed);
    // A chunk read but never handed out is never counted.
    EXPECT_EQ(w.tally, odd_records(w.firsts));
    EXPECT_EQ(w.shrank, c.shrank);
    EXPECT_EQ(w.read_error, c.why);
  }
}

// Out of order, or with a chunk too small for a record, nothing is handed out.
TEST_F(ReadAheadTest, RefusesWhatItCannotReadInOrder) {
  memory_host_t host;
  host.add_file("f1.dat", records(20));
  filen_t f(100, host);
  ASSERT_EQ(f.open("f1.dat", 10, 10, 0), filen_t::opened);
  std::uint8_t small[19];
  read_ahead_t tiny(*io, small, sizeof small);
  EXPECT_FALSE(tiny.begin(f, 20));
  std::uint8_t buffer[60];
  read_ahead_t ahead(*io, buffer, sizeof buffer);
  ASSERT_TRUE(ahead.begin(f, 20));
  std::int32_t run = 0;
  EXPECT_EQ(ahead.get_run(12, 20, run), nullptr);
  EXPECT_EQ(run, 0);
  ASSERT_NE(ahead.get_run(0, 20, run), nullptr);
  EXPECT_EQ(run, 3);
  EXPECT_EQ(ahead.get_run(1, 20, run)[0], 2);  // inside the run handed out
  EXPECT_EQ(run, 2);
  EXPECT_EQ(ahead.get_run(9, 20, run), nullptr);  // past the next chunk
  ahead.end();
}

}  // namespace
