// The command line's parsing and runs on the memory host, so that a case costs no process:
// picking securities and dates, -u, -c, the listing under each option, usage errors, and the
// rough edges of names and messages.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "platform/memory_host.h"
#include "test_support/data_dir.h"

namespace {

using platform::memory_host_t;
using test_support::data_dir_t;

// The dos heading of an intraday file of 7 fields: a time column but no OI. It ends in CR LF, on
// the standard output under -c too, while messages end in a bare newline.
const std::string h7 = "\"Date\",\"Time\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\"\r\n";
// Ends the messages about malformed options. A -c run that does not find exactly one security also
// returns 2, but without this line.
const std::string try_help = "Try 'dat2csv --help' for more information.\n";

// The text of one row of three_days: time 93000 / 100 = 930 is written as 0930, and prices get
// four decimals. The day must have two digits, as to_string does not pad.
std::string row7(int day, int volume = 1500) {
  return "03/" + std::to_string(day) + "/2001,0930,10.2500,10.5000,10.0000,10.1250," +
         std::to_string(volume) + "\r\n";
}

// An intraday security of 7 fields with a row on each of 15, 16 and 17 March 2001.
void three_days(data_dir_t& d, int file_number, const std::string& name) {
  auto& s = d.security({.file_number = file_number, .field_count = 7, .name = name});
  // A date field counts years from 1900: 1010315 + 19000000 = 20010315, which is 15 March 2001.
  // The other values must agree with row7.
  for (int day = 15; day <= 17; ++day)
    s.row({1010300.0 + day, 93000, 10.25, 10.5, 10.0, 10.125, 1500});
}

// SBER (in Cyrillic, code page 866) and GAZP, intraday, and a daily IBM.
void market(data_dir_t& d, memory_host_t&) {
  // The file numbers become f1.dat, f2.dat and f3.dat, the names that -s patterns and expected
  // messages use. Many expected texts count these securities, so adding one here changes them.
  three_days(d, 1, "\x91\x81\x85\x90");
  three_days(d, 2, "GAZP");
  // With the same 7 fields a daily file has no time but an open interest, here 25, hence its
  // different heading in the cases below.
  d.security({.file_number = 3, .field_count = 7, .period = 'D', .name = "IBM"})
      .row({1010315, 10.25, 10.5, 10.0, 10.125, 1500, 25});
}

// The UTF-8 form of the name that market stores in code page 866, as file names and patterns see
// it.
const std::string sber_csv = "data/\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0.csv";
// The whole CSV of a security made by three_days when no range cuts it.
const std::string all_rows = h7 + row7(15) + row7(16) + row7(17);

// One run: what is on the host before it, its arguments, and what it must leave. Both outputs are
// compared in full, so a case that omits err demands that nothing is written there, and one that
// omits status demands 0.
struct options_case {
  std::string name;
  std::function<void(data_dir_t&, memory_host_t&)> build;  // the directory is data/
  std::vector<std::string> args;
  std::string out;
  std::string err;
  // In these cases 1 means that nothing was converted or that a written CSV has invalid dates; 2
  // means a usage error, or -c without exactly one security to write.
  int status = 0;
  // Files the run must leave with these bytes, and files it must not make.
  std::map<std::string, std::string> files;
  // A file in neither list is not checked.
  std::vector<std::string> absent;
};

// Cases that need special names, dates or file ages build their own directory with a lambda; the
// others share market. Each case gets a host of its own, so their order does not matter.
std::vector<options_case> options_cases() {
  return {
      // -s: the name as in the CSV name, the price file, letters in either case.
      {"SecurityByCyrillicName",
       market,
       {"-s", "\xD1\x81\xD0\xB1*", "-s", "\xD0\xA1\xD0\x91*", "data"},
       "",
       "",
       0,
       {{sber_csv, all_rows}},
       {"data/GAZP.csv"}},
      {"SecurityByPriceFileInOtherCase",
       market,
       {"-s", "F2.DAT", "data"},
       "",
       "",
       0,
       {{"data/GAZP.csv", all_rows}},
       {sber_csv}},
      {"SecurityByNameWithoutPeriodPart",
       market,
       {"-a", "-s", "ibm", "data"},
       "",
       "",
       0,
       {{"data/IBM.D.csv",
         "\"Date\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\",\"OI\"\r\n"
         "03/15/2001,10.2500,10.5000,10.0000,10.1250,1500,25\r\n"}},
       {sber_csv, "data/GAZP.csv"}},
      {"SecurityThatMatchesNothing",
       market,
       {"-s", "LKOH", "-s", "x*", "data"},
       "",
       "dat2csv: no security matches 'LKOH' or 'x*'\n",
       1,
       {},
       {sber_csv, "data/GAZP.csv"}},
      {"SecurityNotIntraday",
       market,
       {"-s", "IBM", "data"},
       "",
       "dat2csv: nothing converted: 1 security is not intraday (-a exports it)\n",
       1},
      // --from and --to: the rows whose date lies in the range, inclusive.
      {"RangeCutsInTheMiddle",
       market,
       {"-s", "GAZP", "--from", "2001-03-16", "--to=2001-03-16", "data"},
       "",
       "",
       0,
       {{"data/GAZP.csv", h7 + row7(16)}}},
      {"RangeOpenAtOneEnd",
       market,
       {"-s", "GAZP", "--from=2001-03-16", "-v", "data"},
       "data/GAZP.csv: 2 rows from data/f2.dat, 7 fields\n",
       "",
       0,
       {{"data/GAZP.csv", h7 + row7(16) + row7(17)}}},
      {"RangeOutsideEveryRow",
       market,
       {"--to", "2001-03-14", "-v", "data"},
       "data/f1.dat: skipped: no row in the date range\n"
       "data/f2.dat: skipped: no row in the date range\n"
       "data/f3.dat: skipped: period D is not intraday (-a exports it)\n",
       "dat2csv: nothing converted: 1 security is not intraday (-a exports it), 2 securities "
       "have no row in the date range\n",
       1,
       {},
       {sber_csv, "data/GAZP.csv"}},
      // An invalid date is never in a range; the dos format counts it all the same.
      {"RangeLeavesOutInvalidDates",
       [](data_dir_t& d, memory_host_t&) {
         // 1010230 is 30 February 2001. The range starts in 1900, so only the invalid date can
         // drop that row, and a dropped row brings neither a warning nor status 1.
         d.security({.file_number = 1, .field_count = 7, .name = "BAD"})
             .row({1010230, 93000, 1, 2, 3, 4, 5})
             .row({1010316, 93000, 10.25, 10.5, 10.0, 10.125, 1500});
       },
       {"--from", "1900-01-01", "data"},
       "",
       "",
       0,
       {{"data/BAD.csv", h7 + row7(16)}}},
      {"InvalidDatesCountedInDos",
       [](data_dir_t& d, memory_host_t&) {
         // The same two rows without a range: both are written. The dos date is cut from the
         // digits 20010230, giving 02/30/2001, yet the row still counts as invalid and the status
         // is 1.
         d.security({.file_number = 1, .field_count = 7, .name = "BAD"})
             .row({1010230, 93000, 1, 2, 3, 4, 5})
             .row({1010316, 93000, 10.25, 10.5, 10.0, 10.125, 1500});
       },
       {"data"},
       "",
       "dat2csv: data/BAD.csv: 1 row with an invalid date or time (cells left empty)\n",
       1,
       {{"data/BAD.csv", h7 + "02/30/2001,0930,1.0000,2.0000,3.0000,4.0000,5\r\n" + row7(16)}}},
      // -u: a CSV not older than its price file stays.
      {"UpdateKeepsANewerCsv",
       [](data_dir_t& d, memory_host_t& host) {
         three_days(d, 1, "GAZP");
         // Added after the price file, which makes it the newer of the two. Its text is no CSV, so
         // any rewriting would show.
         host.add_file("data/GAZP.csv", "kept");
       },
       {"-u", "-v", "data"},
       "data/GAZP.csv: up to date with data/f1.dat; kept\n",
       "",
       0,
       {{"data/GAZP.csv", "kept"}}},
      {"UpdateReplacesAnOlderCsv",
       [](data_dir_t& d, memory_host_t& host) {
         // Added before the price file, so it is out of date and -u must replace it. This order is
         // the only difference in the directory from the case above.
         host.add_file("data/GAZP.csv", "old");
         three_days(d, 1, "GAZP");
       },
       {"-u", "data"},
       "",
       "",
       0,
       {{"data/GAZP.csv", all_rows}}},
      // -c: the one CSV on the standard output, nothing written.
      {"StdoutWritesTheOneSecurity",
       market,
       {"-c", "-s", "GAZP", "-v", "--to", "2001-03-15", "data"},
       h7 + row7(15),
       "data/GAZP.csv: 1 row from data/f2.dat, 7 fields\n",
       0,
       {},
       {"data/GAZP.csv"}},
      {"StdoutWithTwoMatches",
       market,
       {"-c", "data"},
       "",
       "dat2csv: 2 securities match; --stdout writes the CSV of exactly one\n",
       2,
       {},
       {sber_csv, "data/GAZP.csv"}},
      // A security that matches but is not exported is told why, as the conversion tells it.
      {"StdoutWithNoMatch",
       market,
       {"--stdout", "-s", "IBM", "data"},
       "",
       "dat2csv: nothing converted: 1 security is not intraday (-a exports it)\n",
       2},
      {"StdoutWithARangeOutsideTheRows",
       market,
       {"-c", "-s", "GAZP", "--from", "2002-01-01", "data"},
       "",
       "dat2csv: nothing converted: 1 security has no row in the date range\n",
       2},
      // --list, with every option applied.
      {"ListPicksAndCuts",
       market,
       {"--list", "-s", "*", "--from", "2001-03-16", "data"},
       "FILE    NAME  PERIOD  FIELDS  LENGTH  RECORDS  FIRST       LAST        CONVERSION\n"
       "f1.dat  \xD0\xA1\xD0\x91\xD0\x95\xD0\xA0  I            7      28        3  2001-03-16  "
       "2001-03-17  \xD0\xA1\xD0\x91\xD0\x95\xD0\xA0.csv (2 of 3 rows)\n"
       "f2.dat  GAZP  I            7      28        3  2001-03-16  2001-03-17  GAZP.csv (2 of 3 "
       "rows)\n"
       "f3.dat  IBM   D            7      28        1  2001-03-15  2001-03-15  skipped: period D "
       "(-a exports it)\n"},
      {"ListOnlyWhatIsSelected",
       market,
       {"-l", "-a", "-s", "i*", "--to", "2001-03-01", "data"},
       "FILE    NAME  PERIOD  FIELDS  LENGTH  RECORDS  FIRST  LAST  CONVERSION\n"
       "f3.dat  IBM   D            7      28        1  -      -     skipped: no row in the date "
       "range\n"},
      {"ListUnderNoClobberAndUpdate",
       [](data_dir_t& d, memory_host_t& host) {
         // Older than its price file, so -u alone would let it be replaced; the reason listed must
         // be -n.
         host.add_file("data/A.csv", "older");
         three_days(d, 1, "A");
         three_days(d, 2, "B");
         // Newer than its price file, so both -n and -u would keep it. The listing must give the
         // -u reason.
         host.add_file("data/B.csv", "newer");
         // Has no CSV, so neither option holds it back. The listing names C.csv but must not
         // create it.
         three_days(d, 3, "C");
       },
       {"-l", "-u", "-n", "data"},
       "FILE    NAME  PERIOD  FIELDS  LENGTH  RECORDS  FIRST       LAST        CONVERSION\n"
       "f1.dat  A     I            7      28        3  2001-03-15  2001-03-17  skipped: A.csv "
       "exists (-n)\n"
       "f2.dat  B     I            7      28        3  2001-03-15  2001-03-17  skipped: B.csv is "
       "up to date (-u)\n"
       "f3.dat  C     I            7      28        3  2001-03-15  2001-03-17  C.csv\n",
       "",
       0,
       {{"data/A.csv", "older"}, {"data/B.csv", "newer"}},
       {"data/C.csv"}},
      {"ListUnderOutputDirectory",
       [](data_dir_t& d, memory_host_t& host) {
         three_days(d, 1, "A");
         // A directory sits where the CSV would go, so it cannot be written. The listing reports
         // this in its row and the run still returns 0.
         host.add_directory("out/A.csv");
       },
       {"-l", "-o", "out", "data"},
       "FILE    NAME  PERIOD  FIELDS  LENGTH  RECORDS  FIRST       LAST        CONVERSION\n"
       "f1.dat  A     I            7      28        3  2001-03-15  2001-03-17  skipped: cannot "
       "write A.csv\n"},
      // Names: a name that is empty or only dots takes its price file's stem; a period byte 0
      // under -a is '_', so it cannot take the intraday file's name.
      {"StandInForNamesWithoutLetters",
       [](data_dir_t& d, memory_host_t&) {
         three_days(d, 1, "");
         three_days(d, 2, "..");
         // Daily, so it takes part only through -a. The case checks just that "..D.csv" is not
         // made, not which name is used instead.
         d.security({.file_number = 3, .field_count = 7, .period = 'D', .name = "."})
             .row({1010315, 10.25, 10.5, 10.0, 10.125, 1500, 25});
       },
       {"-a", "-s", "f?", "data"},
       "",
       "",
       0,
       {{"data/f1.csv", all_rows}, {"data/f2.csv", all_rows}},
       {"data/.csv", "data/...csv", "data/..D.csv"}},
      {"PeriodZeroBesideIntraday",
       [](data_dir_t& d, memory_host_t&) {
         three_days(d, 1, "GAZP");
         // Shares its name with the intraday security, so only the period part keeps the two CSVs
         // apart: GAZP.csv and GAZP._.csv. Period 0 is not intraday, so the row has no time and
         // ends in the open interest.
         d.security({.file_number = 2, .field_count = 7, .period = '\0', .name = "GAZP"})
             .row({1010315, 10.25, 10.5, 10.0, 10.125, 1500, 25});
       },
       {"-a", "data"},
       "",
       "",
       0,
       {{"data/GAZP.csv", all_rows},
        {"data/GAZP._.csv",
         "\"Date\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\",\"OI\"\r\n"
         "03/15/2001,10.2500,10.5000,10.0000,10.1250,1500,25\r\n"}}},
      // Usage errors name what is at fault.
      {"MalformedDate",
       market,
       {"--from", "2001-3-16", "data"},
       "",
       "dat2csv: invalid date '2001-3-16' for '--from' (YYYY-MM-DD)\n" + try_help,
       2},
      {"DateThatDoesNotExist",
       market,
       {"--to=2001-02-29", "data"},
       "",
       "dat2csv: invalid date '2001-02-29' for '--to' (YYYY-MM-DD)\n" + try_help,
       2},
      {"FromAfterTo",
       market,
       {"--from", "2001-03-17", "--to", "2001-03-16", "data"},
       "",
       "dat2csv: '--from' is after '--to': no row can be written\n" + try_help,
       2},
      {"StdoutWithOutputDirectory",
       market,
       {"-c", "-o", "out", "data"},
       "",
       "dat2csv: options '--stdout' and '--output-dir' cannot go together\n" + try_help,
       2},
      {"AmbiguousLongOption",
       market,
       {"--ver", "data"},
       "",
       "dat2csv: option '--ver' is ambiguous; possibilities: '--verbose' '--version'\n" + try_help,
       2},
      {"UnknownLetterInABundleAfterALongOption",
       market,
       {"data", "--all-periods", "-uxf", "dos"},
       "",
       "dat2csv: invalid option -- 'x'\n" + try_help,
       2},
      {"UnknownLetterFirstInABundle",
       market,
       {"--all-periods", "-xu", "data"},
       "",
       "dat2csv: invalid option -- 'x'\n" + try_help,
       2},
      {"MissingArgumentAtTheEndOfABundle",
       market,
       {"--quiet", "-as"},
       "",
       "dat2csv: option requires an argument -- 's'\n" + try_help,
       2},
  };
}

// Adds nothing to the fixture; it only ties the parameter type to the suite name.
class CommandLineOptions : public testing::TestWithParam<options_case> {};

// Runs one case from start to end on a fresh memory host, with no real files or process, so
// nothing passes from one case to the next.
TEST_P(CommandLineOptions, OnTheMemoryHost) {
  const options_case& c = GetParam();
  memory_host_t host;
  // The prefix puts the index and price files under data/, the directory most cases pass as an
  // argument.
  data_dir_t dir(host, "data/");
  // Must come before the run, and the order of additions inside it decides which files are newer.
  c.build(dir, host);
  // The program name takes place 0, as in a real argv, so the case's own arguments start at 1.
  std::vector<std::string> args = {"dat2csv"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // These pointers lead into the strings of args, so args must be complete before this loop and
  // stay unchanged until run returns.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // The language promises main a null pointer at argv[argc]. It is not counted: argc below comes
  // from args, not from argv.
  argv.push_back(nullptr);
  EXPECT_EQ(command_line::run(host, static_cast<int>(args.size()), argv.data()), c.status);
  EXPECT_EQ(host.out_text(), c.out);
  EXPECT_EQ(host.err_text(), c.err);
  // The name is printed on failure, since one case may check several files.
  for (const auto& [name, bytes] : c.files) EXPECT_EQ(host.contents(name), bytes) << name;
  for (const auto& name : c.absent) EXPECT_FALSE(host.exists(name)) << name;
  // Holds for failed runs as well: no case may leave a temporary file behind, whatever its status.
  EXPECT_TRUE(host.temporaries().empty());
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(CommandLine, CommandLineOptions, testing::ValuesIn(options_cases()),
                         [](const auto& info) { return info.param.name; });

// A missing price file fails at once in the command line; the old program tried 1000 times.
TEST(CommandLineOptionsTest, AMissingFileIsOpenedOnce) {
  // Both ways of running are checked in one test, each with a new host, so the count of opens
  // starts again from zero.
  for (const bool old_program : {false, true}) {
    memory_host_t host;
    data_dir_t dir(host);
    // The index names security 5, but its price file f5.dat is not created, so every attempt to
    // open it fails.
    dir.security({.file_number = 5, .name = "GONE", .price_file = false});
    std::string name = "dat2csv";
    std::string quiet = "-q";
    char* argv[] = {name.data(), quiet.data(), nullptr};
    // The argument count alone selects the behaviour: with 1, run sees just the program name and
    // acts as the old program; with 2 it also sees -q and acts as the command line. The array is
    // the same both times.
    command_line::run(host, old_program ? 1 : 2, argv);
    // opens counts failed attempts too, so the retries are visible: 1000 in the first way, 1 in
    // the second.
    EXPECT_EQ(host.opens("f5.dat"), old_program ? 1000 : 1) << old_program;
  }
}

}  // namespace
