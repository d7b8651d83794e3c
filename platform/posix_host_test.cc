#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/memory_host.h"
#include "test_support/files.h"

namespace {

using platform::default_host;
using test_support::temp_dir_t;

void collect(void* context, const char* name) {
  static_cast<std::set<std::string>*>(context)->insert(name);
}

TEST(PosixHostTest, ListsADirectoryWithoutItsDotEntries) {
  temp_dir_t dir;
  test_support::write_file(dir / "MASTER", "m");
  test_support::write_file(dir / "f1.dat", "lower");
  std::set<std::string> names;
  ASSERT_TRUE(default_host().list_dir(dir.path().c_str(), collect, &names));
  EXPECT_EQ(names, (std::set<std::string>{"MASTER", "f1.dat"}));
  EXPECT_FALSE(default_host().list_dir((dir / "missing").c_str(), collect, &names));
}

TEST(PosixHostTest, OpensOnlyRegularFiles) {
  temp_dir_t dir;
  ASSERT_EQ(::mkfifo((dir / "master").c_str(), 0666), 0);
  ASSERT_EQ(::mkdir((dir / "emaster").c_str(), 0777), 0);
  EXPECT_EQ(default_host().open((dir / "master").c_str(), 0), -1);  // would block otherwise
  EXPECT_EQ(default_host().open((dir / "emaster").c_str(), 0), -1);
  EXPECT_EQ(default_host().open((dir / "missing").c_str(), 0), -1);
}

// Temporary names carry 60 random bits: names planted ahead in a shared directory, as a count
// from 0 after the process id would have been, never block a CSV.
TEST(PosixHostTest, TemporaryNamesCannotBePlantedAhead) {
  temp_dir_t dir;
  for (int n = 0; n < 200; ++n)
    test_support::write_file(
        dir / (".dat2csv-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp"),
        "planted");
  std::set<std::string> names;
  for (int k = 0; k < 20; ++k) {
    char temp[4096];
    const std::int16_t h = default_host().create_temp((dir / "IBM.csv").c_str(), temp, sizeof temp);
    ASSERT_GE(h, 0);
    default_host().close(h);
    const std::string name = std::string(temp).substr(dir.path().size() + 1);
    EXPECT_EQ(name.size(), 9u + 12u + 4u) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdefghijklmnopqrstuv", 9), 21u) << name;
    names.insert(name);
    default_host().remove(temp);
  }
  EXPECT_EQ(names.size(), 20u);
}

TEST(PosixHostTest, PositionedTransfersAndSize) {
  temp_dir_t dir;
  platform::host_t& host = default_host();
  const std::int16_t h = host.create((dir / "f.dat").c_str());
  ASSERT_GE(h, 0);
  EXPECT_EQ(host.write(h, "0123456789", 10), 10);
  EXPECT_EQ(host.write_at(h, 2, "ab", 2), 2);
  char buf[8] = {};
  platform::error_t why = -1;
  EXPECT_EQ(host.read_at(h, 8, buf, 8, why), 2);  // stops at the end of the file
  EXPECT_EQ(why, 0);
  EXPECT_EQ(std::string(buf), "89");
  EXPECT_EQ(host.read_at(h, -1, buf, 8, why), 0);
  EXPECT_EQ(host.seek(h, 0, platform::from::end), 10);
  EXPECT_TRUE(host.close(h));
  EXPECT_EQ(test_support::read_file(dir / "f.dat"), "01ab456789");
}

// Room is set aside from where the next write goes, after bytes already written too: those stay
// as they are, the writes go on after them, and room that cannot be had leaves the file as it
// was.
TEST(PosixHostTest, RoomIsSetAsideFromWhereTheNextWriteGoes) {
  temp_dir_t dir;
  platform::host_t& host = default_host();
  const std::int16_t h = host.create((dir / "f.csv").c_str());
  ASSERT_GE(h, 0);
  ASSERT_EQ(host.write_block(h, "0123456789", 10), 10u);
  if (!host.preallocate(h, 100)) {
    EXPECT_TRUE(host.close(h));
    GTEST_SKIP() << "no room to be had on this file system";
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir / "f.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 100);
  EXPECT_FALSE(host.preallocate(h, 10));  // no room before the next write
  ASSERT_EQ(host.write_block(h, "ab", 2), 2u);
  EXPECT_TRUE(host.trim(h, 12));
  EXPECT_FALSE(host.preallocate(h, std::int64_t{1} << 62));  // more than any disk
  ASSERT_EQ(host.write_block(h, "cd", 2), 2u);
  EXPECT_TRUE(host.close(h));
  EXPECT_EQ(test_support::read_file(dir / "f.csv"), "0123456789abcd");
}

// A block of any size is read in one call, from this host (one read) and from a host with only
// read_at (in its pieces) alike: to the end of the file, and nothing from before its start.
TEST(PosixHostTest, ReadsABlockOfAnySize) {
  temp_dir_t dir;
  std::string bytes(300000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  const std::string path = dir / "f.dat";
  {
    platform::host_t& host = default_host();
    const std::int16_t h = host.create(path.c_str());
    ASSERT_GE(h, 0);
    ASSERT_EQ(host.write_block(h, bytes.data(), bytes.size()), bytes.size());
    ASSERT_TRUE(host.close(h));
  }
  platform::memory_host_t memory;
  memory.add_file("f.dat", bytes);
  struct case_t {
    std::int32_t off;
    std::size_t n;
    std::size_t got;
  };
  const case_t cases[] = {
      {0, 300000, 300000}, {1000, 250000, 250000}, {1000, 400000, 299000}, {300000, 10, 0},
      {-1, 10, 0},         {61439, 61442, 61442}};
  for (platform::host_t* host : {&default_host(), static_cast<platform::host_t*>(&memory)}) {
    const std::int16_t h = host->open(host == &memory ? "f.dat" : path.c_str(), 0);
    ASSERT_GE(h, 0);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (host == &memory ? "pieces " : "posix ") << c.off);
      std::string buf(c.n, '?');
      platform::error_t why = -1;
      ASSERT_EQ(host->read_block_at(h, c.off, buf.data(), c.n, why), c.got);
      EXPECT_EQ(why, 0);
      EXPECT_EQ(buf.substr(0, c.got), bytes.substr(c.off < 0 ? 0 : c.off, c.got));
    }
    EXPECT_TRUE(host->close(h));
  }
}

// The default number of jobs: a run pinned to fewer processors than the machine has must see
// only those.
TEST(PosixHostTest, CountsTheProcessorsOfTheAffinityMask) {
  cpu_set_t mask;
  ASSERT_EQ(::sched_getaffinity(0, sizeof mask, &mask), 0);
  EXPECT_EQ(default_host().processors(), static_cast<unsigned>(CPU_COUNT(&mask)));
  int first = 0;
  while (!CPU_ISSET(first, &mask)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned pinned = default_host().processors();
  ASSERT_EQ(::sched_setaffinity(0, sizeof mask, &mask), 0);
  EXPECT_EQ(pinned, 1u);
}

}  // namespace

namespace {

// A temporary file is made, put in place and removed through its directory's descriptor: the
// directory (or a parent) renamed meanwhile orphans none and sends no CSV elsewhere, even when
// another directory takes the old name.
TEST(PosixHostTest, TemporariesFollowTheirDirectoryThroughARename) {
  temp_dir_t top;
  platform::host_t& host = default_host();
  ASSERT_TRUE(host.make_directories((top / "rno/out").c_str()));
  const std::string csv = top / "rno/out/IBM.csv";
  char placed[4096];
  char removed[4096];
  const std::int16_t a = host.create_temp(csv.c_str(), placed, sizeof placed);
  const std::int16_t b = host.create_temp(csv.c_str(), removed, sizeof removed);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_EQ(host.write(a, "rows", 4), 4);
  ASSERT_TRUE(host.close(a));
  ASSERT_TRUE(host.close(b));
  ASSERT_EQ(::rename((top / "rno").c_str(), (top / "rno2").c_str()), 0);
  ASSERT_TRUE(host.make_directories((top / "rno/out").c_str()));  // planted at the old name
  EXPECT_TRUE(host.put_in_place(placed, csv.c_str(), false, nullptr));
  EXPECT_TRUE(host.remove(removed));
  EXPECT_EQ(test_support::files_in(top / "rno2/out"), std::vector<std::string>{"IBM.csv"});
  EXPECT_EQ(test_support::read_file(top / "rno2/out/IBM.csv"), "rows");
  EXPECT_TRUE(test_support::files_in(top / "rno/out").empty());
}

}  // namespace
