// What already stands at a CSV file's name, on the real program and the real file system: a
// crafted data directory must never make the program write outside itself or into its
// inputs, and a CSV name only ever holds a complete file, also when the run is interrupted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "test_support/by_name.h"
#include "test_support/data_dir.h"
#include "test_support/files.h"
#include "test_support/messages.h"
#include "test_support/process.h"

namespace {

namespace msg = test_support::messages;
using test_support::data_dir_t;
using test_support::temp_dir_t;

const std::string h7 = "\"Date\",\"Time\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\"\r\n";
const std::string row = "03/15/2001,0930,10.2500,10.5000,10.0000,10.1250,1500\r\n";

// The data directory of every probe: a security (f1.dat, 2000 rows, about 110 KB of CSV) and
// NEXT (f2.dat, one row), whose CSV shows that the walk goes on.
void build(data_dir_t& d, const std::string& first_name) {
  d.security({.file_number = 1, .name = first_name}).rows(2000, [](int, std::vector<double>& f) {
    f = {1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500};
  });
  d.security({.file_number = 2, .name = "NEXT"})
      .row({1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500});
}

std::string first_csv() {
  std::string s = h7;
  for (int k = 0; k < 2000; ++k) s += row;
  return s;
}

// A path's kind and bytes, link not followed: what "stayed as it was" compares.
std::string snapshot(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) {
    char target[4096] = {};
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return "link " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  if (S_ISDIR(st.st_mode)) return "directory";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (!S_ISREG(st.st_mode)) return "other";
  // Size and a digest, so that a failure does not print megabytes.
  const std::string bytes = test_support::read_file(path);
  return "file of " + std::to_string(bytes.size()) + " bytes, digest " +
         std::to_string(std::hash<std::string>{}(bytes));
}

std::string regular_file(const std::string& bytes) {
  return "file of " + std::to_string(bytes.size()) + " bytes, digest " +
         std::to_string(std::hash<std::string>{}(bytes));
}

int links_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_nlink) : 0;
}

std::map<std::string, std::string> snapshot_dir(const std::string& dir) {
  std::map<std::string, std::string> all;
  for (const auto& name : test_support::files_in(dir)) all[name] = snapshot(dir + "/" + name);
  return all;
}

using plant_t = std::function<void(const std::string& csv, const std::string& data,
                                   const std::string& outside)>;

struct probe_case {
  std::string name;
  plant_t plant;  // puts something at the first security's CSV name
  int status = 0;
  bool replaced = true;  // the CSV name then holds the converted file; else what was there stays
  std::string out;
  long long file_size_limit = -1;
  std::string first_name = "IBM";
};

void PrintTo(const probe_case& c, std::ostream* os) { *os << c.name; }

plant_t symlink_to(const std::string& target) {
  return [target](const std::string& csv, const std::string& data, const std::string& outside) {
    std::string to = target;
    if (to.rfind("OUTSIDE/", 0) == 0) to = outside + to.substr(7);
    if (to.rfind("DATA/", 0) == 0) to = data + to.substr(4);
    ASSERT_EQ(::symlink(to.c_str(), csv.c_str()), 0);
  };
}

// A probe whose CSV name ends up holding the converted file, status 0.
probe_case replaced(const std::string& name, plant_t plant) {
  probe_case c;
  c.name = name;
  c.plant = std::move(plant);
  return c;
}

std::vector<probe_case> probe_cases() {
  return {
      replaced("NothingThere", [](const std::string&, const std::string&, const std::string&) {}),
      replaced("SymlinkOutside", symlink_to("OUTSIDE/victim")),
      replaced("DanglingSymlinkOutside", symlink_to("OUTSIDE/created")),
      replaced("SymlinkToMaster", symlink_to("DATA/master")),
      replaced("SymlinkToEmaster", symlink_to("emaster")),
      replaced("SymlinkToAPriceFile", symlink_to("f1.dat")),
      replaced("SymlinkToDevNull", symlink_to("/dev/null")),
      replaced("SymlinkToDevFull", symlink_to("/dev/full")),
      replaced("HardLinkOutside",
               [](const std::string& csv, const std::string&, const std::string& outside) {
                 ASSERT_EQ(::link((outside + "/victim").c_str(), csv.c_str()), 0);
               }),
      replaced("HardLinkToAPriceFile",
               [](const std::string& csv, const std::string& data, const std::string&) {
                 ASSERT_EQ(::link((data + "/f1.dat").c_str(), csv.c_str()), 0);
               }),
      replaced("Fifo", [](const std::string& csv, const std::string&,
                          const std::string&) { ASSERT_EQ(::mkfifo(csv.c_str(), 0666), 0); }),
      replaced("EarlierCsv",
               [](const std::string& csv, const std::string&, const std::string&) {
                 test_support::write_file(csv, std::string(200000, 'x'));
               }),
      {"Directory",
       [](const std::string& csv, const std::string&, const std::string&) {
         ASSERT_EQ(::mkdir(csv.c_str(), 0777), 0);
       },
       3, false, msg::cannot_write("IBM.csv")},
      // ulimit -f 64: the CSV of 110 KB fails like one on a full disk.
      {"FileSizeLimit",
       [](const std::string& csv, const std::string&, const std::string&) {
         test_support::write_file(csv, "earlier complete file");
       },
       3, false, msg::cannot_write("IBM.csv"), 64 * 1024},
      // Control bytes of a name reach the terminal as '?', never as a command (ESC [2J
      // clears the screen).
      {"ControlBytesInANameThatCannotBeWritten",
       [](const std::string& csv, const std::string&, const std::string&) {
         ASSERT_EQ(::mkdir(csv.c_str(), 0777), 0);
       },
       3, false, msg::cannot_write("?[2J.csv"), -1, "\x1b[2J"},
  };
}

class WhatStandsAtTheName : public testing::TestWithParam<probe_case> {};

TEST_P(WhatStandsAtTheName, NeverReachesOutsideOrIntoAnInput) {
  const probe_case& c = GetParam();
  temp_dir_t top;
  const std::string outside = top / "outside";
  const std::string data_path = top / "data";
  ASSERT_EQ(::mkdir(outside.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(data_path.c_str(), 0777), 0);
  test_support::write_file(outside + "/victim", "the victim's bytes");
  data_dir_t data(platform::default_host(), data_path + "/");
  build(data, c.first_name);
  const std::string csv = data_path + "/" + c.first_name + ".csv";
  ASSERT_NO_FATAL_FAILURE(c.plant(csv, data_path, outside));

  const auto outside_before = snapshot_dir(outside);
  std::map<std::string, std::string> inputs_before;
  for (const auto& name : data.names()) inputs_before[name] = snapshot(data_path + "/" + name);
  const std::string planted = snapshot(csv);

  test_support::run_options_t options;
  options.file_size_limit = c.file_size_limit;
  options.timeout_seconds = 60;  // a FIFO opened for writing would block forever
  const auto r = test_support::run_in(DAT2CSV_PROGRAM, data_path, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);

  EXPECT_EQ(snapshot_dir(outside), outside_before) << "something outside changed";
  for (const auto& [name, before] : inputs_before)
    EXPECT_EQ(snapshot(data_path + "/" + name), before) << name << " changed";
  if (c.replaced) {
    EXPECT_EQ(snapshot(csv), regular_file(first_csv()));
    EXPECT_EQ(links_of(csv), 1) << "the CSV shares its file with another name";
  } else {
    EXPECT_EQ(snapshot(csv), planted);
  }
  EXPECT_EQ(snapshot(data_path + "/NEXT.csv"), regular_file(h7 + row));
  for (const auto& name : test_support::files_in(data_path))
    EXPECT_EQ(name.find(".dat2csv-"), std::string::npos) << "temporary file left: " << name;
}

INSTANTIATE_TEST_SUITE_P(Program, WhatStandsAtTheName, testing::ValuesIn(probe_cases()),
                         test_support::by_name);

TEST(OutputSafetyTest, ReadOnlyCsvIsReportedAndKept) {
  if (!test_support::can_drop_privileges())
    GTEST_SKIP() << "needs root to run the program as another user";
  temp_dir_t dir;
  data_dir_t data(platform::default_host(), dir.path() + "/");
  build(data, "IBM");
  test_support::write_file(dir / "IBM.csv", "earlier");
  for (const auto& name : test_support::files_in(dir.path()))
    ASSERT_EQ(::chown((dir / name).c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod((dir / "IBM.csv").c_str(), 0444), 0);
  test_support::run_options_t options;
  options.as_user = 65534;
  const auto r = test_support::run_in(DAT2CSV_PROGRAM, dir.path(), options);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, msg::cannot_write("IBM.csv"));
  EXPECT_EQ(test_support::read_file(dir / "IBM.csv"), "earlier");
  EXPECT_EQ(test_support::read_file(dir / "NEXT.csv"), h7 + row);
}

// Two securities of one name converted side by side under no clobber: the later one finds the
// name taken when its CSV is to be put in place, after its rows were written, and is told as
// not replaced, as it would be had it been converted after the first (the plan decides both).
TEST(OutputSafetyTest, ANameTakenWhileConvertingIsNotReplaced) {
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    temp_dir_t dir;
    data_dir_t data(platform::default_host(), dir.path() + "/");
    data.security({.file_number = 1, .name = "DUP"}).rows(20000, [](int k, std::vector<double>& f) {
      for (std::size_t i = 0; i < f.size(); ++i) f[i] = 10.25 + static_cast<double>(i);
      f[0] = 1010315 + k % 10;
      f[1] = 93000;
    });
    data.security({.file_number = 2, .name = "DUP"}).row({1010316, 93000, 1, 2, 3, 4, 5});
    test_support::run_options_t options;
    options.args = {jobs, "-n", "."};
    const auto r = test_support::run_in(DAT2CSV_PROGRAM, dir.path(), options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dat2csv: ./DUP.csv: exists; not replaced\n");
    const std::string csv = test_support::read_file(dir / "DUP.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 20001);
    EXPECT_EQ(test_support::files_in(dir.path()).size(), 5u);  // the inputs and DUP.csv alone
  }
}

// Room set aside on the disk for a CSV while it is written is given back before it takes its
// name: each file holds no more blocks than its bytes need, plain runs and parallel ones alike.
TEST(OutputSafetyTest, ACsvTakesNoMoreDiskThanItsBytes) {
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    temp_dir_t dir;
    data_dir_t data(platform::default_host(), dir.path() + "/");
    // Big enough (2.1 MB) to be given room at once; NEXT.csv is not.
    data.security({.file_number = 1, .name = "IBM"}).rows(40000, [](int, std::vector<double>& f) {
      f = {1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500};
    });
    data.security({.file_number = 2, .name = "NEXT"})
        .row({1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500});
    test_support::run_options_t options;
    options.args = {"-q", "-j", jobs, "."};
    ASSERT_EQ(test_support::run_in(DAT2CSV_PROGRAM, dir.path(), options).status, 0);
    std::string ibm = h7;
    for (int k = 0; k < 40000; ++k) ibm += row;
    EXPECT_EQ(test_support::read_file(dir / "IBM.csv"), ibm);
    for (const char* name : {"IBM.csv", "NEXT.csv"}) {
      struct stat st {};
      ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
      const long long block = st.st_blksize;
      const long long needed = (st.st_size + block - 1) / block * block;
      EXPECT_LE(static_cast<long long>(st.st_blocks) * 512, needed) << name << " " << st.st_size;
    }
  }
}

// What a CSV may be read by, new or replaced, as the file it replaces had it and never more
// than its price file allows. Runs as root, the program as root or as uid 65534.
TEST(OutputSafetyTest, ACsvKeepsItsRightsAndNeverOutreadsItsPriceFile) {
  if (!test_support::can_drop_privileges())
    GTEST_SKIP() << "needs root to own files as another user";
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t made = 0666 & ~mask;
  struct rights_case {
    const char* label;
    mode_t price_mode;
    uid_t price_owner;
    bool earlier;  // a CSV stands at the name, with these rights
    mode_t earlier_mode;
    uid_t earlier_owner;
    gid_t earlier_group;
    int as_user;       // -1: the program runs as root
    bool secret_link;  // f1.dat is a link to a file outside, private to root
    mode_t mode;
    uid_t owner;
    gid_t group;
  };
  const rights_case cases[] = {
      {"NewFollowsTheUmask", 0644, 0, false, 0, 0, 0, -1, false, made, 0, 0},
      {"NewOfAPrivatePriceFile", 0600, 0, false, 0, 0, 0, -1, false,
       made & ~static_cast<mode_t>(044), 0, 0},
      {"NewOfAGroupPriceFile", 0640, 0, false, 0, 0, 0, -1, false, made & ~static_cast<mode_t>(004),
       0, 0},
      {"NewThroughALinkToASecret", 0644, 0, false, 0, 0, 0, -1, true,
       made & ~static_cast<mode_t>(044), 0, 0},
      {"ReplacedKeepsModeOwnerAndGroup", 0644, 65534, true, 0600, 65534, 65534, -1, false, 0600,
       65534, 65534},
      // No write bit for group or others from someone else's file.
      {"ReplacedLosesTheWriteBitsOfAnotherUsersFile", 0644, 0, true, 0666, 65534, 65534, -1, false,
       0644, 65534, 65534},
      // The earlier file's owner may not read the price file: root keeps the copy.
      {"OwnerWhoMayNotReadThePriceFile", 0600, 0, true, 0644, 65534, 65534, -1, false, 0600, 0,
       65534},
      // Group 65534 are others to the price file, which others may read.
      {"OwnerMayReadAPriceFileOpenToAll", 0604, 0, true, 0664, 65534, 65534, -1, false, 0644, 65534,
       65534},
      // Planted by uid 65534 where root converts a price file only root and its group read: the
      // planter neither reads nor writes the copy.
      {"PlantedByAUserWhoMayNotReadThePriceFile", 0640, 0, true, 0666, 65534, 65534, -1, false,
       0600, 0, 65534},
      // The price file's own group reads the copy where it reads the price file.
      {"ReplacedInThePriceFilesGroup", 0640, 0, true, 0664, 65534, 0, -1, false, 0640, 0, 0},
      // A user's own run replacing a private CSV of theirs.
      {"UsersRunKeepsThePrivateMode", 0644, 65534, true, 0600, 65534, 65534, 65534, false, 0600,
       65534, 65534},
      // A user's own file keeps its write bits.
      {"UsersRunKeepsItsOwnWiderMode", 0666, 65534, true, 0664, 65534, 65534, 65534, false, 0664,
       65534, 65534},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    temp_dir_t top;
    const std::string data_path = top / "data";
    ASSERT_EQ(::mkdir(data_path.c_str(), 0755), 0);
    data_dir_t data(platform::default_host(), data_path + "/");
    build(data, "IBM");
    if (c.secret_link) {
      const std::string secret = top / "secret";
      ASSERT_EQ(::rename((data_path + "/f1.dat").c_str(), secret.c_str()), 0);
      ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
      ASSERT_EQ(::symlink(secret.c_str(), (data_path + "/f1.dat").c_str()), 0);
    } else {
      ASSERT_EQ(::chmod((data_path + "/f1.dat").c_str(), c.price_mode), 0);
      ASSERT_EQ(::chown((data_path + "/f1.dat").c_str(), c.price_owner, 0), 0);
    }
    const std::string csv = data_path + "/IBM.csv";
    if (c.earlier) {
      test_support::write_file(csv, "earlier");
      ASSERT_EQ(::chown(csv.c_str(), c.earlier_owner, c.earlier_group), 0);
      ASSERT_EQ(::chmod(csv.c_str(), c.earlier_mode), 0);
    }
    test_support::run_options_t options;
    if (c.as_user >= 0) {
      options.as_user = c.as_user;
      for (const auto& name : test_support::files_in(data_path))
        ASSERT_EQ(::lchown((data_path + "/" + name).c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chown(data_path.c_str(), 65534, 65534), 0);
    }
    const auto r = test_support::run_in(DAT2CSV_PROGRAM, data_path, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(test_support::read_file(csv), first_csv());
    struct stat st {};
    ASSERT_EQ(::stat(csv.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode) << std::oct << (st.st_mode & 0777);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
  }
}

// Old data comes on media without hard links or modes (vfat, exFAT, many SMB shares): on a
// real FAT file system, through FUSE, plain conversion and -n both work.
TEST(OutputSafetyTest, OnAFatFileSystemWithAndWithoutNoClobber) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0 ||
      std::system("command -v fusefat > /dev/null && command -v mkfs.vfat > /dev/null") != 0)
    GTEST_SKIP() << "needs /dev/fuse, fusefat and mkfs.vfat (dosfstools)";
  temp_dir_t top;
  const std::string image = top / "fat.img";
  const std::string mount = top / "mnt";
  ASSERT_EQ(::mkdir(mount.c_str(), 0755), 0);
  ASSERT_EQ(std::system(("mkfs.vfat -C '" + image + "' 4096 > /dev/null").c_str()), 0);
  if (std::system(("fusefat -o rw+ '" + image + "' '" + mount + "' > /dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "fusefat could not mount the image here";
  struct unmount_t {
    std::string at;
    ~unmount_t() { (void)!std::system(("fusermount -u '" + at + "'").c_str()); }
  } unmount{mount};
  // Made elsewhere and copied, each file written once: the FUSE driver refuses to rewrite a
  // file it truncated.
  temp_dir_t source;
  {
    data_dir_t data(platform::default_host(), source.path() + "/");
    build(data, "IBM");
  }
  const std::string data_path = mount + "/data";
  ASSERT_EQ(::mkdir(data_path.c_str(), 0755), 0);
  for (const auto& name : test_support::files_in(source.path()))
    test_support::write_file(data_path + "/" + name, test_support::read_file(source / name));

  auto r = test_support::run_in(DAT2CSV_PROGRAM, data_path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(test_support::read_file(data_path + "/IBM.csv"), first_csv());
  EXPECT_EQ(test_support::read_file(data_path + "/NEXT.csv"), h7 + row);

  // -n: the earlier IBM.csv stays, the missing NEXT.csv is made.
  ASSERT_EQ(::unlink((data_path + "/IBM.csv").c_str()), 0);
  test_support::write_file(data_path + "/IBM.csv", "earlier");
  ASSERT_EQ(::unlink((data_path + "/NEXT.csv").c_str()), 0);
  test_support::run_options_t options;
  options.args = {"-n", "."};
  r = test_support::run_in(DAT2CSV_PROGRAM, data_path, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dat2csv: ./IBM.csv: exists; not replaced\n");
  EXPECT_EQ(test_support::read_file(data_path + "/IBM.csv"), "earlier");
  EXPECT_EQ(test_support::read_file(data_path + "/NEXT.csv"), h7 + row);
  for (const auto& name : test_support::files_in(data_path))
    EXPECT_EQ(name.find(".dat2csv-"), std::string::npos) << "temporary file left: " << name;
}

// (The preloaded break point is not built where the program runs under an emulator.)
#ifdef DAT2CSV_BREAK_AT_LIBRARY

// The options that interrupt a run with sig at a chosen point: "create:N" just after its Nth
// temporary file is made, "write:N" just before its Nth write to a file.
test_support::run_options_t break_at(const std::string& point, int sig) {
  test_support::run_options_t options;
  options.environment = {std::string("LD_PRELOAD=") + DAT2CSV_BREAK_AT_LIBRARY,
                         "DAT2CSV_BREAK_AT=" + point, "DAT2CSV_BREAK_SIGNAL=" + std::to_string(sig),
                         // Under the sanitizers the preloaded library comes before theirs.
                         "ASAN_OPTIONS=verify_asan_link_order=0"};
  return options;
}

std::string name_of(int n) { return std::string("S").append(std::to_string(n)); }

// Securities of 20000 rows each (a CSV of about 1 MB, two of the converter's blocks), made once.
class InterruptedRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    source = new temp_dir_t;
    data_dir_t d(platform::default_host(), source->path() + "/");
    for (int n = 1; n <= count; ++n) {
      d.security({.file_number = n, .name = name_of(n)})
          .rows(20000, [n](int k, std::vector<double>& f) {
            f = {1010301.0 + k / 390 % 28,
                 90000.0 + 100 * (k % 60),
                 10.25,
                 10.5,
                 10.0 + n,
                 10.125,
                 1500.0 + k};
          });
    }
    inputs = new std::map<std::string, std::string>(test_support::tree_of(source->path()));
    temp_dir_t full;
    for (const auto& [name, bytes] : *inputs) test_support::write_file(full / name, bytes);
    ASSERT_EQ(test_support::run_in(DAT2CSV_PROGRAM, full.path()).status, 0);
    complete = new std::map<std::string, std::string>;
    for (int n = 1; n <= count; ++n) {
      const std::string csv = name_of(n) + ".csv";
      (*complete)[csv] = test_support::read_file(full / csv);
    }
  }
  static void TearDownTestSuite() {
    delete complete;
    delete inputs;
    delete source;
  }
  // A copy of the directory, every CSV name holding an earlier file.
  static void lay(const temp_dir_t& dir) {
    for (const auto& [name, bytes] : *inputs) test_support::write_file(dir / name, bytes);
    for (const auto& [name, bytes] : *complete) test_support::write_file(dir / name, "earlier");
  }
  static constexpr int count = 6;
  static temp_dir_t* source;
  static std::map<std::string, std::string>* inputs;
  static std::map<std::string, std::string>* complete;
};
temp_dir_t* InterruptedRun::source = nullptr;
std::map<std::string, std::string>* InterruptedRun::inputs = nullptr;
std::map<std::string, std::string>* InterruptedRun::complete = nullptr;

// A run interrupted as its temporary files are made and between the blocks of one: every CSV
// name holds the earlier file or a complete new one, never a cut one, and the run ends with the
// signal. INT, TERM, HUP and every other signal that would end it (QUIT, USR1, USR2, ALRM,
// VTALRM, PROF, XCPU) also take the file being written with them; KILL cannot be caught, so
// only its temporary file may stay behind.
TEST_F(InterruptedRun, NeverLeavesACutCsv) {
  const int every_signal[] = {SIGTERM, SIGINT,  SIGHUP,    SIGKILL, SIGQUIT, SIGUSR1,
                              SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
  for (const int sig : every_signal) {
    // The first four at every point; the others, handled alike, at two.
    const bool main_four = sig == SIGTERM || sig == SIGINT || sig == SIGHUP || sig == SIGKILL;
    for (const char* point : {"create:1", "write:1", "create:3", "write:4", "write:7"}) {
      if (!main_four && std::strcmp(point, "create:3") != 0 && std::strcmp(point, "write:4") != 0)
        continue;
      SCOPED_TRACE(std::to_string(sig) + " at " + point);
      temp_dir_t dir;
      lay(dir);
      const auto r = test_support::run_in(DAT2CSV_PROGRAM, dir.path(), break_at(point, sig));
      EXPECT_EQ(r.signal, sig);
      for (const auto& [name, bytes] : *complete) {
        const std::string now = test_support::read_file(dir / name);
        EXPECT_TRUE(now == "earlier" || now == bytes)
            << name << " holds " << now.size() << " bytes";
      }
      for (const auto& name : test_support::files_in(dir.path())) {
        if (name.find(".dat2csv-") == std::string::npos) continue;
        if (sig != SIGKILL) ADD_FAILURE() << "temporary file left: " << name;
      }
    }
  }
}

// A parallel run interrupted as its jobs make their files: it ends with the signal, tells
// nothing false on the way (no failure of a file the interrupt removed) and leaves no
// temporary file.
TEST_F(InterruptedRun, AParallelRunTellsNothingFalse) {
  for (const char* point : {"create:1", "create:2", "create:5", "write:3", "write:6"}) {
    SCOPED_TRACE(point);
    temp_dir_t dir;
    lay(dir);
    test_support::run_options_t options = break_at(point, SIGTERM);
    options.args = {"-j", "4", "-o", "out", "."};
    const auto r = test_support::run_in(DAT2CSV_PROGRAM, dir.path(), options);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.err.substr(0, 300), "");
    for (const auto& name : test_support::files_in(dir / "out"))
      EXPECT_EQ(name.find(".dat2csv-"), std::string::npos) << "temporary file left: " << name;
  }
}

#endif  // DAT2CSV_BREAK_AT_LIBRARY

}  // namespace
