// The interface as programmers hold it: objects moved from, the end told from a failure,
// memory running out, C++20 ranges, error codes, lookups by name, seeks by date, paths.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <ranges>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "dat2csv/reader.h"
#include "platform/memory_host.h"
#include "reader/failing_new.h"
#include "reader/test_host.h"
#include "test_support/data_dir.h"
#include "test_support/files.h"

namespace {

using platform::memory_host_t;
using test_support::data_dir_t;

void rows(data_dir_t::security_t& s, int n, int first_day = 1) {
  s.rows(n, [first_day](int k, std::vector<double>& f) {
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = 10.25 + k + static_cast<double>(i);
    f[0] = 1010300 + first_day + k / 3;  // March 2001, three records a day
    f[1] = 93000 + k % 3;
  });
}

// The C++20 concepts the header promises.
static_assert(std::input_iterator<dat2csv::cursor::iterator>);
static_assert(std::sentinel_for<dat2csv::cursor::sentinel, dat2csv::cursor::iterator>);
static_assert(std::ranges::input_range<dat2csv::cursor>);
static_assert(std::is_nothrow_move_constructible_v<dat2csv::directory>);
static_assert(std::is_nothrow_copy_constructible_v<dat2csv::error>);
static_assert(std::is_error_code_enum_v<dat2csv::failure>);
static_assert(std::is_same_v<decltype(dat2csv::security::records), std::size_t>);

TEST(InterfaceTest, ObjectsMovedFromAreEmptyAndOpenAgain) {
  memory_host_t host;
  data_dir_t data(host, "data/");
  rows(data.security({.file_number = 1, .name = "IBM"}), 5);
  const reader::use_host_t on(host);
  dat2csv::directory first;
  ASSERT_FALSE(first.open("data"));
  dat2csv::directory second = std::move(first);
  // NOLINTBEGIN(bugprone-use-after-move): what is asked of a moved-from object
  EXPECT_EQ(first.size(), 0u);
  EXPECT_TRUE(first.securities().empty());
  EXPECT_EQ(first.find("IBM"), nullptr);
  EXPECT_TRUE(first.find_all("IBM").empty());
  EXPECT_EQ(first.path(), "");
  EXPECT_FALSE(first.fewer_entries());
  EXPECT_FALSE(first.emaster_missing());
  dat2csv::cursor c;
  EXPECT_EQ(c.open(first, second[0]).what(), dat2csv::failure::no_price_file);
  ASSERT_FALSE(first.open("data"));
  EXPECT_EQ(first.size(), 1u);

  ASSERT_FALSE(c.open(second, second[0]));
  dat2csv::record r;
  ASSERT_TRUE(c.next(r));
  dat2csv::cursor d = std::move(c);
  EXPECT_EQ(d.position(), 1u);
  EXPECT_EQ(d.remaining(), 4u);
  EXPECT_FALSE(c.next(r));
  EXPECT_EQ(c.read(&r, 1), 0u);
  EXPECT_FALSE(c.seek(0));
  EXPECT_FALSE(c.seek_date(2001, 3, 1));
  EXPECT_EQ(c.remaining(), 0u);
  EXPECT_FALSE(c.status());
  c.close();
  EXPECT_FALSE(c.open(second, second[0]));  // opens again
  EXPECT_EQ(c.remaining(), 5u);
  // NOLINTEND(bugprone-use-after-move)
}

// A price file cut short while a cursor reads it: the records it still holds, then the end;
// status() tells no failure, and remaining() what is left to read, none.
TEST(InterfaceTest, AFileCutShortEndsTheCursorWithoutAFailure) {
  memory_host_t host;
  data_dir_t data(host, "data/");
  rows(data.security({.file_number = 1, .field_count = 8, .name = "IBM"}), 3000);
  const reader::use_host_t on(host);
  dat2csv::directory d;
  ASSERT_FALSE(d.open("data"));
  dat2csv::cursor c;
  ASSERT_FALSE(c.open(d, d[0]));
  host.shrink_after("data/f1.dat", 1, 32 * 1500);  // after the first window
  std::vector<dat2csv::record> got(3000);
  const std::size_t n = c.read(got.data(), got.size());
  EXPECT_EQ(n, 1499u);  // the header is a record's length
  EXPECT_FALSE(c.status());
  EXPECT_EQ(c.remaining(), 0u);
  EXPECT_EQ(c.position(), 1499u);
}

// Every allocation failing in turn: each call gives out_of_memory or succeeds, never throws,
// and once it succeeds what it gives is whole. On the library's own host: the memory host's
// log takes memory of its own.
TEST(InterfaceTest, MemoryRunningOutIsAnErrorNeverAThrow) {
  test_support::temp_dir_t top;
  const std::string dir = top / "data";
  {
    std::filesystem::create_directory(dir);
    data_dir_t data(platform::default_host(), dir + "/");
    for (int n = 1; n <= 6; ++n)
      rows(data.security({.file_number = n, .name = std::string("S").append(std::to_string(n))}),
           40);
  }
  const std::filesystem::path where(dir);  // the caller's conversion, before any fails
  bool opened = false;
  for (long nth = 1; !opened && nth < 10000; ++nth) {
    dat2csv::directory d;
    dat2csv::cursor c;
    reader::fail_allocations_from(nth);
    const dat2csv::error e = d.open(where);
    dat2csv::error f;
    if (!e) f = c.open(d, d[5]);
    reader::fail_allocations_from(0);
    if (e) {
      EXPECT_EQ(e.what(), dat2csv::failure::out_of_memory) << nth;
      EXPECT_EQ(d.size(), 0u) << nth;
      continue;
    }
    ASSERT_EQ(d.size(), 6u) << nth;
    EXPECT_EQ(d[5].name, "S6");
    if (f) {
      EXPECT_EQ(f.what(), dat2csv::failure::out_of_memory) << nth;
      continue;
    }
    EXPECT_EQ(c.remaining(), 40u);
    opened = true;
  }
  EXPECT_TRUE(opened);
}

TEST(InterfaceTest, TheCursorIsAnInputRange) {
  memory_host_t host;
  data_dir_t data(host, "data/");
  rows(data.security({.file_number = 1, .name = "IBM"}), 30);
  const reader::use_host_t on(host);
  dat2csv::directory d;
  ASSERT_FALSE(d.open("data"));
  dat2csv::cursor c;
  ASSERT_FALSE(c.open(d, d[0]));
  std::vector<float> closes;
  auto later = c | std::views::filter([](const dat2csv::record& r) { return r.date.day >= 5; }) |
               std::views::take(4);
  std::ranges::for_each(later, [&closes](const dat2csv::record& r) { closes.push_back(r.close); });
  // Days 1 to 10, three records each: the first of day 5 is record 12.
  EXPECT_EQ(closes, (std::vector<float>{27.25f, 28.25f, 29.25f, 30.25f}));  // close: field 5
  auto it = c.begin();
  it++;
  EXPECT_NE(it, c.end());
}

TEST(InterfaceTest, FailuresAreErrorCodes) {
  const std::error_code ec = dat2csv::failure::no_master;
  EXPECT_TRUE(ec);
  EXPECT_EQ(ec.category().name(), std::string_view("dat2csv"));
  EXPECT_EQ(ec.message(), "master cannot be opened");
  EXPECT_EQ(ec, dat2csv::failure::no_master);
  EXPECT_FALSE(std::error_code(dat2csv::failure::none));
  EXPECT_STREQ(dat2csv::to_string(dat2csv::failure::not_regular_file), "not a regular file");
  std::string version = std::to_string(DAT2CSV_VERSION_MAJOR) + "." +
                        std::to_string(DAT2CSV_VERSION_MINOR) + "." +
                        std::to_string(DAT2CSV_VERSION_PATCH);
  EXPECT_EQ(version, dat2csv::version());
}

// Names as files are found: exactly first, then in ASCII case; every security of a name, an
// intraday and a daily one among them.
TEST(InterfaceTest, NamesAreFoundExactlyFirstAndAllOfThem) {
  memory_host_t host;
  data_dir_t data(host, "data/");
  rows(data.security({.file_number = 1, .name = "P"}), 3);
  rows(data.security({.file_number = 2, .name = "p"}), 3);
  rows(data.security({.file_number = 3, .name = "IBM"}), 3);
  rows(data.security({.file_number = 4, .field_count = 7, .period = 'D', .name = "IBM"}), 3);
  const reader::use_host_t on(host);
  dat2csv::directory d;
  ASSERT_FALSE(d.open(std::filesystem::path("data")));
  const auto numbers = [&d](std::string_view name) {
    std::vector<int> found;
    for (const dat2csv::security* s : d.find_all(name)) found.push_back(s->file_number);
    return found;
  };
  struct case_t {
    const char* name;
    std::vector<int> files;
  };
  const case_t cases[] = {
      {"p", {2}},      {"P", {1}},      {"ibm", {3, 4}}, {"IBM", {3, 4}},
      {"F4.DAT", {4}}, {"f4.dat", {4}}, {"nothing", {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(numbers(c.name), c.files);
    const dat2csv::security* first = d.find(std::string_view(c.name));
    EXPECT_EQ(first ? first->file_number : 0, c.files.empty() ? 0 : c.files[0]);
  }
}

// The first record on or after a date, counting from record 0, as --from picks it.
TEST(InterfaceTest, SeekByDate) {
  memory_host_t host;
  data_dir_t data(host, "data/");
  rows(data.security({.file_number = 1, .name = "IBM"}), 30, 3);  // 3 to 12 March
  const reader::use_host_t on(host);
  dat2csv::directory d;
  ASSERT_FALSE(d.open("data"));
  dat2csv::cursor c;
  ASSERT_FALSE(c.open(d, d[0]));
  struct case_t {
    int year, month, day;
    bool found;
    std::size_t at;
  };
  const case_t cases[] = {
      {2001, 3, 3, true, 0},   {2001, 3, 5, true, 6},    {1999, 12, 31, true, 0},
      {2001, 3, 12, true, 27}, {2001, 3, 13, false, 30}, {2001, 2, 40, true, 0},
  };
  for (const case_t& k : cases) {
    SCOPED_TRACE(testing::Message() << k.year << "-" << k.month << "-" << k.day);
    ASSERT_TRUE(c.seek(17));
    EXPECT_EQ(c.seek_date(k.year, k.month, k.day), k.found);
    EXPECT_EQ(c.position(), k.at);
    EXPECT_FALSE(c.status());
  }
  dat2csv::record r;
  ASSERT_TRUE(c.seek_date(2001, 3, 4));
  ASSERT_TRUE(c.next(r));
  EXPECT_EQ(r.date.day, 4);
}

#ifndef _WIN32
// A FIFO at master is no directory's index: told as such, without blocking; one at emaster is
// a missing emaster.
TEST(InterfaceTest, AFifoIsNotARegularFile) {
  test_support::temp_dir_t top;
  const std::string dir = top / "fifo";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir + "/master").c_str(), 0644), 0);
  dat2csv::directory d;
  const dat2csv::error e = d.open(dir);
  EXPECT_EQ(e.what(), dat2csv::failure::no_master);
  EXPECT_EQ(e.code(), dat2csv::failure::not_regular_file);
  EXPECT_EQ(e.message(), dir + "/master: cannot open: not a regular file");

  const std::string other = top / "other";
  ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
  {
    data_dir_t data(platform::default_host(), other + "/");
    rows(data.security({.file_number = 1, .name = "IBM"}), 3);
  }
  ASSERT_EQ(std::remove((other + "/emaster").c_str()), 0);
  ASSERT_EQ(::mkfifo((other + "/emaster").c_str(), 0644), 0);
  ASSERT_FALSE(d.open(std::filesystem::path(other)));
  EXPECT_TRUE(d.emaster_missing());
  EXPECT_EQ(d.size(), 1u);
}
#endif

// A NUL inside a path names no file of the directory: never the part before it.
TEST(InterfaceTest, APathWithANulOpensNothing) {
  memory_host_t host;
  data_dir_t data(host, "data/");
  rows(data.security({.file_number = 1, .name = "IBM"}), 3);
  const reader::use_host_t on(host);
  dat2csv::directory d;
  const dat2csv::error e = d.open(std::string("data\0more", 9));
  EXPECT_EQ(e.what(), dat2csv::failure::no_master);
  EXPECT_EQ(d.size(), 0u);
}

}  // namespace
