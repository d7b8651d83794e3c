#include "platform/text_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/memory_host.h"

namespace {

using platform::memory_host_t;
using platform::span_t;
using platform::text_stream_t;
using testing::ElementsAre;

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

TEST(TextStreamTest, ConsoleGoesOutInBlocksOfItsBufferWhenRedirected) {
  memory_host_t host;
  const std::string line(100, 'x');
  for (int i = 0; i < 12; ++i) {
    host.out().put((line + "\n").c_str());
    host.message_done();
  }
  EXPECT_THAT(host.console_blocks(), ElementsAre(1024u));
  host.out().flush();
  EXPECT_THAT(host.console_blocks(), ElementsAre(1024u, 12 * 102 - 1024u));
}

TEST(TextStreamTest, ConsoleShowsEachMessageAtOnceOnATerminal) {
  memory_host_t host;
  host.set_terminal(true);
  host.out().put("\nfirst\n");
  host.message_done();
  host.out().put("\nsecond\n");
  host.message_done();
  EXPECT_THAT(host.console_blocks(), ElementsAre(9u, 10u));
  EXPECT_EQ(host.console(), "\r\nfirst\r\n\r\nsecond\r\n");
}

}  // namespace
