#include "platform/text_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/memory_host.h"
#include "platform/threads.h"

namespace {

using platform::memory_host_t;
using platform::span_t;
using platform::text_stream_t;
using testing::ElementsAre;

// What writing "out.csv" left: its bytes, the host's writes, and what the stream told.
struct outcome_t {
  std::string contents;
  std::vector<span_t> writes;
  bool closed;
  bool failed;
  platform::error_t failure;
  std::vector<std::int64_t> room_asked;
};

// "out.csv" written by fill(stream, host) through a stream of blocks of block_size bytes, with
// free_space on the disk (-1: unlimited), once alone and once through the I/O thread io: the
// same outcome both ways, which it gives.
template <typename fill_t>
outcome_t written_both_ways(platform::io_thread_t* io, std::size_t block_size,
                            std::int64_t free_space, fill_t fill) {
  outcome_t both[2];
  for (const bool through_thread : {false, true}) {
    memory_host_t host;
    std::vector<char> block(block_size), second(block_size);
    text_stream_t s(host, block.data(), block.size());
    if (through_thread) s.use_writer(io, second.data());
    EXPECT_TRUE(s.open("out.csv"));
    host.set_free_space(free_space);
    fill(s, host);
    const bool closed = s.close();
    both[through_thread ? 1 : 0] = {
        host.contents("out.csv"), host.writes(), closed, s.failed(), s.failure(),
        host.preallocated};
  }
  const outcome_t& plain = both[0];
  const outcome_t& threaded = both[1];
  EXPECT_EQ(threaded.contents, plain.contents);
  EXPECT_EQ(threaded.writes, plain.writes);
  EXPECT_EQ(threaded.closed, plain.closed);
  EXPECT_EQ(threaded.failed, plain.failed);
  EXPECT_EQ(threaded.failure, plain.failure);
  EXPECT_EQ(threaded.room_asked, plain.room_asked);
  return plain;
}

TEST(TextStreamTest, LineBreaksBecomeCrLfAndNothingElseChanges) {
  memory_host_t host;
  char block[8];
  text_stream_t s(host, block, sizeof block);
  ASSERT_TRUE(s.open("out.csv"));
  s.put("a\nb\r\x1a\xff\n");
  s.put('\n');
  s.print("%d|%s\n", -5, "x");
  EXPECT_TRUE(s.close());
  EXPECT_EQ(host.contents("out.csv"), "a\r\nb\r\x1a\xff\r\n\r\n-5|x\r\n");
}

TEST(TextStreamTest, WritesWholeBlocksThenTheRestAtClose) {
  memory_host_t host;
  char block[4];
  text_stream_t s(host, block, sizeof block);
  ASSERT_TRUE(s.open("out.csv"));
  s.put("abc\nde");  // 8 bytes with the CR: "abc\r" fills a block, "\nde" waits
  EXPECT_THAT(host.writes(), ElementsAre(span_t{0, 4}));
  s.put("\n");
  s.close();
  EXPECT_THAT(host.writes(), ElementsAre(span_t{0, 4}, span_t{4, 4}, span_t{8, 1}));
  EXPECT_EQ(host.contents("out.csv"), "abc\r\nde\r\n");
}

TEST(TextStreamTest, OpenTruncatesAnOldFile) {
  memory_host_t host;
  host.add_file("out.csv", "old contents");
  char block[16];
  text_stream_t s(host, block, sizeof block);
  ASSERT_TRUE(s.open("out.csv"));
  s.put("new");
  s.close();
  EXPECT_EQ(host.contents("out.csv"), "new");
}

TEST(TextStreamTest, ReportsWritesAndClosesThatFail) {
  memory_host_t host;
  char block[4];
  text_stream_t s(host, block, sizeof block);
  host.faults.create = {.countdown = 1};
  EXPECT_FALSE(s.open("a.csv"));
  EXPECT_FALSE(s.is_open());

  ASSERT_TRUE(s.open("b.csv"));
  host.set_free_space(6);
  s.put("0123456789");
  EXPECT_TRUE(s.failed());
  EXPECT_FALSE(s.close());

  host.set_free_space(-1);
  ASSERT_TRUE(s.open("c.csv"));
  host.faults.close = {.countdown = 1};
  s.put("ok");
  EXPECT_FALSE(s.close());
}

// Through an I/O thread a file gets the same writes, bytes and outcome as without one: the
// blocks in order, room set aside and cut back, a short write's reason told at close.
TEST(TextStreamTest, AnIoThreadWritesWhatTheStreamWouldWrite) {
  struct case_t {
    const char* label;
    std::int64_t free_space;  // -1: unlimited
    std::int64_t room;        // set aside; 0: none
    bool close_fails;
    int room_after = 0;  // pieces of text written before the room is set aside
  };
  const case_t cases[] = {
      {"Plain", -1, 0, false},
      {"WithRoom", -1, 100, false},
      {"OutgrowingItsRoom", -1, 10, false},
      {"DiskFullInTheThirdBlock", 9, 0, false},
      {"DiskFullAtTheFirstByte", 0, 0, false},
      {"CloseFails", -1, 0, true},
      // Room asked for once blocks are written: from the end of those, which stay as they are.
      {"RoomAfterTheFirstBlocks", -1, 100, false, 3},
      {"OutgrowingRoomAfterTheFirstBlocks", -1, 20, false, 3},
      {"RoomTooBigAfterTheFirstBlocks", 40, 100, false, 3},
      {"RoomNoBiggerThanWhatIsWritten", -1, 18, false, 3},
  };
  platform::io_thread_t* io = platform::new_io_thread();
  ASSERT_NE(io, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const outcome_t plain =
        written_both_ways(io, 4, c.free_space, [&](text_stream_t& s, memory_host_t& host) {
          for (int i = 0; i < 5; ++i) {
            if (i == c.room_after && c.room > 0) s.preallocate(c.room);
            s.put("ab\ncd");
          }
          if (c.close_fails) host.faults.close = {.countdown = 1};
        });
    // Room is only asked for beyond the bytes written (6 a piece).
    EXPECT_EQ(plain.room_asked.size(), c.room > 6 * c.room_after ? 1u : 0u);
    constexpr std::int64_t text_bytes = 30;
    EXPECT_EQ(plain.closed, (c.free_space < 0 || c.free_space >= text_bytes) && !c.close_fails);
    if (plain.closed) {
      EXPECT_EQ(plain.contents, "ab\r\ncdab\r\ncdab\r\ncdab\r\ncdab\r\ncd");
    }
  }
  platform::delete_io_thread(io);
}

TEST(TextStreamTest, TheStreamOwnsTheLineEndOfEveryLine) {
  for (const auto end : {platform::line_end_t::crlf, platform::line_end_t::lf}) {
    memory_host_t host;
    char block[8];
    text_stream_t s(host, block, sizeof block);
    ASSERT_TRUE(s.open("out.csv"));
    s.set_line_end(end);
    s.put("ab\n");
    char* p = s.reserve_line(4);
    std::memcpy(p, "1234", 4);
    s.commit_line(p + 4);
    p = s.reserve_line(0);
    s.commit_line(p);
    // Lines through a window: the caller writes the line end the stream gives it, and opens
    // a new window where the block has too little room left for the next line.
    char eol[2];
    const std::size_t eol_len = s.line_end(eol);
    EXPECT_EQ(eol_len, end == platform::line_end_t::crlf ? 2u : 1u);
    char* limit = nullptr;
    char* w = s.window(5, limit);
    for (const std::string line : {"xyz", "7", "", "uvw"}) {
      if (limit - w < 5) {
        s.close_window(w);
        w = s.window(5, limit);
      }
      EXPECT_EQ(limit, block + sizeof block);
      EXPECT_GE(limit - w, 5);
      std::memcpy(w, line.data(), line.size());
      w += line.size();
      std::memcpy(w, eol, 2);
      w += eol_len;
    }
    s.close_window(w);
    s.put("z\n");
    EXPECT_TRUE(s.close());
    EXPECT_EQ(host.contents("out.csv"), end == platform::line_end_t::crlf
                                            ? "ab\r\n1234\r\n\r\nxyz\r\n7\r\n\r\nuvw\r\nz\r\n"
                                            : "ab\n1234\n\nxyz\n7\n\nuvw\nz\n");
  }
}

// A file is written in whole units at unit boundaries where its block has room for a line
// beyond its whole units: the line across a boundary begins the next block. Each way the
// stream is written (windows, reserved lines, put), alone or through an I/O thread, gives the
// same bytes and the same writes; a block without that room, or a window that takes more than
// it, is written whole, as before.
TEST(TextStreamTest, AFileGoesOutInWholeUnitsAtTheirBoundaries) {
  constexpr std::size_t unit = text_stream_t::write_unit;
  struct case_t {
    const char* label;
    std::size_t block;        // bytes of each block
    std::int64_t free_space;  // -1: unlimited
    std::size_t wide_window;  // a window this wide once, near the first block's end; 0: none
    bool aligned;             // with room on the disk: each write but the last a whole unit
  };
  const case_t cases[] = {
      {"TwoUnitsAndLineRoom", text_stream_t::aligned_block_size(2 * unit), -1, 0, true},
      {"OneUnitAndLineRoom", text_stream_t::aligned_block_size(unit), -1, 0, true},
      {"WholeUnitsOnly", 2 * unit, -1, 0, false},
      {"AWindowWiderThanTheLineRoom", text_stream_t::aligned_block_size(2 * unit), -1, unit / 2,
       false},
      {"DiskFullInTheSecondUnit", text_stream_t::aligned_block_size(2 * unit),
       std::int64_t{unit} + 1000, 0, true},
  };
  platform::io_thread_t* io = platform::new_io_thread();
  ASSERT_NE(io, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string expected;
    const auto fill = [&](text_stream_t& s, memory_host_t&) {
      expected.clear();
      char eol[2];
      const std::size_t eol_len = s.line_end(eol);
      char* limit = nullptr;
      char* w = nullptr;
      bool wide_asked = false;
      for (int k = 0; expected.size() < 5 * unit; ++k) {
        // Lines of 0 to 150 bytes, each way in turn.
        const std::string line(static_cast<std::size_t>(k * 37 % 151),
                               static_cast<char>('a' + k % 26));
        const bool wide = c.wide_window && !wide_asked && expected.size() >= 7 * unit / 4;
        wide_asked = wide_asked || wide;
        const std::size_t room = wide ? c.wide_window : 160;
        if (k % 7 == 3) {
          if (w) s.close_window(w);
          w = nullptr;
          s.put((line + "\n").c_str());
        } else if (k % 7 == 5) {
          if (w) s.close_window(w);
          w = nullptr;
          char* p = s.reserve_line(line.size());
          std::memcpy(p, line.data(), line.size());
          s.commit_line(p + line.size());
        } else {
          if (!w || static_cast<std::size_t>(limit - w) < room) {
            if (w) s.close_window(w);
            w = s.window(room, limit);
          }
          std::memcpy(w, line.data(), line.size());
          w += line.size();
          std::memcpy(w, eol, 2);
          w += eol_len;
        }
        expected += line + "\r\n";
      }
      if (w) s.close_window(w);
    };
    const outcome_t plain = written_both_ways(io, c.block, c.free_space, fill);
    if (c.free_space < 0) {
      EXPECT_TRUE(plain.closed);
      EXPECT_TRUE(plain.contents == expected);
    } else {
      EXPECT_FALSE(plain.closed);
      EXPECT_EQ(plain.contents, expected.substr(0, static_cast<std::size_t>(c.free_space)));
    }
    // One write after the other, none of more than a unit.
    constexpr auto whole = static_cast<std::int32_t>(unit);
    std::int64_t at = 0;
    bool all_aligned = true;
    for (std::size_t i = 0; i < plain.writes.size(); ++i) {
      const span_t& piece = plain.writes[i];
      EXPECT_LE(piece.count, whole);
      // (Past a full disk each write starts where the short one ended.)
      if (c.free_space < 0) {
        EXPECT_EQ(piece.offset, at);
        at += piece.count;
      }
      const bool last = i + 1 == plain.writes.size();
      if (!last && (piece.offset % whole != 0 || piece.count != whole)) all_aligned = false;
    }
    if (c.free_space < 0) {
      EXPECT_EQ(at, static_cast<std::int64_t>(expected.size()));
      EXPECT_EQ(all_aligned, c.aligned);
    }
  }
  platform::delete_io_thread(io);
}

TEST(TextStreamTest, ConsoleGoesOutInBlocksOfItsBufferWhenRedirected) {
  memory_host_t host;
  platform::console_t& console = host.console();
  const std::string line(100, 'x');
  for (int i = 0; i < 12; ++i) {
    console.out().put((line + "\n").c_str());
    console.message_done();
  }
  EXPECT_THAT(host.out_blocks(), ElementsAre(1024u));
  console.flush();
  EXPECT_THAT(host.out_blocks(), ElementsAre(1024u, 12 * 102 - 1024u));
}

TEST(TextStreamTest, ConsoleShowsEachMessageAtOnceOnATerminal) {
  memory_host_t host;
  host.set_terminal(true);
  platform::console_t& console = host.console();
  console.out().put("\nfirst\n");
  console.message_done();
  console.out().put("\nsecond\n");
  console.message_done();
  EXPECT_THAT(host.out_blocks(), ElementsAre(9u, 10u));
  EXPECT_EQ(host.out_text(), "\r\nfirst\r\n\r\nsecond\r\n");
}

TEST(TextStreamTest, StandardErrorKeepsItsLineEndsAsTheyAre) {
  memory_host_t host;
  host.console().err().put("dat2csv: x\n");
  host.console().flush();
  EXPECT_EQ(host.err_text(), "dat2csv: x\n");
  EXPECT_EQ(host.out_text(), "");
}

}  // namespace
