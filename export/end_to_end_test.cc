// The real program, run in a data directory that the test writes, with its standard output
// redirected to a file: every byte of every CSV file, of the output and the exit status.
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>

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

// Six-field securities have no Open column. Their volume is also expected with four decimals, as
// in F6.csv, where 1500 comes out as 1500.0000; with seven fields or more it is 1500.
const std::string h6 = "\"Date\",\"Time\",\"High\",\"Low\",\"Close\",\"Volume\"\r\n";
const std::string h7 = "\"Date\",\"Time\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\"\r\n";
const std::string h8 =
    "\"Date\",\"Time\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\",\"OI\"\r\n";

std::set<std::string> files_in(const std::string& dir) {
  const auto names = test_support::files_in(dir);
  return {names.begin(), names.end()};
}

// One run of the program: how to fill the directory, and all that may be found after it. A file
// left behind that is neither an input nor a key of csv fails the case.
struct e2e_case {
  std::string name;
  // The inputs go through the data_dir_t, whose files must stay untouched. The temp_dir_t is for
  // files that the run may replace, such as an old CSV, which must not count as inputs.
  std::function<void(data_dir_t&, const temp_dir_t&)> build;
  std::string out;
  std::map<std::string, std::string> csv;  // every file the run leaves besides the inputs
  int status = 0;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of e2e_case.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const e2e_case& c, std::ostream* os) { *os << c.name; }

// When a file was last written: its change and modification times where the host has both.
// A write of the same bytes still moves them.
std::string times_of(const std::string& path) {
  // Zeroed first, so that a failed stat gives the same text each time instead of whatever was on
  // the stack.
  struct stat st {};
  ::stat(path.c_str(), &st);
#ifdef _WIN32
  return std::to_string(st.st_mtime) + "/" + std::to_string(st.st_ctime);
#else
  // The nanoseconds are not padded to nine digits: the text serves to compare for equality, not to
  // order times.
  return std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) + "/" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
#endif
}

// Runs the program and checks the output, the status, the new files and that every input
// is as it was written.
void check_run_on(const e2e_case& c, int as_user, unsigned processors) {
  // Each call has a directory of its own, so the second pass of check_run cannot find the CSV
  // files of the first.
  temp_dir_t dir;
  data_dir_t data(platform::default_host(), dir.path() + "/");
  c.build(data, dir);
  // Taken after build, which writes, patches and removes files itself, and before the program
  // starts; only writes by the program can then move the times.
  std::map<std::string, std::string> before;
  for (const auto& name : data.names()) before[name] = times_of(dir / name);
  test_support::run_options_t options;
  options.as_user = as_user;
  options.processors = processors;
  const auto r = test_support::run_in(DAT2CSV_PROGRAM, dir.path(), options);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  // Warnings and errors are expected on the standard output in these runs, so anything at all on
  // the error stream is a failure.
  EXPECT_EQ(r.err, "");
  const auto names = data.names();
  const std::set<std::string> inputs(names.begin(), names.end());
  for (const auto& name : inputs) {
    EXPECT_EQ(test_support::read_file(dir / name), data.bytes(name)) << name << " changed";
    EXPECT_EQ(times_of(dir / name), before[name]) << name << " was written to";
  }
  // Existence is checked apart from the bytes because an expected file may be empty, as NINE.csv
  // is, and the contents alone might not tell it from a file that was never made.
  for (const auto& [name, bytes] : c.csv) {
    EXPECT_TRUE(test_support::file_exists(dir / name)) << name;
    EXPECT_EQ(test_support::read_file(dir / name), bytes) << name;
  }
  // Catches what the checks by name cannot: a CSV made for a security that should be skipped, or a
  // temporary file left behind. With csv empty, only the inputs may remain.
  for (const auto& name : files_in(dir.path()))
    if (!inputs.count(name) && !c.csv.count(name)) ADD_FAILURE() << "unexpected file " << name;
}

// The run on one processor (one thread) and on every one the test may use (a thread each):
// the same files, messages and status.
void check_run(const e2e_case& c, int as_user = -1) {
  // 1 holds the program to a single processor; 0 stands for no limit.
  for (const unsigned processors : {1u, 0u}) {
    SCOPED_TRACE(processors == 1 ? "one thread" : "every processor");
    check_run_on(c, as_user, processors);
  }
}

// What the row in ibm() must turn into, so the two change together. The date 1010315 is 1900 + 101
// = 2001, month 03, day 15; the time 93000 loses its seconds and becomes 0930.
const std::string ibm_row = "03/15/2001,0930,10.2500,10.5000,10.0000,10.1250,1500\r\n";
// Adds one seven-field security with a single row. The period is left at its default, which the
// program exports as intraday; the file number n names the price file, so 2 gives f2.dat.
void ibm(data_dir_t& d, int file_number = 1, const std::string& name = "IBM") {
  d.security({.file_number = file_number, .field_count = 7, .name = name})
      .row({1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500});
}

std::vector<e2e_case> cases() {
  return {
      {"MissingMaster",
       [](data_dir_t& d, const temp_dir_t&) {
         ibm(d);
         // The price file and emaster are still there: without master no entry can be reached, so
         // the run ends with one message and no CSV.
         d.remove("master");
       },
       msg::cannot_open("master"),
       {}},
      {"MissingEmaster",
       [](data_dir_t& d, const temp_dir_t&) {
         ibm(d);
         // A missing emaster ends the run even though its contents are not needed, as
         // EmasterOfAnySizeIsNotInterpreted shows.
         d.remove("emaster");
       },
       msg::cannot_open("emaster"),
       {}},
      {"EntryCountZero",
       [](data_dir_t& d, const temp_dir_t&) {
         ibm(d);
         // master still holds the IBM entry. The count in its header decides, not the size of the
         // file, and zero entries is no cause for a message.
         d.set_entry_count(0);
       },
       "",
       {}},
      {"MissingPriceFileOfADailyEntryThenTheNextEntry",
       [](data_dir_t& d, const temp_dir_t&) {
         // The price file is opened before the period is looked at, so even a daily entry that
         // would be skipped gets the message. The walk then goes on to f2.dat.
         d.security({.file_number = 7, .period = 'D', .name = "DAILY", .price_file = false});
         ibm(d, 2);
       },
       msg::cannot_open("f7.dat"),
       {{"IBM.csv", h7 + ibm_row}}},
      {"OnlyIntradayWithSixFieldsOrMoreIsExported",
       [](data_dir_t& d, const temp_dir_t&) {
         // All three have a record, so an absent CSV can only come from the period or the field
         // count. The lower-case 'i' shows that the period is compared exactly.
         d.security({.file_number = 1, .period = 'D', .name = "DAILY"})
             .row({1010315, 0, 1, 2, 3, 4, 5});
         d.security({.file_number = 2, .period = 'i', .name = "LOWER"})
             .row({1010315, 0, 1, 2, 3, 4, 5});
         d.security({.file_number = 3, .field_count = 5, .name = "FIVE"})
             .row({1010315, 0, 1, 2, 3});
       },
       "",
       {}},
      {"NoRecordsGivesTheHeaderAloneOrNothing",
       [](data_dir_t& d, const temp_dir_t&) {
         d.security({.file_number = 1, .field_count = 7, .name = "SEVEN"});
         // Nine fields have no header line, since only six, seven and eight have one; with no
         // records either, the CSV is made but stays empty.
         d.security({.file_number = 2, .field_count = 9, .name = "NINE"});
       },
       "",
       {{"SEVEN.csv", h7}, {"NINE.csv", ""}}},
      {"NamesEndAtTheFirstBlankWithinEightBytes",
       [](data_dir_t& d, const temp_dir_t&) {
         ibm(d, 1, "IBM");
         // Cut after eight characters to ABCDEFGH. The next name starts with a blank, so nothing
         // is left of it and its file is just .csv.
         ibm(d, 2, "ABCDEFGHIJK");
         ibm(d, 3, " LEADING");
       },
       "",
       {{"IBM.csv", h7 + ibm_row}, {"ABCDEFGH.csv", h7 + ibm_row}, {".csv", h7 + ibm_row}}},
      {"LaterEntryWithTheSameNameReplacesTheFile",
       [](data_dir_t& d, const temp_dir_t&) {
         ibm(d, 1, "DUP");
         // Six fields and another date make the second file differ in header and row from the
         // first, so a mix of the two would show. 991231 is 1900 + 99 = 1999.
         d.security({.file_number = 2, .field_count = 6, .name = "DUP"})
             .row({991231, 160000, 1, 2, 3, 4});
       },
       "",
       {{"DUP.csv", h6 + "12/31/1999,1600,1.0000,2.0000,3.0000,4.0000\r\n"}}},
      {"OldCsvIsTruncated",
       [](data_dir_t& d, const temp_dir_t& t) {
         ibm(d);
         // Far longer than the new CSV, so any tail of the old file left in place would show.
         test_support::write_file(t / "IBM.csv", std::string(5000, 'x'));
       },
       "",
       {{"IBM.csv", h7 + ibm_row}}},
      {"FieldCountsSixSevenEightTen",
       [](data_dir_t& d, const temp_dir_t&) {
         d.security({.file_number = 1, .field_count = 6, .name = "F6"})
             .row({1010315, 93000, 10.25, 10.0, 10.125, 1500})
             .row({1010316, 93100, 10.5, 10.25, 10.375, 200});
         d.security({.file_number = 2, .field_count = 7, .name = "F7"})
             .row({1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500});
         d.security({.file_number = 3, .field_count = 8, .name = "F8"})
             .row({1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500, 25});
         // Only the first eight fields are written: both 9s are dropped, and ten fields get no
         // header.
         d.security({.file_number = 4, .field_count = 10, .name = "F10"})
             .row({1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500, 25, 9, 9});
       },
       "",
       {{"F6.csv", h6 + "03/15/2001,0930,10.2500,10.0000,10.1250,1500.0000\r\n"
                        "03/16/2001,0931,10.5000,10.2500,10.3750,200.0000\r\n"},
        {"F7.csv", h7 + ibm_row},
        {"F8.csv", h8 + "03/15/2001,0930,10.2500,10.5000,10.0000,10.1250,1500,25\r\n"},
        {"F10.csv", "03/15/2001,0930,10.2500,10.5000,10.0000,10.1250,1500,25\r\n"}}},
#ifndef _WIN32  // Windows names ignore case anyway
      {"IndexFilesFoundWithoutRegardToCase",
       [](data_dir_t& d, const temp_dir_t&) {
         ibm(d);
         // The copies come first, since the bytes are taken from the lower-case files that are
         // removed afterwards.
         d.put("MASTER", d.bytes("master"));
         d.put("F1.DAT", d.bytes("f1.dat"));
         d.remove("master");
         d.remove("f1.dat");
       },
       "",
       {{"IBM.csv", h7 + ibm_row}}},
#endif
  };
}

class EndToEnd : public testing::TestWithParam<e2e_case> {};

TEST_P(EndToEnd, ExactOutputsAndUnchangedInputs) { check_run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Program, EndToEnd, testing::ValuesIn(cases()), test_support::by_name);

// Damaged directories: never a crash, never a record the file does not hold, never a changed
// input; a warning names the file, and the exit status stays 0.
std::vector<e2e_case> damaged_cases() {
  // The rows differ only in their time, 0930 and 0931, which tells which of them was exported.
  const std::string two_rows = ibm_row + "03/15/2001,0931,10.2500,10.5000,10.0000,10.1250,1500\r\n";
  // last_record counts the header as a record: 2 means one row, so 3 would be right for the two
  // rows written here. The cases pass other values to make the header disagree with the file.
  auto two = [](data_dir_t& d, int file_number, const char* name, int last_record = -1) {
    d.security(
         {.file_number = file_number, .field_count = 7, .name = name, .last_record = last_record})
        .row({1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500})
        .row({1010315, 93100, 10.25, 10.5, 10.0, 10.125, 1500});
  };
  return {
      {"MasterShorterThanItsHeader",
       [](data_dir_t& d, const temp_dir_t&) {
         ibm(d);
         // One byte short of the 53-byte header.
         d.put("master", std::string(52, '\x01'));
       },
       msg::master_damaged,
       {}},
      {"EntryCountBeyondTheEntries",
       [](data_dir_t& d, const temp_dir_t&) {
         ibm(d, 1, "A");
         ibm(d, 2, "B");
         // Two entries exist and 300 are claimed: both are exported after the warning.
         d.set_entry_count(300);
       },
       msg::master_fewer_entries,
       {{"A.csv", h7 + ibm_row}, {"B.csv", h7 + ibm_row}}},
      {"PartialEntryAtTheEndOfMaster",
       [](data_dir_t& d, const temp_dir_t&) {
         ibm(d, 1, "A");
         d.set_entry_count(2);
         // The count promises two entries, but the 52 bytes added fall short of a whole one, so
         // only A is exported.
         d.put("master", d.bytes("master") + std::string(52, 'I'));
       },
       msg::master_fewer_entries,
       {{"A.csv", h7 + ibm_row}}},
      {"LastRecordZero",
       [two](data_dir_t& d, const temp_dir_t&) { two(d, 1, "Z", 0); },
       msg::whole_records_only("f1.dat"),
       {{"Z.csv", h7}}},
      {"LastRecordBeyondTheRecords",
       [two](data_dir_t& d, const temp_dir_t&) { two(d, 1, "BIG", 65535); },
       msg::whole_records_only("f1.dat"),
       {{"BIG.csv", h7 + two_rows}}},
      {"LastRecordBelowTheRecordsExportsWhatItSays",
       [two](data_dir_t& d, const temp_dir_t&) { two(d, 1, "LESS", 2); },
       "",
       {{"LESS.csv", h7 + ibm_row}}},
      {"PartialRecordIsNeverExported",
       [two](data_dir_t& d, const temp_dir_t&) {
         // 4 claims three rows. The file has two and then 27 bytes, one less than the 28 that
         // seven four-byte fields take.
         two(d, 1, "PART", 4);
         d.put("f1.dat", d.bytes("f1.dat") + std::string(27, '\x81'));
       },
       msg::whole_records_only("f1.dat"),
       {{"PART.csv", h7 + two_rows}}},
      {"PriceFileShorterThanItsHeader",
       [](data_dir_t& d, const temp_dir_t&) {
         ibm(d, 1, "SHORT");
         // The length is given because the text holds zero bytes, which would otherwise end it at
         // once. The header line is still written, since the field count comes from master and not
         // from this file.
         d.put("f1.dat", std::string("\0\0\x05\0\0", 5));
         ibm(d, 2, "NEXT");
       },
       msg::shorter_than_header("f1.dat"),
       {{"SHORT.csv", h7}, {"NEXT.csv", h7 + ibm_row}}},
      {"EmptyPriceFile",
       [](data_dir_t& d, const temp_dir_t&) {
         ibm(d, 1, "EMPTY");
         d.put("f1.dat", "");
       },
       msg::shorter_than_header("f1.dat"),
       {{"EMPTY.csv", h7}}},
      {"RecordLengthZeroOrShorterThanTheFieldsRead",
       [](data_dir_t& d, const temp_dir_t&) {
         ibm(d, 1, "ZERO");
         // Seven fields of four bytes need 28, so 27 is one too few.
         d.security({.file_number = 2, .field_count = 7, .name = "SHORT", .record_length = 27})
             .row({1010315, 93000, 1, 2, 3, 4, 5});
         // Of twelve fields only eight are read, so 32 bytes are enough: 31 is refused here and 32
         // is accepted for OK below.
         d.security({.file_number = 3, .field_count = 12, .name = "TWELVE", .record_length = 31})
             .row({1010315, 93000, 1, 2, 3, 4, 5, 6});
         // A length of 3 is too short as well, but the failed open is what gets told: the file is
         // opened before the length is judged.
         d.security({.file_number = 4,
                     .field_count = 6,
                     .name = "MISSING",
                     .record_length = 3,
                     .price_file = false});
         d.security({.file_number = 5, .field_count = 12, .name = "OK", .record_length = 32})
             .row({1010315, 93000, 1, 2, 3, 4, 5, 6});
         // 53 bytes of header, then byte 3 of the first entry.
         d.patch("master", 53 + 3, std::string(1, '\0'));  // entry 0: record length 0
       },
       msg::bad_record_length("f1.dat") + msg::bad_record_length("f2.dat") +
           msg::bad_record_length("f3.dat") + msg::cannot_open("f4.dat"),
       {{"OK.csv", "03/15/2001,0930,1.0000,2.0000,3.0000,4.0000,5,6\r\n"}}},
      {"EmasterOfAnySizeIsNotInterpreted",
       [](data_dir_t& d, const temp_dir_t&) {
         ibm(d);
         // One byte is enough: the file has to open, but nothing in it is used.
         d.put("emaster", "x");
       },
       "",
       {{"IBM.csv", h7 + ibm_row}}},
      {"NulAndSlashInANameBecomeUnderscores",
       [](data_dir_t& d, const temp_dir_t&) { ibm(d, 1, std::string("A/B\0C D", 7)); },
       "",
       {{"A_B_C.csv", h7 + ibm_row}}},
  };
}

class Damaged : public testing::TestWithParam<e2e_case> {};

TEST_P(Damaged, WarnsExportsWholeRecordsAndLeavesInputsAlone) { check_run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Program, Damaged, testing::ValuesIn(damaged_cases()),
                         test_support::by_name);

TEST(EndToEndTest, ReadOnlyPriceFileIsReportedAndSkipped) {
#ifdef _WIN32
  GTEST_SKIP() << "dropping privileges is a POSIX facility";
#else
  // Root passes over permission bits, so the open would succeed; the run has to be made as an
  // ordinary user.
  if (!test_support::can_drop_privileges())
    GTEST_SKIP() << "needs root to run the program as another user";
  check_run({"ReadOnly",
             [](data_dir_t& d, const temp_dir_t& t) {
               ibm(d, 1, "RO");
               ibm(d, 2, "RW");
               for (const auto& name : d.names()) {
                 // The program's user owns the files, so the mode alone decides. The program opens
                 // price files for reading and writing, which 0444 refuses for f1.dat. All this
                 // happens inside build, before the times are noted.
                 EXPECT_EQ(::chown((t / name).c_str(), 65534, 65534), 0);
               }
               ::chmod((t / "f1.dat").c_str(), 0444);
             },
             msg::cannot_open("f1.dat"),
             {{"RW.csv", h7 + ibm_row}}},
            /*as_user=*/65534);
#endif
}

#ifndef _WIN32
TEST(EndToEndTest, FullDiskIsReportedAndLeavesNoPartialCsv) {
  temp_dir_t dir;
  // Mounted over the directory before any file is written, so that the inputs and the CSV files
  // share the small disk. Declared after dir, it is destroyed before it.
  test_support::small_disk_t disk(dir.path());
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root on Linux)";
  data_dir_t data(platform::default_host(), dir.path() + "/");
  // Each row takes 54 bytes, as the volumes 1500 to 3499 all have four digits: 2000 rows make
  // 108,000 bytes. The changing volume makes every row distinct.
  data.security({.file_number = 1, .name = "BIG"}).rows(2000, [](int k, std::vector<double>& f) {
    f = {1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500.0 + k};
  });
  ibm(data, 2, "SMALL");
  // Written before the free space is set, so that its own size is not taken from the 48 KB.
  test_support::write_file(dir / "BIG.csv", "an earlier complete file");
  // Leave about 48 KB: BIG.csv needs about 110 KB; once it is removed, SMALL.csv fits.
  ASSERT_TRUE(disk.leave_free(48 * 1024));

  const auto r = test_support::run_in(DAT2CSV_PROGRAM, dir.path());
  // Unlike a damaged input, which leaves the status 0, a CSV that cannot be written gives 3; the
  // walk still goes on to SMALL.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, msg::cannot_write("BIG.csv"));
  EXPECT_EQ(test_support::read_file(dir / "BIG.csv"), "an earlier complete file");
  EXPECT_EQ(test_support::read_file(dir / "SMALL.csv"), h7 + ibm_row);
  for (const auto& name : data.names())
    EXPECT_EQ(test_support::read_file(dir / name), data.bytes(name)) << name << " changed";
  // The program writes to a temporary name first. A leftover would also keep the space that
  // SMALL.csv needs.
  for (const auto& name : test_support::files_in(dir.path()))
    EXPECT_EQ(name.find(".dat2csv-"), std::string::npos) << "temporary file left: " << name;
}

TEST(EndToEndTest, StandardInputIsIgnored) {
  temp_dir_t dir;
  data_dir_t data(platform::default_host(), dir.path() + "/");
  ibm(data);
  // The pipe's status is that of its last command, the program, so std::system returns 0 only if
  // the program did. The outputs land in the directory because cd comes first.
  const std::string cmd = "cd '" + dir.path() + "' && echo junk | " +
                          test_support::shell_words(DAT2CSV_PROGRAM) + " > out.txt 2> err.txt";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(test_support::read_file(dir / "IBM.csv"), h7 + ibm_row);
  EXPECT_EQ(test_support::read_file(dir / "out.txt"), "");
  EXPECT_EQ(test_support::read_file(dir / "err.txt"), "");
}
#else
// The same test name on Windows, so that it is listed there as skipped instead of being absent.
TEST(EndToEndTest, FullDiskIsReportedAndLeavesNoPartialCsv) {
  GTEST_SKIP() << "mounting a small tmpfs is a Linux facility";
}
#endif

}  // namespace
