// The public library: every way of reading gives the same records, every failure has its
// reason, and it leaves the calling process alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dat2csv/reader.h"
#include "platform/memory_host.h"
#include "reader/test_host.h"
#include "test_support/data_dir.h"
#include "test_support/files.h"

namespace {

using platform::memory_host_t;
using test_support::data_dir_t;

// Comparing bit patterns rather than values lets a NaN match itself and tells 0.0 from -0.0,
// neither of which == on floats does.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Fills field i of row k with 10.25 + k + i, so a value read back tells both its row and its
// column; the date and time then overwrite the first two fields. The expectations in the tests
// recompute this formula, so the two must change together.
void rows(data_dir_t::security_t& s, int n) {
  s.rows(n, [](int k, std::vector<double>& f) {
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = 10.25 + k + static_cast<double>(i);
    // Dates are stored as (year - 1900) * 10000 + month * 100 + day, so row 0 is 15 March 2001.
    // Rows whose k % 20 is 17 to 19 give 32 to 34 March, and rows 3, 100, 197 and so on get a half
    // added (row 3 is 1010318.5): both make dates that must be refused.
    f[0] = 1010315 + k % 20 + (k % 97 == 3 ? 0.5 : 0);
    // Times run from 09:30 to 09:99, so minutes of 60 and over are stored too and must be refused.
    // In a security with no time field this overwrites its first price instead; the tests check
    // the close, which is field 3 or later.
    if (f.size() > 1) f[1] = 93000 + 100 * (k % 70);
  });
}

// Sound, damaged and odd securities of every period and field count.
void every_kind(data_dir_t& d) {
  rows(d.security({.file_number = 1, .field_count = 8, .name = "IBM"}), 700);
  rows(d.security({.file_number = 2, .field_count = 6, .name = "\x91\x81\x85\x90"}), 40);
  rows(d.security({.file_number = 3, .field_count = 5, .period = 'D', .name = "GAZP DAILY"}), 90);
  rows(d.security({.file_number = 4, .field_count = 7, .period = 'W', .name = "WEEK"}), 30);
  // The header is given 900 as its last record while 20 rows are written, so a record count taken
  // from the header alone would promise rows the file cannot supply.
  rows(d.security({.file_number = 5, .field_count = 7, .name = "BIG", .last_record = 900}), 20);
  // Seven four-byte fields take 28 bytes; a record length of 27 leaves the last one incomplete.
  rows(d.security({.file_number = 6, .field_count = 7, .name = "SHORT", .record_length = 27}), 2);
  d.security({.file_number = 7, .name = "GONE", .price_file = false});
  rows(d.security({.file_number = 8, .field_count = 4, .period = 'D', .name = "FOUR"}), 3);
  rows(d.security({.file_number = 9, .field_count = 7, .name = ""}), 3);
  // One more than the nine entries written: directory::open then takes the number master really
  // holds and sets the flag that fewer_entries() gives.
  d.set_entry_count(10);
}

// Every security of every kind read by one, in batches and by columns, after a seek: the same
// records, bit for bit, and the stored values of the fixture.
TEST(ApiTest, EveryWayOfReadingGivesTheSameRecords) {
  memory_host_t host;
  data_dir_t data(host, "data/");
  every_kind(data);
  // directory::open asks for the library's host at each call, so the memory host has to be in
  // place before the open, or the files built above would not be found.
  const reader::use_host_t on(host);
  dat2csv::directory dir;
  ASSERT_FALSE(dir.open("data"));
  EXPECT_TRUE(dir.fewer_entries());
  ASSERT_EQ(dir.size(), 9u);
  for (std::size_t i = 0; i < dir.size(); ++i) {
    const dat2csv::security& s = dir[i];
    SCOPED_TRACE(s.name);
    dat2csv::cursor one;
    const dat2csv::error opened = one.open(dir, s);
    // Of the damage built here only a missing price file makes the open fail. A security with no
    // records to give and no system error opens without error, and its cursor simply reads
    // nothing.
    EXPECT_EQ(opened.what(), s.damage.price_file_missing ? dat2csv::failure::no_price_file
                                                         : dat2csv::failure::none);
    std::vector<dat2csv::record> got;
    for (const dat2csv::record& r : one) got.push_back(r);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(s.records));
    dat2csv::cursor batched;
    std::vector<dat2csv::record> batch(got.size() + 3);
    if (!got.empty()) {
      ASSERT_FALSE(batched.open(dir, s));
      // The batch size does not divide the row counts, so the second read starts in the middle: 40
      // rows come as 7 and then 33. A security with 3 rows gives all of them here and 0 in the
      // next read.
      ASSERT_EQ(batched.read(batch.data(), 7), std::min<std::size_t>(7, got.size()));
      // Asks for more than is left on purpose: reaching the cursor's end gives a short count.
      ASSERT_EQ(batched.read(batch.data() + 7, batch.size()), got.size() > 7 ? got.size() - 7 : 0);
    }
    for (std::size_t k = 0; k < got.size(); ++k) {
      const auto& g = got[k];
      const auto& b = batch[k];
      ASSERT_EQ(bits(g.raw_date), bits(b.raw_date)) << k;
      ASSERT_EQ(bits(g.raw_time), bits(b.raw_time)) << k;
      ASSERT_EQ(g.date.days_since_epoch, b.date.days_since_epoch) << k;
      ASSERT_EQ(g.time.seconds_since_midnight, b.time.seconds_since_midnight) << k;
      // The fixture's values: the date, the time, then 10.25 + k + field.
      const float date =
          static_cast<float>(1010315 + static_cast<int>(k) % 20 + (k % 97 == 3 ? 0.5 : 0));
      ASSERT_EQ(bits(g.raw_date), bits(date)) << k;
      // Row 16 is 31 March, the last real day of the run, and row 17 would be the 32nd. Row 100
      // has k % 20 of 0 but carries the half, so it is refused as well.
      ASSERT_EQ(g.date.valid, k % 97 != 3 && k % 20 <= 16) << k;  // to 31 March
      if (g.date.valid) {
        ASSERT_EQ(g.date.year * 10000 + g.date.month * 100 + g.date.day,
                  20010315 + static_cast<int>(k) % 20);
      }
      // The position of the first price among the stored fields: the date is field 0, and the
      // time, where there is one, is field 1.
      const int first_price = s.has_time ? 2 : 1;
      // Three prices come before the close when there is an open, two when there is not. Row 0 of
      // IBM gives 10.25 + 0 + 2 + 3 = 15.25; row 0 of GAZP, with no time and no open, gives 10.25
      // + 0 + 1 + 2 = 13.25.
      const float close =
          static_cast<float>(10.25 + static_cast<double>(k) + first_price + (s.has_open ? 3 : 2));
      ASSERT_EQ(bits(g.close), bits(close)) << k;
      if (s.has_time) {
        const int minute = 30 + static_cast<int>(k) % 70;  // from 09:30, to 09:99
        ASSERT_EQ(g.time.valid, minute < 60) << k;
        if (minute < 60) {
          ASSERT_EQ(g.time.hour * 100 + g.time.minute, 900 + minute) << k;
        }
      }
    }
    // The columnar read, after a seek, gives the same as the records from there.
    if (got.size() < 3) continue;
    dat2csv::cursor by_columns;
    ASSERT_FALSE(by_columns.open(dir, s));
    // Positions count from 0, so column element k must match got[k + 2].
    ASSERT_TRUE(by_columns.seek(2));
    const std::size_t n = got.size() - 2;
    std::vector<std::int32_t> date(n), time(n);
    std::vector<float> open(n), high(n), low(n), close(n), volume(n), oi(n), raw(n);
    dat2csv::columns c;
    c.date = date.data();
    c.time = time.data();
    c.open = open.data();
    c.high = high.data();
    c.low = low.data();
    c.close = close.data();
    c.volume = volume.data();
    c.oi = oi.data();
    c.raw_date = raw.data();
    // Five more than remain are asked for, and the read must stop at the cursor's end: for IBM,
    // 703 asked and 698 given.
    ASSERT_EQ(by_columns.read(c, n + 5), n);
    for (std::size_t k = 0; k < n; ++k) {
      const auto& g = got[k + 2];
      // A column has no valid flag of its own, so a refused date or time shows as invalid_value.
      ASSERT_EQ(date[k], g.date.valid ? g.date.days_since_epoch : dat2csv::columns::invalid_value);
      ASSERT_EQ(time[k],
                g.time.valid ? g.time.seconds_since_midnight : dat2csv::columns::invalid_value);
      ASSERT_EQ(bits(close[k]), bits(g.close));
      ASSERT_EQ(bits(oi[k]), bits(g.oi));
      ASSERT_EQ(bits(raw[k]), bits(g.raw_date));
    }
  }
  // Securities keep master's order, damaged ones included, so dir[i] is file number i + 1 here.
  // The name was stored in CP866 and is given in UTF-8.
  EXPECT_EQ(dir[1].name, "\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0");  // СБЕР
  EXPECT_EQ(dir[2].name, "GAZP");
  EXPECT_EQ(dir[8].name, "f9");  // no name: the price file's stem
  EXPECT_TRUE(dir[0].has_time && dir[0].has_open && dir[0].has_oi);
  EXPECT_FALSE(dir[2].has_time || dir[2].has_open || dir[2].has_oi);
  // find tries an exact match over the whole list first and ASCII case after that, and returns a
  // pointer into the directory's own list. The next line is found by its price file's name, not by
  // the security's.
  EXPECT_EQ(dir.find("gazp"), &dir[2]);
  EXPECT_EQ(dir.find("F4.DAT"), &dir[3]);
  EXPECT_EQ(dir.find("LKOH"), nullptr);
}

// The stored values sit on the edges of the calendar: 700101 is the epoch day itself, 1000229 a
// leap day in a century year, and 101 is year 0, month 1, day 1, which falls before the epoch and
// must give a negative count.
TEST(ApiTest, DatesAsDaysAndTimesAsSeconds) {
  memory_host_t host;
  data_dir_t data(host);
  data.security({.file_number = 1, .field_count = 6, .name = "CAL"})
      .row({700101, 0, 1, 2, 3, 4})
      .row({1010315, 93059, 1, 2, 3, 4})
      .row({1000229, 235959, 1, 2, 3, 4})
      .row({101, 240000, 1, 2, 3, 4});
  const reader::use_host_t on(host);
  dat2csv::directory dir;
  ASSERT_FALSE(dir.open(""));
  dat2csv::cursor c;
  ASSERT_FALSE(c.open(dir, dir[0]));
  dat2csv::record r[4];
  ASSERT_EQ(c.read(r, 4), 4u);
  EXPECT_EQ(r[0].date.days_since_epoch, 0);
  EXPECT_EQ(r[1].date.days_since_epoch, 11396);  // 2001-03-15
  EXPECT_EQ(r[1].time.seconds_since_midnight, 9 * 3600 + 30 * 60 + 59);
  EXPECT_EQ(r[1].time.second, 59);
  EXPECT_EQ(r[2].date.days_since_epoch, 11016);  // 2000-02-29
  EXPECT_EQ(r[2].time.seconds_since_midnight, 86399);
  EXPECT_EQ(r[3].date.days_since_epoch, -25567);  // 1900-01-01
  // 240000 is refused, not carried over as midnight of the next day.
  EXPECT_FALSE(r[3].time.valid);
}

// Every failure has its reason, its system error and the path as opened.
TEST(ApiTest, EveryFailureHasItsReason) {
  // One way for the directory's open to fail: build spoils a sound directory, open is the path
  // then given to the library, and the rest is what the error must tell.
  struct reason_case {
    const char* label;
    std::function<void(data_dir_t&, memory_host_t&)> build;
    const char* open;
    dat2csv::failure what;
    int code;
    const char* path;
    const char* message;
  };
  // A master of 5 bytes opens well and fails only on its header length, so its code is 0: there is
  // no system error to pass on. In the last case the path proves that the failed buffer was
  // noticed by the check in the open, since an exception caught there would give an empty path.
  const reason_case cases[] = {
      {"MissingDirectory", [](data_dir_t&, memory_host_t&) {}, "nothere",
       dat2csv::failure::no_master, ENOENT, "nothere/master",
       "nothere/master: cannot open: No such file or directory"},
      {"DamagedMaster", [](data_dir_t& d, memory_host_t&) { d.put("master", "short"); }, "data",
       dat2csv::failure::damaged_master, 0, "data/master",
       "data/master: damaged: shorter than its 53-byte header"},
      {"NoMemory", [](data_dir_t&, memory_host_t& host) { host.faults.alloc = {.countdown = 1}; },
       "data", dat2csv::failure::out_of_memory, ENOMEM, "data/master",
       "data/master: cannot open: Cannot allocate memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    memory_host_t host;
    data_dir_t data(host, "data/");
    // The directory is sound before build runs, so a failure comes from what the case changed or
    // from the path it opens.
    rows(data.security({.file_number = 1, .name = "IBM"}), 2);
    c.build(data, host);
    // The object is made (its buffers allocated) when it opens.
    const reader::use_host_t on(host);
    dat2csv::directory dir;
    const dat2csv::error e = dir.open(c.open);
    EXPECT_TRUE(e);
    EXPECT_EQ(e.what(), c.what);
    EXPECT_EQ(e.code().value(), c.code);
    EXPECT_EQ(e.path(), c.path);
    EXPECT_EQ(e.message(), c.message);
    // A failed open forgets whatever it had gathered; the error holds its own text, so its path
    // and message outlive that.
    EXPECT_TRUE(dir.securities().empty());
  }
  // A missing price file: the security is listed with its damage, and its open says why.
  memory_host_t host;
  data_dir_t data(host, "data/");
  data.security({.file_number = 3, .name = "GONE", .price_file = false});
  const reader::use_host_t on(host);
  dat2csv::directory dir;
  ASSERT_FALSE(dir.open("data"));
  ASSERT_EQ(dir.size(), 1u);
  EXPECT_TRUE(dir[0].damage.price_file_missing);
  dat2csv::cursor cursor;
  // The reason was recorded when the directory opened: the cursor returns it without trying the
  // price file again.
  const dat2csv::error e = cursor.open(dir, dir[0]);
  EXPECT_EQ(e.what(), dat2csv::failure::no_price_file);
  EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(e.path(), "data/f3.dat");
}

#ifndef _WIN32
// On the real host: a file given as the directory, and a directory the user may not read.
TEST(ApiTest, ReasonsOfTheRealHost) {
  test_support::temp_dir_t top;
  test_support::write_file(top / "file", "not a directory");
  dat2csv::directory dir;
  dat2csv::error e = dir.open(top / "file");
  EXPECT_EQ(e.what(), dat2csv::failure::no_master);
  EXPECT_EQ(e.code(), std::errc::not_a_directory);
  EXPECT_EQ(e.path(), top / "file/master");

  // A price file that is there but cannot be used gives the system's reason, not "missing";
  // one that is no regular file is refused without blocking.
  {
    const std::string odd = top / "odd";
    ASSERT_EQ(::mkdir(odd.c_str(), 0755), 0);
    data_dir_t data(platform::default_host(), odd + "/");
    // Master names f1.dat to f4.dat but the fixture creates none of them, which leaves the names
    // free for the odd objects below.
    for (int n = 1; n <= 4; ++n)
      data.security({.file_number = n, .name = "S", .price_file = false});
    ASSERT_EQ(::mkdir((odd + "/f1.dat").c_str(), 0755), 0);
    // A link to itself, which the system gives up on as a loop.
    ASSERT_EQ(::symlink("f2.dat", (odd + "/f2.dat").c_str()), 0);
    // Opening a pipe for reading normally waits for a writer, so a library that did not refuse it
    // would hang the test here.
    ASSERT_EQ(::mkfifo((odd + "/f3.dat").c_str(), 0644), 0);
    dat2csv::directory d;
    ASSERT_FALSE(d.open(odd));
    // In the order of the file numbers; f4.dat is left absent, so that a plain missing file is
    // told apart from the other three.
    const std::error_code reasons[] = {make_error_code(std::errc::is_a_directory),
                                       make_error_code(std::errc::too_many_symbolic_link_levels),
                                       make_error_code(dat2csv::failure::not_regular_file),
                                       make_error_code(std::errc::no_such_file_or_directory)};
    for (std::size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      dat2csv::cursor c;
      const dat2csv::error why = c.open(d, d[i]);
      EXPECT_EQ(why.what(), dat2csv::failure::no_price_file);
      // Error codes are equal only when their categories are too, so the system reasons must come
      // in the generic category and the pipe's in the library's own.
      EXPECT_EQ(why.code(), reasons[i]);
    }
  }

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
  const std::string locked = top / "locked";
  ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
  {
    data_dir_t data(platform::default_host(), locked + "/");
    rows(data.security({.file_number = 1, .name = "IBM"}), 2);
  }
  {
    ASSERT_EQ(::mkdir((locked + "/open").c_str(), 0755), 0);
    data_dir_t data(platform::default_host(), locked + "/open/");
    rows(data.security({.file_number = 1, .name = "IBM"}), 2);
    ASSERT_EQ(::chmod((locked + "/open/f1.dat").c_str(), 0000), 0);
  }
  // Done after the fixture has written its files: they belong to root, so mode 0600 shuts out the
  // user the child becomes.
  ASSERT_EQ(::chmod((locked + "/master").c_str(), 0600), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0711), 0);  // passable, not listable
  // Giving up root cannot be undone, so it happens in a child, and the parent keeps the rights it
  // started with. Test assertions made in the child would not reach the parent, so the exit status
  // carries the result: each number from 1 to 4 names the step that failed.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user is no longer root, setgid would be refused.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    dat2csv::directory other;
    const dat2csv::error denied = other.open(locked);
    if (denied.what() != dat2csv::failure::no_master ||
        denied.code() != std::errc::permission_denied)
      ::_exit(1);
    // A price file the user may not read, in a directory they may: denied, not missing.
    dat2csv::directory open_dir;
    // Master is readable here and only f1.dat is closed, so the directory must open and list its
    // one security; the refusal belongs to the cursor.
    if (open_dir.open(locked + "/open") || open_dir.size() != 1) ::_exit(3);
    dat2csv::cursor c;
    const dat2csv::error unreadable = c.open(open_dir, open_dir[0]);
    ::_exit(unreadable.what() == dat2csv::failure::no_price_file &&
                    unreadable.code() == std::errc::permission_denied
                ? 0
                : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // On failure the raw status is printed; on Linux the exit code is its second byte, so code 4
  // shows as 1024.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A program's own SIGINT and SIGTERM handlers stay its own while it uses the library.
volatile sig_atomic_t interrupts_seen = 0;
// A handler may safely do little more than write a volatile sig_atomic_t, so it counts and leaves
// the checking to the test.
void count_interrupt(int) { interrupts_seen = interrupts_seen + 1; }

TEST(ApiTest, TheCallersSignalHandlersStayItsOwn) {
  test_support::temp_dir_t top;
  {
    data_dir_t data(platform::default_host(), top.path() + "/");
    rows(data.security({.file_number = 1, .name = "IBM"}), 50);
  }
  struct sigaction mine {};
  mine.sa_handler = count_interrupt;
  sigemptyset(&mine.sa_mask);
  struct sigaction before_int {};
  struct sigaction before_term {};
  // Installed before the library is first used in this test, so a handler set by an open or a read
  // would displace these and the count would fall short of 2. The old actions are kept to be put
  // back at the end.
  ASSERT_EQ(::sigaction(SIGINT, &mine, &before_int), 0);
  ASSERT_EQ(::sigaction(SIGTERM, &mine, &before_term), 0);
  {
    dat2csv::directory dir;
    ASSERT_FALSE(dir.open(top.path()));
    dat2csv::cursor c;
    ASSERT_FALSE(c.open(dir, dir[0]));
    int n = 0;
    for (const dat2csv::record& r : c) n += r.date.valid ? 1 : 0;
    EXPECT_GT(n, 0);
    ::raise(SIGINT);
    ::raise(SIGTERM);
  }
  // raise returns only after the handler has run in this thread, so both signals are already
  // counted.
  EXPECT_EQ(interrupts_seen, 2);
  ::sigaction(SIGINT, &before_int, nullptr);
  ::sigaction(SIGTERM, &before_term, nullptr);
}
#endif

// Separate objects on separate threads, at once, read what one thread reads.
TEST(ApiTest, SeparateObjectsOnSeparateThreads) {
  test_support::temp_dir_t top;
  {
    data_dir_t data(platform::default_host(), top.path() + "/");
    for (int n = 1; n <= 30; ++n)
      rows(data.security({.file_number = n, .name = std::string("S").append(std::to_string(n))}),
           300);
  }
  // Folds each close and its date into one number. A failed open leaves records out instead of
  // reporting, so a failure shows as a shorter list.
  const auto read_all = [&top] {
    std::vector<std::uint32_t> out;
    dat2csv::directory dir;
    if (dir.open(top.path())) return out;
    for (const dat2csv::security& s : dir.securities()) {
      dat2csv::cursor c;
      if (c.open(dir, s)) continue;
      for (const dat2csv::record& r : c)
        out.push_back(bits(r.close) ^ static_cast<std::uint32_t>(r.date.days_since_epoch));
    }
    return out;
  };
  const std::vector<std::uint32_t> alone = read_all();
  // Checks the reference itself first: otherwise eight empty results could equal an empty
  // reference.
  ASSERT_EQ(alone.size(), 30u * 300u);
  std::vector<std::vector<std::uint32_t>> results(8);
  std::vector<std::thread> threads;
  // Each thread writes to its own element, and results is never resized while they run, so the
  // references stay good and no lock is needed.
  for (auto& r : results) threads.emplace_back([&r, &read_all] { r = read_all(); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, alone);
}

TEST(ApiTest, ObjectsMove) {
  memory_host_t host;
  data_dir_t data(host);
  rows(data.security({.file_number = 1, .name = "IBM"}), 5);
  const reader::use_host_t on(host);
  dat2csv::directory first;
  ASSERT_FALSE(first.open(""));
  dat2csv::directory moved = std::move(first);
  ASSERT_EQ(moved.size(), 1u);
  dat2csv::cursor c;
  ASSERT_FALSE(c.open(moved, moved[0]));
  dat2csv::record r;
  ASSERT_TRUE(c.next(r));
  // The open file, the position and the count move together: one of five records was read before
  // the move, so the new cursor stands at 1 with 4 left.
  dat2csv::cursor d = std::move(c);
  EXPECT_EQ(d.position(), 1);
  EXPECT_EQ(d.remaining(), 4);
  // Compares the version compiled into the library with the one this test was built against.
  EXPECT_STREQ(dat2csv::version(), DAT2CSV_VERSION);
}

}  // namespace
