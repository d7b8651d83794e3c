#include "data_directory/resolve_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data_directory/ascii.h"
#include "platform/memory_host.h"

namespace {

using data_directory::resolve_name;
using platform::memory_host_t;

std::string resolved(memory_host_t& host, const char* name) {
  char out[256];
  EXPECT_TRUE(resolve_name(host, name, out, sizeof out));
  return out;
}

TEST(ResolveNameTest, ExactNameFirstThenTheFirstMatchInByteOrder) {
  memory_host_t host;
  host.add_file("MASTER", "");
  host.add_file("Master", "");
  host.add_file("F1.DAT", "");
  host.add_file("f1.dat", "");
  host.add_file("data/EMASTER", "");
  host.add_file("data/sub/f2.dat", "");
  EXPECT_EQ(resolved(host, "master"), "MASTER");  // 'M' 'A' sorts before 'M' 'a'
  EXPECT_EQ(resolved(host, "f1.dat"), "f1.dat");
  EXPECT_EQ(resolved(host, "F1.dat"), "F1.DAT");
  EXPECT_EQ(resolved(host, "emaster"), "emaster");  // no match: as it stands
  EXPECT_EQ(resolved(host, "data/emaster"), "data/EMASTER");
  EXPECT_EQ(resolved(host, "data/f2.dat"), "data/f2.dat");  // not in a subdirectory
  EXPECT_EQ(resolved(host, "nodir/master"), "nodir/master");
}

TEST(ResolveNameTest, OnlyAsciiLettersFoldAndTheResultMustFit) {
  memory_host_t host;
  host.add_file(
      "\x8d"
      "A",
      "");  // code page 866 letters have no case here
  EXPECT_EQ(resolved(host,
                     "\xad"
                     "a"),
            "\xad"
            "a");
  EXPECT_EQ(resolved(host,
                     "\x8d"
                     "a"),
            "\x8d"
            "A");
  host.add_file("LONGNAME", "");
  char small[8];
  EXPECT_FALSE(resolve_name(host, "longname", small, sizeof small));
  EXPECT_TRUE(data_directory::ascii_equal_nocase("f1.DAT", "F1.dat"));
  EXPECT_FALSE(data_directory::ascii_equal_nocase("f1.dat", "f1.da"));
}

// A run's names: the directory is listed once, at the first name that is not there, and the
// answers are resolve_name's; with no memory to keep the listing, every such name lists it.
TEST(ResolveNameTest, AFinderListsADirectoryOnceForAllItsNames) {
  for (const bool memory : {true, false}) {
    SCOPED_TRACE(memory ? "with memory" : "without memory");
    memory_host_t host;
    host.add_file("data/MASTER", "");
    for (int n = 1; n <= 300; ++n) host.add_file("data/F" + std::to_string(n) + ".DAT", "");
    host.add_file("data/f7.dat", "");
    host.add_file("other/F1.DAT", "");
    if (!memory) host.faults.alloc = {1, true};
    data_directory::name_finder_t finder(host);
    char out[256];
    const struct {
      const char* name;
      const char* found;
      bool lists;  // without memory
    } names[] = {{"data/master", "data/MASTER", true}, {"data/f7.dat", "data/f7.dat", false},
                 {"data/f1.dat", "data/F1.DAT", true}, {"data/f300.dat", "data/F300.DAT", true},
                 {"data/f301.dat", "data/f301.dat", true}, {"other/f1.dat", "other/F1.DAT", true},
                 {"data/f2.dat", "data/F2.DAT", true}};
    int expected_listings = 0;
    for (const auto& n : names) {
      ASSERT_TRUE(finder.resolve(n.name, out, sizeof out));
      EXPECT_STREQ(out, n.found);
      EXPECT_EQ(resolved(host, n.name), n.found);
      expected_listings += memory ? 0 : (n.lists ? 1 : 0);
    }
    // With memory: data, other, data again (the finder keeps one directory).
    const int one_shot = 6;  // resolve_name's own listings above
    EXPECT_EQ(host.listings - one_shot, memory ? 3 : expected_listings);
  }
}

// One separator between the directory and the name, whichever the user typed, and a path that
// does not fit is cut short and said so, never run past the buffer.
TEST(ResolveNameTest, JoinsADirectoryAndANameWithOneSeparator) {
  struct join_case {
    const char* dir;
    const char* name;
    std::size_t cap;
    bool fits;
    const char* joined;
  };
  const join_case cases[] = {
      {"", "master", 16, true, "master"},
      {"data", "master", 16, true, "data/master"},
      {"data/", "master", 16, true, "data/master"},
      {"C:\\data\\", "F1.DAT", 16, true, "C:\\data\\F1.DAT"},
      {"data", "master", 12, true, "data/master"},
      {"data", "master", 11, false, "data/maste"},
      {"data", "master", 5, false, "data"},
      {"data", "master", 1, false, ""},
  };
  for (const join_case& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " " + std::to_string(c.cap));
    char out[16];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(data_directory::join_path(c.dir, c.name, out, c.cap), c.fits);
    EXPECT_STREQ(out, c.joined);
    for (std::size_t i = c.cap; i < sizeof out; ++i) EXPECT_EQ(out[i], '#') << i;
  }
}

}  // namespace
