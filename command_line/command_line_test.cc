// The command-line interface on the real program: every option alone and the combinations that
// interact, with the exact standard output, standard error, status and bytes of every file the
// run leaves. Each case runs at -j1 and at -j4, which must give the same.
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/host.h"
#include "test_support/by_name.h"
#include "test_support/data_dir.h"
#include "test_support/files.h"
#include "test_support/process.h"

namespace {

using test_support::data_dir_t;

const std::string h7 = "\"Date\",\"Time\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\"\r\n";
const std::string row7 = "03/15/2001,0930,10.2500,10.5000,10.0000,10.1250,1500\r\n";
const std::string iso_h7 = "Date,Time,Open,High,Low,Close,Volume\n";
const std::string iso_row7 = "2001-03-15,09:30:00,10.2500,10.5000,10.0000,10.1250,1500\n";
const std::string try_help = "Try 'dat2csv --help' for more information.\n";

void ibm(data_dir_t& d, int file_number = 1, const std::string& name = "IBM") {
  d.security({.file_number = file_number, .field_count = 7, .name = name})
      .row({1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500});
}

// Daily securities of 7, 6 and 5 fields, and one of 4 that cannot be exported.
void odd_period(data_dir_t& d, const std::string&) {
  d.security({.file_number = 1, .field_count = 7, .period = '\x07', .name = "ODD"})
      .row({1010315, 10.25, 10.5, 10.0, 10.125, 1500, 25});
}

void periods(data_dir_t& d) {
  ibm(d);
  d.security({.file_number = 2, .field_count = 7, .period = 'D', .name = "GAZP"})
      .row({1010315, 10.25, 10.5, 10.0, 10.125, 1500, 25});
  d.security({.file_number = 3, .field_count = 6, .period = 'M', .name = "SIX"})
      .row({991231, 1, 2, 3, 4, 5});
  d.security({.file_number = 4, .field_count = 5, .period = 'W', .name = "WEEK"})
      .row({1000229, 10.5, 10.0, 10.125, 1500});
  d.security({.file_number = 5, .field_count = 4, .period = 'Y', .name = "FOUR"})
      .row({1010315, 1, 2, 3});
  d.security({.file_number = 6, .field_count = 5, .name = "FIVE"}).row({1010315, 0, 1, 2, 3});
}

// Two intraday securities, SBER (in Cyrillic, code page 866) and GAZP, of a row on each of 15,
// 16 and 17 March 2001.
void days(data_dir_t& d, const std::string&) {
  for (const auto& [n, name] : {std::pair{1, "\x91\x81\x85\x90"}, std::pair{2, "GAZP"}}) {
    auto& s = d.security({.file_number = n, .field_count = 7, .name = name});
    for (int day = 15; day <= 17; ++day)
      s.row({1010300.0 + day, 93000, 10.25, 10.5, 10.0, 10.125, 1500});
  }
}
std::string day_row(int day) {
  return "03/" + std::to_string(day) + "/2001,0930,10.2500,10.5000,10.0000,10.1250,1500\r\n";
}
std::string iso_day_row(int day) {
  return "2001-03-" + std::to_string(day) + ",09:30:00,10.2500,10.5000,10.0000,10.1250,1500\n";
}

// Dates at month ends, 29 February of leap and other years, 2000, 2099, a time with seconds,
// and dates and times that name none.
void calendar(data_dir_t& d) {
  auto& s = d.security({.file_number = 1, .field_count = 6, .name = "CAL"});
  const double rows[][2] = {
      {1000229, 93059}, {1040229, 0},     {1990228, 235959}, {1010131, 120000}, {1010430, 160000},
      {1991231, 100},   {1010229, 93000}, {1010431, 93000},  {1010315, 240000}, {1010315.5, 96000}};
  for (const auto& r : rows) s.row({r[0], r[1], 1, 2, 3, 4});
}

struct cli_case {
  std::string name;
  std::function<void(data_dir_t&, const std::string& top)> build;  // data is top/data
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status = 0;
  std::map<std::string, std::string> files;  // every file left besides the inputs, from top
  bool in_data = false;                      // run in top/data, not in top
};

void PrintTo(const cli_case& c, std::ostream* os) { *os << c.name; }

std::vector<cli_case> cli_cases() {
  const auto plain = [](data_dir_t& d, const std::string&) { ibm(d); };
  const std::string help_start = "Usage: dat2csv [OPTION]... [DIR]\n";
  return {
      {"Directory", plain, {"data"}, "", "", 0, {{"data/IBM.csv", h7 + row7}}},
      {"DirectoryWithItsSlash", plain, {"data/"}, "", "", 0, {{"data/IBM.csv", h7 + row7}}},
      {"CurrentDirectoryWithAnOption",
       plain,
       {"-q"},
       "",
       "",
       0,
       {{"data/IBM.csv", h7 + row7}},
       true},
      {"MissingPriceFileIsReported",
       [](data_dir_t& d, const std::string&) {
         ibm(d);
         d.security({.file_number = 5, .name = "GONE", .price_file = false});
       },
       {"data"},
       "",
       "dat2csv: data/f5.dat: cannot open: No such file or directory\n",
       1,
       {{"data/IBM.csv", h7 + row7}}},
      {"MissingPriceFileInTheCurrentDirectory",
       [](data_dir_t& d, const std::string&) {
         d.security({.file_number = 5, .name = "GONE", .price_file = false});
       },
       {"-v"},
       "",
       "dat2csv: f5.dat: cannot open: No such file or directory\n"
       "dat2csv: nothing converted: 1 price file cannot be opened\n",
       1,
       {},
       true},
      {"MissingMaster",
       [](data_dir_t& d, const std::string&) {
         ibm(d);
         d.remove("master");
       },
       {"data"},
       "",
       "dat2csv: data/master: cannot open: No such file or directory\n",
       2},
      {"MissingEmaster",
       [](data_dir_t& d, const std::string&) {
         ibm(d);
         d.remove("emaster");
       },
       {"data"},
       "",
       "dat2csv: data/emaster: cannot open: No such file or directory (not needed; going on "
       "without it)\n",
       1,
       {{"data/IBM.csv", h7 + row7}}},
      {"MissingDirectory",
       plain,
       {"nothere"},
       "",
       "dat2csv: nothere/master: cannot open: No such file or directory\n",
       2},
      {"MasterShorterThanItsHeader",
       [](data_dir_t& d, const std::string&) {
         ibm(d);
         d.put("master", std::string(20, '\0'));
       },
       {"data", "-o", "out"},
       "",
       "dat2csv: data/master: damaged: shorter than its 53-byte header\n",
       2},
      {"OutputDirectoryMadeWithItsParents",
       plain,
       {"-o", "out/a/b", "data"},
       "",
       "",
       0,
       {{"out/a/b/IBM.csv", h7 + row7}}},
      {"OutputDirectoryLongForm",
       plain,
       {"--output-dir=out", "data"},
       "",
       "",
       0,
       {{"out/IBM.csv", h7 + row7}}},
      {"OutputDirectoryCannotBeMade",
       [](data_dir_t& d, const std::string& top) {
         ibm(d);
         test_support::write_file(top + "/out", "a file in the way");
       },
       {"-o", "out/sub", "data"},
       "",
       "dat2csv: out/sub: cannot make the directory: Not a directory\n",
       2,
       {{"out", "a file in the way"}}},
      {"IsoFormat", plain, {"-f", "iso", "data"}, "", "", 0, {{"data/IBM.csv", iso_h7 + iso_row7}}},
      {"IsoCalendar",
       [](data_dir_t& d, const std::string&) { calendar(d); },
       {"--format=iso", "data"},
       "",
       "dat2csv: data/CAL.csv: 4 rows with an invalid date or time (cells left empty)\n",
       1,
       {{"data/CAL.csv",
         "Date,Time,High,Low,Close,Volume\n"
         "2000-02-29,09:30:59,1.0000,2.0000,3.0000,4.0000\n"
         "2004-02-29,00:00:00,1.0000,2.0000,3.0000,4.0000\n"
         "2099-02-28,23:59:59,1.0000,2.0000,3.0000,4.0000\n"
         "2001-01-31,12:00:00,1.0000,2.0000,3.0000,4.0000\n"
         "2001-04-30,16:00:00,1.0000,2.0000,3.0000,4.0000\n"
         "2099-12-31,00:01:00,1.0000,2.0000,3.0000,4.0000\n"
         ",09:30:00,1.0000,2.0000,3.0000,4.0000\n"
         ",09:30:00,1.0000,2.0000,3.0000,4.0000\n"
         "2001-03-15,,1.0000,2.0000,3.0000,4.0000\n"
         ",,1.0000,2.0000,3.0000,4.0000\n"}}},
      {"DosCalendarAsTheOldProgram",
       [](data_dir_t& d, const std::string&) { calendar(d); },
       {"data"},
       "",
       "dat2csv: data/CAL.csv: 4 rows with an invalid date or time (cells left empty)\n",
       1,
       {{"data/CAL.csv",
         "\"Date\",\"Time\",\"High\",\"Low\",\"Close\",\"Volume\"\r\n"
         "02/29/2000,0931,1.0000,2.0000,3.0000,4.0000\r\n"
         "02/29/2004,0000,1.0000,2.0000,3.0000,4.0000\r\n"
         "02/28/2099,2360,1.0000,2.0000,3.0000,4.0000\r\n"
         "01/31/2001,1200,1.0000,2.0000,3.0000,4.0000\r\n"
         "04/30/2001,1600,1.0000,2.0000,3.0000,4.0000\r\n"
         "12/31/2099,0001,1.0000,2.0000,3.0000,4.0000\r\n"
         "02/29/2001,0930,1.0000,2.0000,3.0000,4.0000\r\n"
         "04/31/2001,0930,1.0000,2.0000,3.0000,4.0000\r\n"
         "03/15/2001,2400,1.0000,2.0000,3.0000,4.0000\r\n"
         "03/16/2001,0960,1.0000,2.0000,3.0000,4.0000\r\n"}}},
      {"OnlyIntradayWithoutAllPeriods",
       [](data_dir_t& d, const std::string&) { periods(d); },
       {"data"},
       "",
       "",
       0,
       {{"data/IBM.csv", h7 + row7}}},
      {"VerboseTellsOfEverySecurity",
       [](data_dir_t& d, const std::string&) { periods(d); },
       {"-v", "data"},
       "data/IBM.csv: 1 row from data/f1.dat, 7 fields\n"
       "data/f2.dat: skipped: period D is not intraday (-a exports it)\n"
       "data/f3.dat: skipped: period M is not intraday (-a exports it)\n"
       "data/f4.dat: skipped: period W is not intraday (-a exports it)\n"
       "data/f5.dat: skipped: period Y is not intraday\n"
       "data/f6.dat: skipped: intraday with 5 fields, fewer than 6\n",
       "",
       0,
       {{"data/IBM.csv", h7 + row7}}},
      {"AllPeriods",
       [](data_dir_t& d, const std::string&) { periods(d); },
       {"-a", "data"},
       "",
       "dat2csv: data/f5.dat: period Y with 4 fields, fewer than 5; skipped\n",
       1,
       {{"data/IBM.csv", h7 + row7},
        {"data/GAZP.D.csv",
         "\"Date\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\",\"OI\"\r\n"
         "03/15/2001,10.2500,10.5000,10.0000,10.1250,1500,25\r\n"},
        {"data/SIX.M.csv",
         "\"Date\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\"\r\n"
         "12/31/1999,1.0000,2.0000,3.0000,4.0000,5\r\n"},
        {"data/WEEK.W.csv",
         "\"Date\",\"High\",\"Low\",\"Close\",\"Volume\"\r\n"
         "02/29/2000,10.5000,10.0000,10.1250,1500\r\n"}}},
      {"AllPeriodsIso",
       [](data_dir_t& d, const std::string&) { periods(d); },
       {"-a", "-f", "iso", "-q", "data"},
       "",
       "",
       1,
       {{"data/IBM.csv", iso_h7 + iso_row7},
        {"data/GAZP.D.csv",
         "Date,Open,High,Low,Close,Volume,OI\n"
         "2001-03-15,10.2500,10.5000,10.0000,10.1250,1500,25\n"},
        {"data/SIX.M.csv",
         "Date,Open,High,Low,Close,Volume\n1999-12-31,1.0000,2.0000,3.0000,4.0000,5\n"},
        {"data/WEEK.W.csv",
         "Date,High,Low,Close,Volume\n2000-02-29,10.5000,10.0000,10.1250,1500\n"}}},
      {"BundledShortOptions",
       [](data_dir_t& d, const std::string&) { periods(d); },
       {"-aqo", "out", "data"},
       "",
       "",
       1,
       {{"out/IBM.csv", h7 + row7},
        {"out/GAZP.D.csv",
         "\"Date\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\",\"OI\"\r\n"
         "03/15/2001,10.2500,10.5000,10.0000,10.1250,1500,25\r\n"},
        {"out/SIX.M.csv",
         "\"Date\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\"\r\n"
         "12/31/1999,1.0000,2.0000,3.0000,4.0000,5\r\n"},
        {"out/WEEK.W.csv",
         "\"Date\",\"High\",\"Low\",\"Close\",\"Volume\"\r\n"
         "02/29/2000,10.5000,10.0000,10.1250,1500\r\n"}}},
      {"PeriodByteThatIsNoLetter",
       [](data_dir_t& d, const std::string&) {
         d.security({.file_number = 1, .field_count = 5, .period = '/', .name = "ODD"})
             .row({1010315, 1, 2, 3, 4});
       },
       {"-a", "data"},
       "",
       "",
       0,
       {{"data/ODD._.csv",
         "\"Date\",\"High\",\"Low\",\"Close\",\"Volume\"\r\n"
         "03/15/2001,1.0000,2.0000,3.0000,4\r\n"}}},
      {"NoClobberLeavesAnExistingCsv",
       [](data_dir_t& d, const std::string&) {
         ibm(d, 1, "IBM");
         ibm(d, 2, "NEW");
         d.put("IBM.csv", "earlier");
       },
       {"-n", "data"},
       "",
       "dat2csv: data/IBM.csv: exists; not replaced\n",
       1,
       {{"data/NEW.csv", h7 + row7}}},
      {"SameNameTwice",
       [](data_dir_t& d, const std::string&) {
         ibm(d, 1, "DUP");
         d.security({.file_number = 2, .field_count = 7, .name = "DUP"})
             .row({991231, 160000, 1, 2, 3, 4, 5});
       },
       {"data"},
       "",
       "dat2csv: data/DUP.csv: written again, replacing the one from data/f1.dat\n",
       1,
       {{"data/DUP.csv", h7 + "12/31/1999,1600,1.0000,2.0000,3.0000,4.0000,5\r\n"}}},
      {"SameNameTwiceWithNoClobber",
       [](data_dir_t& d, const std::string&) {
         ibm(d, 1, "DUP");
         d.security({.file_number = 2, .field_count = 7, .name = "DUP"})
             .row({991231, 160000, 1, 2, 3, 4, 5});
       },
       {"--no-clobber", "data"},
       "",
       "dat2csv: data/DUP.csv: exists; not replaced\n",
       1,
       {{"data/DUP.csv", h7 + row7}}},
      {"DamagedDirectoryWarnsAndQuietDropsTheWarnings",
       [](data_dir_t& d, const std::string&) {
         d.security({.file_number = 1, .field_count = 7, .name = "BIG", .last_record = 900})
             .row({1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500});
         d.security({.file_number = 2, .field_count = 7, .name = "SHORT", .record_length = 27})
             .row({1010315, 93000, 1, 2, 3, 4, 5});
         d.security({.file_number = 3, .name = "GONE", .price_file = false});
         d.set_entry_count(5);
       },
       {"-q", "data"},
       "",
       "dat2csv: data/f3.dat: cannot open: No such file or directory\n",
       1,
       {{"data/BIG.csv", h7 + row7}}},
      {"DamagedDirectoryWarnings",
       [](data_dir_t& d, const std::string&) {
         d.security({.file_number = 1, .field_count = 7, .name = "BIG", .last_record = 900})
             .row({1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500});
         d.security({.file_number = 2, .field_count = 7, .name = "SHORT", .record_length = 27})
             .row({1010315, 93000, 1, 2, 3, 4, 5});
         ibm(d, 3, "TINY");
         d.put("f3.dat", std::string(5, '\0'));
         d.set_entry_count(5);
       },
       {"data"},
       "",
       "dat2csv: data/master: fewer entries than its header says; only the whole ones were read\n"
       "dat2csv: data/f1.dat: its header names records the file does not hold; only the whole "
       "records were exported\n"
       "dat2csv: data/f2.dat: wrong record length (27 bytes, too short for 7 fields); export "
       "skipped\n"
       "dat2csv: data/f3.dat: shorter than its header; only the header line exported\n",
       1,
       {{"data/BIG.csv", h7 + row7}, {"data/TINY.csv", h7}}},
#ifndef _WIN32  // Windows names ignore case anyway
      {"FilesFoundByTheirOtherLetterCaseAreNamedAsOnDisk",
       [](data_dir_t& d, const std::string&) {
         d.security({.file_number = 1, .field_count = 7, .name = "IBM", .last_record = 5})
             .row({1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500});
         d.put("MASTER", d.bytes("master"));
         d.put("F1.DAT", d.bytes("f1.dat"));
         d.remove("master");
         d.remove("f1.dat");
       },
       {"-v", "data"},
       "data/IBM.csv: 1 row from data/F1.DAT, 7 fields\n",
       "dat2csv: data/F1.DAT: its header names records the file does not hold; only the whole "
       "records were exported\n",
       1,
       {{"data/IBM.csv", h7 + row7}}},
#endif
      {"UnicodeName",
       [](data_dir_t& d, const std::string&) { ibm(d, 1, "\x91\x81\x85\x90"); },  // СБЕР
       {"-v", "data"},
       "data/\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0.csv: 1 row from data/f1.dat, 7 fields\n",
       "",
       0,
       {{"data/\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0.csv", h7 + row7}}},
      {"ControlBytesInANameAreQuotedInMessages",
       [](data_dir_t& d, const std::string&) {
         ibm(d, 1, "A'B\x1b");
         ibm(d, 2, "X*Y");
       },
       {"-v", "data"},
       "'data/A'\\''B_.csv': 1 row from data/f1.dat, 7 fields\n"
#ifdef _WIN32
       "data/X_Y.csv: 1 row from data/f2.dat, 7 fields\n",
       "",
       0,
       {{"data/A'B_.csv", h7 + row7}, {"data/X_Y.csv", h7 + row7}}},
#else
       "'data/X*Y.csv': 1 row from data/f2.dat, 7 fields\n",
       "",
       0,
       {{"data/A'B_.csv", h7 + row7}, {"data/X*Y.csv", h7 + row7}}},
#endif
      // The run-wide date buffer: B's first date number is one digit long, so its Date column
      // is cut from what A left there, also when they are converted at once.
      {"ShortDateAfterAnotherSecurity",
       [](data_dir_t& d, const std::string&) {
         ibm(d, 1, "A");
         d.security({.file_number = 2, .field_count = 7, .name = "B"})
             .row({-19000000, 93000, 10.25, 10.5, 10.0, 10.125, 1500})
             .row({1010316, 93000, 10.25, 10.5, 10.0, 10.125, 1500});
         d.security({.file_number = 3, .field_count = 7, .name = "C"})
             .row({-19000000, 93000, 10.25, 10.5, 10.0, 10.125, 1500});
       },
       {"data"},
       "",
       "dat2csv: data/B.csv: 1 row with an invalid date or time (cells left empty)\n"
       "dat2csv: data/C.csv: 1 row with an invalid date or time (cells left empty)\n",
       1,
       {{"data/A.csv", h7 + row7},
        {"data/B.csv", h7 + "03/15/0,0930,10.2500,10.5000,10.0000,10.1250,1500\r\n"
                            "03/16/2001,0930,10.2500,10.5000,10.0000,10.1250,1500\r\n"},
        {"data/C.csv", h7 + "03/16/0,0930,10.2500,10.5000,10.0000,10.1250,1500\r\n"}}},
      {"List",
       [](data_dir_t& d, const std::string&) {
         periods(d);
         d.security({.file_number = 7, .name = "GONE", .price_file = false});
       },
       {"--list", "data"},
       "FILE    NAME  PERIOD  FIELDS  LENGTH  RECORDS  FIRST       LAST        CONVERSION\n"
       "f1.dat  IBM   I            7      28        1  2001-03-15  2001-03-15  IBM.csv\n"
       "f2.dat  GAZP  D            7      28        1  2001-03-15  2001-03-15  skipped: period D "
       "(-a exports it)\n"
       "f3.dat  SIX   M            6      24        1  1999-12-31  1999-12-31  skipped: period M "
       "(-a exports it)\n"
       "f4.dat  WEEK  W            5      20        1  2000-02-29  2000-02-29  skipped: period W "
       "(-a exports it)\n"
       "f5.dat  FOUR  Y            4      16        1  2001-03-15  2001-03-15  skipped: period Y\n"
       "f6.dat  FIVE  I            5      20        1  2001-03-15  2001-03-15  skipped: 5 fields, "
       "fewer than 6\n"
       "f7.dat  GONE  I            7      28        -  -           -           skipped: cannot "
       "open f7.dat\n",
       "",
       0},
      {"ListAllPeriodsOfADamagedDirectory",
       [](data_dir_t& d, const std::string&) {
         periods(d);
         d.security({.file_number = 7, .field_count = 7, .name = "BIG", .last_record = 900})
             .row({1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500});
         d.security({.file_number = 8, .field_count = 7, .name = "SHORT", .record_length = 27})
             .row({1010315, 93000, 1, 2, 3, 4, 5});
         d.set_entry_count(9);
       },
       {"-la", "data"},
       "FILE    NAME   PERIOD  FIELDS  LENGTH  RECORDS  FIRST       LAST        CONVERSION\n"
       "f1.dat  IBM    I            7      28        1  2001-03-15  2001-03-15  IBM.csv\n"
       "f2.dat  GAZP   D            7      28        1  2001-03-15  2001-03-15  GAZP.D.csv\n"
       "f3.dat  SIX    M            6      24        1  1999-12-31  1999-12-31  SIX.M.csv\n"
       "f4.dat  WEEK   W            5      20        1  2000-02-29  2000-02-29  WEEK.W.csv\n"
       "f5.dat  FOUR   Y            4      16        1  2001-03-15  2001-03-15  skipped: 4 fields, "
       "fewer than 5\n"
       "f6.dat  FIVE   I            5      20        1  2001-03-15  2001-03-15  skipped: 5 fields, "
       "fewer than 6\n"
       "f7.dat  BIG    I            7      28        1  2001-03-15  2001-03-15  BIG.csv (only the "
       "whole records)\n"
       "f8.dat  SHORT  I            7      27        1  2001-03-15  2001-03-15  skipped: wrong "
       "record length\n",
       "dat2csv: data/master: fewer entries than its header says; only the whole ones were read\n",
       1},
      // A period byte that is no printable character is shown by its number, in the listing
      // and in the messages alike.
      {"ListAnUnprintablePeriod",
       odd_period,
       {"-l", "data"},
       "FILE    NAME  PERIOD  FIELDS  LENGTH  RECORDS  FIRST       LAST        CONVERSION\n"
       "f1.dat  ODD   0x07         7      28        1  2001-03-15  2001-03-15  skipped: period "
       "0x07 (-a exports it)\n",
       "",
       0},
      {"SkipAnUnprintablePeriod",
       odd_period,
       {"-v", "data"},
       "data/f1.dat: skipped: period 0x07 is not intraday (-a exports it)\n",
       "dat2csv: nothing converted: 1 security is not intraday (-a exports it)\n",
       1},
      {"ListOfAMissingDirectory",
       plain,
       {"-l", "nothere"},
       "",
       "dat2csv: nothere/master: cannot open: No such file or directory\n",
       2},
      {"Help", plain, {"--help"}, "", "", 0},
      {"Version",
       plain,
       {"-V"},
       "dat2csv " DAT2CSV_VERSION "\n"
       "Copyright (C) 2026 dat2csv maintainers\n"
       "License Expat (also known as MIT): see the copyright file that comes with it.\n"
       "This is free software: you are free to change and redistribute it.\n"
       "There is NO WARRANTY, to the extent permitted by law.\n",
       "",
       0},
      {"HelpWinsOverTheRest", plain, {"-a", "-h", "data"}, "", "", 0},
      {"UnknownLongOption",
       plain,
       {"--bogus", "data"},
       "",
       "dat2csv: unrecognized option '--bogus'\n" + try_help,
       2},
      {"UnknownShortOption",
       plain,
       {"-x", "data"},
       "",
       "dat2csv: invalid option -- 'x'\n" + try_help,
       2},
      {"MissingArgument",
       plain,
       {"data", "-o"},
       "",
       "dat2csv: option requires an argument -- 'o'\n" + try_help,
       2},
      {"MissingLongArgument",
       plain,
       {"data", "--format"},
       "",
       "dat2csv: option '--format' requires an argument\n" + try_help,
       2},
      {"ArgumentNotAllowed",
       plain,
       {"--list=yes", "data"},
       "",
       "dat2csv: option '--list' doesn't allow an argument\n" + try_help,
       2},
      {"BadFormat",
       plain,
       {"-f", "xml", "data"},
       "",
       "dat2csv: invalid argument 'xml' for '--format' (dos or iso)\n" + try_help,
       2},
      {"BadJobs",
       plain,
       {"--jobs=none", "data"},
       "",
       "dat2csv: invalid number of jobs: 'none'\n" + try_help,
       2},
      {"ZeroJobs",
       plain,
       {"-j", "0", "data"},
       "",
       "dat2csv: invalid number of jobs: '0'\n" + try_help,
       2},
      {"ExtraOperand",
       plain,
       {"data", "more"},
       "",
       "dat2csv: extra operand 'more'\n" + try_help,
       2},
      // The longest names of the files in a directory must fit: a longer one would cut them.
      {"DataDirectoryNameTooLong",
       plain,
       {std::string(247, 'd')},
       "",
       "dat2csv: '" + std::string(247, 'd') +
           "': name too long for a data directory (at most 246 bytes)\n",
       2},
      {"OutputDirectoryNameTooLong",
       plain,
       {"-o", std::string(4056, 'o'), "data"},
       "",
       "dat2csv: '" + std::string(4056, 'o') +
           "': name too long for an output directory (at most 4055 bytes)\n",
       2},
      {"DoubleDashEndsTheOptions",
       plain,
       {"--", "-v"},
       "",
       "dat2csv: -v/master: cannot open: No such file or directory\n",
       2},
      // Picking securities and dates, alone and together.
      {"SecurityByCyrillicPattern",
       days,
       {"-s", "\xD0\xA1*", "data"},
       "",
       "",
       0,
       {{"data/\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0.csv",
         h7 + day_row(15) + day_row(16) + day_row(17)}}},
      {"SecurityThatMatchesNothing",
       days,
       {"-s", "LKOH", "data"},
       "",
       "dat2csv: no security matches 'LKOH'\n",
       1},
      {"RangeCutsInTheMiddle",
       days,
       {"--from=2001-03-16", "--to", "2001-03-16", "-f", "iso", "data"},
       "",
       "",
       0,
       {{"data/\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0.csv", iso_h7 + iso_day_row(16)},
        {"data/GAZP.csv", iso_h7 + iso_day_row(16)}}},
      {"RangeOutsideEveryRow",
       days,
       {"--from", "2002-01-01", "data"},
       "",
       "dat2csv: nothing converted: 2 securities have no row in the date range\n",
       1},
      {"PickedAndCutToTheStandardOutput",
       days,
       {"-c", "-s", "gazp", "--to", "2001-03-15", "data"},
       h7 + day_row(15),
       "",
       0},
      // Under -c no CSV name is written: nothing standing at one matters, when counting either.
      {"StandardOutputPassesADirectoryAtItsCsvName",
       [](data_dir_t& d, const std::string& top) {
         days(d, top);
         std::filesystem::create_directory(top + "/data/GAZP.csv");
       },
       {"-c", "-s", "GAZP", "data"},
       h7 + day_row(15) + day_row(16) + day_row(17),
       "",
       0},
      // Only ASCII letters match in either case, in -s as in the library's find.
      {"SecurityPatternFoldsAsciiOnly",
       days,
       {"-c", "-s", "\xD1\x81\xD0\xB1\xD0\xB5\xD1\x80", "data"},  // сбер, of СБЕР
       "",
       "dat2csv: 0 securities match; --stdout writes the CSV of exactly one\n",
       2},
      {"StandardOutputWithTwoMatches",
       days,
       {"-c", "data"},
       "",
       "dat2csv: 2 securities match; --stdout writes the CSV of exactly one\n",
       2},
      {"UpdateKeepsANewerCsv",
       [](data_dir_t& d, const std::string& top) {
         days(d, top);
         const auto price = std::filesystem::last_write_time(top + "/data/f2.dat");
         std::ofstream(top + "/data/GAZP.csv") << "newer";
         std::filesystem::last_write_time(top + "/data/GAZP.csv", price + std::chrono::hours(1));
       },
       {"-u", "data"},
       "",
       "",
       0,
       {{"data/\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0.csv", h7 + day_row(15) + day_row(16) + day_row(17)},
        {"data/GAZP.csv", "newer"}}},
      {"ListWithEveryPick",
       days,
       {"-l", "-s", "G*", "--from", "2001-03-17", "data"},
       "FILE    NAME  PERIOD  FIELDS  LENGTH  RECORDS  FIRST       LAST        CONVERSION\n"
       "f2.dat  GAZP  I            7      28        3  2001-03-17  2001-03-17  GAZP.csv (1 of 3 "
       "rows)\n",
       "",
       0},
      {"UnknownLetterInABundleAfterALongOption",
       plain,
       {"data", "--all-periods", "-uxf", "dos"},
       "",
       "dat2csv: invalid option -- 'x'\n" + try_help,
       2},
  };
}

class CommandLine : public testing::TestWithParam<std::tuple<cli_case, const char*>> {};

TEST_P(CommandLine, ExactOutputsAndUnchangedInputs) {
  const auto& [c, jobs] = GetParam();
  test_support::temp_dir_t top;
  const std::string data_path = top / "data";
  ASSERT_TRUE(platform::default_host().make_directories(data_path.c_str()));
  data_dir_t data(platform::default_host(), data_path + "/");
  c.build(data, top.path());
  const auto before = test_support::tree_of(top.path());

  test_support::run_options_t options;
  options.args = c.args;
  // The jobs option is added for the runs that convert; help, version and usage errors stop
  // before it would count.
  if (c.status != 2 && c.name.find("Help") == std::string::npos && c.name != "Version")
    options.args.insert(options.args.begin(), jobs);
  const auto r = test_support::run_in(DAT2CSV_PROGRAM, c.in_data ? data_path : top.path(), options);
  EXPECT_EQ(r.status, c.status);
  if (c.name.rfind("Help", 0) == 0) {
    EXPECT_EQ(r.out.substr(0, 33), "Usage: dat2csv [OPTION]... [DIR]\n");
    EXPECT_NE(r.out.find("Exit status:"), std::string::npos);
  } else {
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(r.err, c.err);

  auto after = test_support::tree_of(top.path());
  for (const auto& [name, bytes] : before) {
    EXPECT_EQ(after.count(name) ? after[name] : "(gone)", bytes) << name << " changed";
    after.erase(name);
  }
  std::map<std::string, std::string> expected = c.files;
  for (const auto& [name, bytes] : before) expected.erase(name);
  EXPECT_EQ(after, expected);
}

std::string case_name(const testing::TestParamInfo<std::tuple<cli_case, const char*>>& info) {
  return std::get<0>(info.param).name +
         (std::string(std::get<1>(info.param)) == "-j1" ? "_j1" : "_j4");
}

INSTANTIATE_TEST_SUITE_P(Program, CommandLine,
                         testing::Combine(testing::ValuesIn(cli_cases()),
                                          testing::Values("-j1", "-j4")),
                         case_name);

// A larger directory of every kind of security, damaged ones and missing price files among
// them: every jobs count gives the same files, output and status as one job, and the dos
// files are the no-argument run's bytes.
TEST(CommandLineTest, EveryJobsCountGivesWhatOneJobGives) {
  auto make = [](const std::string& path) {
    data_dir_t d(platform::default_host(), path + "/");
    for (int n = 1; n <= 40; ++n) {
      const char period = n % 7 == 0 ? 'D' : 'I';
      const int fields = 5 + n % 5;
      auto& s = d.security({.file_number = n,
                            .field_count = fields,
                            .period = period,
                            .name = std::string("S").append(std::to_string(n % 30)),
                            .last_record = n % 13 == 0 ? 60000 : -1,
                            .price_file = n % 11 != 0});
      s.rows((n * 37) % 500, [n](int k, std::vector<double>& f) {
        for (std::size_t i = 0; i < f.size(); ++i)
          f[i] = 1000 + n + k + 0.125 * static_cast<double>(i);
        f[0] = k % 97 == 5 ? -19000000 + k : 1010315 + k % 28;
        if (f.size() > 1) f[1] = 93000 + 100 * (k % 60);
      });
    }
  };
  std::map<std::string, std::map<std::string, std::string>> one_job_files;  // by format
  std::map<std::string, test_support::run_result_t> one_job;
  for (const char* jobs : {"-j1", "-j2", "-j4", "-j16"}) {
    for (const std::string format : {"dos", "iso"}) {
      SCOPED_TRACE(std::string(jobs) + " " + format);
      test_support::temp_dir_t dir;
      make(dir.path());
      test_support::run_options_t options;
      options.args = {jobs, "-a", "-v", "-f", format};
      const auto r = test_support::run_in(DAT2CSV_PROGRAM, dir.path(), options);
      const auto files = test_support::tree_of(dir.path());
      if (std::string(jobs) == "-j1") {
        one_job[format] = r;
        one_job_files[format] = files;
        continue;
      }
      EXPECT_EQ(r.status, one_job[format].status);
      EXPECT_EQ(r.out, one_job[format].out);
      EXPECT_EQ(r.err, one_job[format].err);
      EXPECT_EQ(files, one_job_files[format]);
    }
  }
  const auto& first = one_job["dos"];
  auto& first_files = one_job_files["dos"];
  EXPECT_EQ(first.status, 1);
  // The intraday files of the dos format are the old program's.
  test_support::temp_dir_t old;
  make(old.path());
  ASSERT_EQ(test_support::run_in(DAT2CSV_PROGRAM, old.path()).status, 0);
  for (const auto& [name, bytes] : test_support::tree_of(old.path())) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0 &&
        name.find(".D.") == std::string::npos) {
      EXPECT_EQ(first_files[name], bytes) << name;
    }
  }
}

#ifndef _WIN32
// Copies from write-protected media: every file and the directory read only, run as a user
// who may not write them. The command line converts them into another directory, and names
// the data directory that it cannot write into.
TEST(CommandLineTest, ReadOnlyDataDirectoryConverts) {
  if (!test_support::can_drop_privileges())
    GTEST_SKIP() << "needs root to run the program as another user";
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    test_support::temp_dir_t top;
    const std::string data_path = top / "data";
    ASSERT_TRUE(platform::default_host().make_directories(data_path.c_str()));
    data_dir_t data(platform::default_host(), data_path + "/");
    ibm(data, 1, "IBM");
    ibm(data, 2, "MSFT");
    for (const auto& name : data.names()) ::chmod((data_path + "/" + name).c_str(), 0444);
    ::chmod(data_path.c_str(), 0555);
    test_support::run_options_t options;
    options.as_user = 65534;
    options.args = {jobs, "-o", "out", "data"};
    auto r = test_support::run_in(DAT2CSV_PROGRAM, top.path(), options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test_support::read_file(top / "out/IBM.csv"), h7 + row7);
    EXPECT_EQ(test_support::read_file(top / "out/MSFT.csv"), h7 + row7);
    options.args = {jobs, "data"};
    r = test_support::run_in(DAT2CSV_PROGRAM, top.path(), options);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err,
              "dat2csv: data/IBM.csv: cannot write: Permission denied\n"
              "dat2csv: data/MSFT.csv: cannot write: Permission denied\n");
    for (const auto& name : data.names())
      EXPECT_EQ(test_support::read_file(data_path + "/" + name), data.bytes(name));
  }
}
#endif

#ifdef __linux__
// A disk that fills up while the files are written: what is reported and removed at -j4 is
// what -j1 reports and removes, though files of later securities are on the disk meanwhile.
TEST(CommandLineTest, FullDiskAtEveryJobsCount) {
  std::map<std::string, std::string> one_job_files;
  test_support::run_result_t one_job;
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    test_support::temp_dir_t dir;
    test_support::small_disk_t disk(dir.path(), "512k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root on Linux)";
    data_dir_t data(platform::default_host(), dir.path() + "/");
    for (int n = 1; n <= 8; ++n) {
      const bool big = n % 3 == 2;
      data.security(
              {.file_number = n, .name = std::string(big ? "BIG" : "S").append(std::to_string(n))})
          .rows(big ? 2000 : 3, [](int k, std::vector<double>& f) {
            f = {1010315, 93000, 10.25, 10.5, 10.0, 10.125, 1500.0 + k};
          });
    }
    test_support::write_file(dir / "BIG2.csv", "an earlier complete file");
    // About 60 KB free: each BIG needs about 110 KB, the small ones fit.
    ASSERT_TRUE(disk.leave_free(60 * 1024));
    test_support::run_options_t options;
    options.args = {jobs, "-v"};
    const auto r = test_support::run_in(DAT2CSV_PROGRAM, dir.path(), options);
    auto files = test_support::tree_of(dir.path());
    files.erase("filler");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(files["BIG2.csv"], "an earlier complete file");
    EXPECT_EQ(files.count("BIG5.csv"), 0u);
    if (std::string(jobs) == "-j1") {
      EXPECT_EQ(r.err,
                "dat2csv: BIG2.csv: cannot write: No space left on device\n"
                "dat2csv: BIG5.csv: cannot write: No space left on device\n"
                "dat2csv: BIG8.csv: cannot write: No space left on device\n");
      one_job = r;
      one_job_files = files;
    } else {
      EXPECT_EQ(r.out, one_job.out);
      EXPECT_EQ(r.err, one_job.err);
      EXPECT_EQ(files, one_job_files);
    }
  }
}
#endif

#ifndef _WIN32
// -c and a standard output that is no place for the CSV: a file the run reads (opened for
// writing over it, or for appending to it) is refused before anything is written, as cat
// refuses it; one that cannot be written is a write error, not a CSV name's.
TEST(CommandLineTest, StandardOutputThatIsAnInputOrFails) {
  struct output_case {
    const char* label;
    const char* redirect;
    int status;
    std::string err;
  };
  const output_case cases[] = {
      {"OverMaster", "1<>data/master", 2, "dat2csv: data/master: input file is output file\n"},
      {"OverEmaster", "1<>data/emaster", 2, "dat2csv: data/emaster: input file is output file\n"},
      {"AppendedToThePriceFile", ">>data/f1.dat", 2,
       "dat2csv: data/f1.dat: input file is output file\n"},
      {"Closed", ">&-", 1, "dat2csv: write error: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test_support::temp_dir_t top;
    ASSERT_TRUE(platform::default_host().make_directories((top / "data").c_str()));
    data_dir_t data(platform::default_host(), top / "data/");
    ibm(data);
    const auto before = test_support::tree_of(top.path());
    test_support::run_options_t options;
    options.args = {"-c", "exec " + test_support::shell_words(DAT2CSV_PROGRAM) +
                              " -c -s IBM data " + c.redirect};
    const auto r = test_support::run_in("/bin/sh", top.path(), options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(test_support::tree_of(top.path()), before);
  }
}

// -c on a security that matches but is not exported says why, as the conversion would.
TEST(CommandLineTest, StandardOutputOfASkippedSecuritySaysWhy) {
  test_support::temp_dir_t top;
  ASSERT_TRUE(platform::default_host().make_directories((top / "data").c_str()));
  data_dir_t data(platform::default_host(), top / "data/");
  ibm(data);
  data.security({.file_number = 2, .name = "GONE", .price_file = false});
  data.security({.file_number = 3, .field_count = 7, .period = 'D', .name = "DAILY"})
      .row({1010315, 10.25, 10.5, 10.0, 10.125, 1500, 7});
  struct skip_case {
    const char* pattern;
    std::string err;
  };
  const skip_case cases[] = {
      {"GONE", "dat2csv: nothing converted: 1 price file cannot be opened\n"},
      {"DAILY", "dat2csv: nothing converted: 1 security is not intraday (-a exports it)\n"},
      {"NONE", "dat2csv: 0 securities match; --stdout writes the CSV of exactly one\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    test_support::run_options_t options;
    options.args = {"-c", "-s", c.pattern, "data"};
    const auto r = test_support::run_in(DAT2CSV_PROGRAM, top.path(), options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}
#endif

#ifndef _WIN32
// What one job converts, in out/ under dir: the files, and the run.
std::map<std::string, std::string> one_job_files(const std::string& dir) {
  test_support::run_options_t options;
  options.args = {"-j1", "-o", "one", "."};
  EXPECT_EQ(test_support::run_in(DAT2CSV_PROGRAM, dir, options).status, 0);
  return test_support::tree_of(dir + "/one");
}

void many_securities(const std::string& dir, int count) {
  data_dir_t d(platform::default_host(), dir + "/");
  for (int n = 1; n <= count; ++n) {
    d.security({.file_number = n, .name = std::string("S").append(std::to_string(n))})
        .rows(300, [n](int k, std::vector<double>& f) {
          f = {1010315, 93000, 10.25, 10.5, 10.0 + n, 10.125, 1500.0 + k};
        });
  }
}

// A memory limit under which only some of 64 threads can start: the run goes on with those
// that could, tells so once if it wanted more, and gives what one job gives; never an abort,
// never the old program's fatal text.
TEST(CommandLineTest, ThreadsThatCannotStartAreDoneWithout) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit in an address-space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit in an address-space limit";
#endif
#endif
  test_support::temp_dir_t dir;
  many_securities(dir.path(), 24);
  const auto expected = one_job_files(dir.path());
  // Room for some threads' stacks; and (ulimit -v 8000) not even for the jobs of 64, which
  // once ended the run in an uncaught bad_alloc.
  for (const long long limit : {96LL << 20, 8000LL << 10}) {
    SCOPED_TRACE(limit);
    std::filesystem::remove_all(dir / "many");
    test_support::run_options_t options;
    options.args = {"-j", "64", "-o", "many", "."};
    options.address_space_limit = limit;
    const auto r = test_support::run_in(DAT2CSV_PROGRAM, dir.path(), options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    // Threads start as work waits for them: a run that never needed one it could not have
    // has nothing to tell.
    if (r.err.empty()) {
      EXPECT_EQ(r.status, 0);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err.rfind("dat2csv: could start only ", 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(test_support::tree_of(dir / "many"), expected);
  }
}

// Descriptors run short at -j 8 under ulimit -n 8: a job that could not open its files is
// run again in turn, so every security converts as with one job.
TEST(CommandLineTest, ALowOpenFileLimitConvertsEverySecurity) {
  test_support::temp_dir_t dir;
  many_securities(dir.path(), 16);
  const auto expected = one_job_files(dir.path());
  test_support::run_options_t options;
  options.args = {"-j", "8", "-o", "many", "."};
  options.open_files_limit = 8;
  const auto r = test_support::run_in(DAT2CSV_PROGRAM, dir.path(), options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.substr(0, 300), "");
  EXPECT_EQ(test_support::tree_of(dir / "many"), expected);
}
#endif

}  // namespace
