#include "export/export_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "export/parallel_runner.h"
#include "plan/rules.h"
#include "platform/memory_host.h"
#include "test_support/by_name.h"
#include "test_support/data_dir.h"
#include "test_support/messages.h"

namespace {

namespace msg = test_support::messages;
using platform::io_t;
using platform::memory_host_t;
using test_support::data_dir_t;
using testing::ElementsAre;
using testing::IsEmpty;

// The exit status of the old program's run.
int run_export(memory_host_t& host) {
  return plan::old_program_status(csv_export::run_export(host));
}

std::string fact(plan::fact_t f, const std::string& path, int count = 0,
                 const std::string& earlier = "") {
  std::ostringstream text;
  text << static_cast<int>(f) << ' ' << path << ' ' << count << ' ' << earlier;
  return text.str();
}

// The facts a run tells, each as fact() spells it.
struct recording_reporter_t final : csv_export::reporter_t {
  void report(const csv_export::report_t& r) override {
    told.push_back(fact(r.what, r.path, r.count, r.earlier));
  }
  std::vector<std::string> told;
};

// A run of the walk as the no-argument run (command_line false: the console's messages) or
// with the command line's rules, its facts recorded.
plan::outcome_t run_as(memory_host_t& host, bool command_line, recording_reporter_t& reporter,
                       bool no_clobber = false, csv::csv_format_t format = csv::csv_format_t::dos) {
  const plan::rules_t rules = plan::command_line_rules(host);
  csv_export::export_options_t options;
  if (command_line) {
    options.rules = &rules;
    options.reporter = &reporter;
  }
  options.no_clobber = no_clobber;
  options.format = format;
  return csv_export::run_export(host, options);
}

const std::string h7 = "\"Date\",\"Time\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\"\r\n";

void rows(data_dir_t::security_t& sec, int n) {
  sec.rows(n, [](int k, std::vector<double>& f) {
    f = {1010315, 93000 + 100.0 * (k % 60), 10.25, 10.5, 10.0, 10.125, 100.0 + k};
  });
}

std::vector<io_t> opens_of(const memory_host_t& host) {
  std::vector<io_t> out;
  for (const auto& c : host.log())
    if (c.op == io_t::open) out.push_back(c);
  return out;
}

TEST(ExportDriverTest, EveryListedPriceFileIsOpenedForWritingAndNeverWritten) {
  memory_host_t host;
  data_dir_t dir(host);
  rows(dir.security({.file_number = 1, .period = 'D', .name = "D"}), 3);
  rows(dir.security({.file_number = 2, .period = 'i', .name = "LOWER"}), 3);
  rows(dir.security({.file_number = 3, .field_count = 5, .name = "FIVE"}), 3);
  rows(dir.security({.file_number = 4, .name = "MANY"}), 6000);  // several windows
  host.clear_log();
  EXPECT_EQ(run_export(host), 0);
  EXPECT_THAT(opens_of(host),
              ElementsAre(io_t{io_t::open, "master", 0, 0}, io_t{io_t::open, "emaster", 0, 0},
                          io_t{io_t::open, "f1.dat", 2, 0}, io_t{io_t::open, "f2.dat", 2, 0},
                          io_t{io_t::open, "f3.dat", 2, 0}, io_t{io_t::open, "f4.dat", 2, 0}));
  for (const auto& name : dir.names()) EXPECT_THAT(host.writes(name), IsEmpty()) << name;
  const std::string csv = host.contents("MANY.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6001);
  EXPECT_FALSE(host.exists("D.csv") || host.exists("LOWER.csv") || host.exists("FIVE.csv"));
}

// Another program cuts a price file short after its first window was read: the file
// keeps the bytes the other program left, the CSV holds the rows read and never a row of
// zeros, and both interfaces tell of it.
TEST(ExportDriverTest, APriceFileCutShortWhileReadIsToldAndNeverGrownBack) {
  for (const bool command_line : {false, true}) {
    SCOPED_TRACE(command_line);
    memory_host_t host;
    data_dir_t dir(host);
    rows(dir.security({.file_number = 1, .name = "MANY"}), 6000);
    const std::string before = host.contents("f1.dat");
    host.shrink_after("f1.dat", 3, 10000);  // the header's read, the first window's, then cut
    host.clear_log();
    recording_reporter_t reporter;
    const plan::outcome_t outcome = run_as(host, command_line, reporter);
    EXPECT_EQ(outcome.count(plan::fact_t::prices_changed), 1);
    EXPECT_EQ(plan::old_program_status(outcome), 0);
    EXPECT_EQ(host.contents("f1.dat"), before.substr(0, 10000));
    EXPECT_THAT(host.writes("f1.dat"), IsEmpty());
    const std::string csv = host.contents("MANY.csv");
    const int per_window = csv_export::engine_t{}.price_window / 28;
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + per_window);
    EXPECT_EQ(csv.find("00/00/1900"), std::string::npos);
    if (command_line) {
      ASSERT_FALSE(reporter.told.empty());
      EXPECT_EQ(reporter.told[0], fact(plan::fact_t::prices_changed, "f1.dat", per_window));
    } else {
      EXPECT_EQ(host.out_text(), msg::changed_while_read("f1.dat"));
    }
  }
}

TEST(ExportDriverTest, EntryCountZeroOpensNoPriceFile) {
  memory_host_t host;
  data_dir_t dir(host);
  rows(dir.security({.file_number = 1}), 3);
  dir.set_entry_count(0);
  host.clear_log();
  EXPECT_EQ(run_export(host), 0);
  EXPECT_EQ(opens_of(host).size(), 2u);
  EXPECT_EQ(host.out_text(), "");
}

TEST(ExportDriverTest, AllocatesNothingPerSecurityAndReleasesEverything) {
  auto allocations_for = [](int securities) {
    memory_host_t host;
    data_dir_t dir(host);
    for (int n = 1; n <= securities; ++n)
      rows(dir.security({.file_number = n, .name = std::string("S").append(std::to_string(n))}),
           50);
    EXPECT_EQ(run_export(host), 0);
    EXPECT_EQ(host.live_allocations(), 0u);
    return host.allocations();
  };
  EXPECT_EQ(allocations_for(1), allocations_for(30));
}

TEST(ExportDriverTest, MessagesAreShownAtOnceOnATerminalAndInOneBlockWhenRedirected) {
  for (bool terminal : {true, false}) {
    memory_host_t host;
    data_dir_t dir(host);
    dir.security({.file_number = 7, .price_file = false});
    dir.security({.file_number = 8, .price_file = false});
    host.set_terminal(terminal);
    run_export(host);
    const std::string seven = msg::cannot_open("f7.dat");
    EXPECT_EQ(host.out_text(), seven + msg::cannot_open("f8.dat"));
    if (terminal) {
      EXPECT_THAT(host.out_blocks(), ElementsAre(seven.size(), seven.size()));
    } else {
      EXPECT_THAT(host.out_blocks(), ElementsAre(2 * seven.size()));
    }
  }
}

TEST(ExportDriverTest, FullDiskLeavesNoPartialCsvAndTheWalkGoesOn) {
  memory_host_t host;
  data_dir_t dir(host);
  rows(dir.security({.file_number = 1, .name = "BIG"}), 3000);
  rows(dir.security({.file_number = 2, .name = "SMALL"}), 1);
  host.add_file("BIG.csv", "an earlier complete file");
  host.set_free_space(100000);  // BIG.csv needs about 160 KB; removing it frees its space
  EXPECT_EQ(run_export(host), plan::not_written_status);
  EXPECT_EQ(host.out_text(), msg::cannot_write("BIG.csv"));
  EXPECT_EQ(host.contents("BIG.csv"), "an earlier complete file");
  EXPECT_THAT(host.temporaries(), IsEmpty());
  EXPECT_EQ(host.contents("SMALL.csv"),
            h7 + "03/15/2001,0930,10.2500,10.5000,10.0000,10.1250,100\r\n");
  for (const auto& name : dir.names()) EXPECT_EQ(host.contents(name), dir.bytes(name)) << name;
}

// Room set aside for a big CSV (what its first rows foretell, less a little, and never below
// the fewest bytes its rows take) is left as it is where the rows outgrow it, as usual data
// does, and cut back to the bytes written where they are fewer (iso rows of empty date and
// time cells and zeros): the files are those of a run that sets none aside, also where the
// room does not fit on the disk but the file does, and where no room can be set aside at all.
// A small CSV asks none.
TEST(ExportDriverTest, RoomSetAsideIsCutBackToTheRowsWritten) {
  for (const bool short_rows : {false, true}) {
    std::string expected;
    for (const int step : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "short rows " << short_rows << ", step " << step);
      memory_host_t host;
      data_dir_t dir(host);
      auto& big = dir.security({.file_number = 1, .name = "BIG"});
      if (short_rows) {
        big.rows(50000, [](int, std::vector<double>& f) { f = {0, 0.5, 0, 0, 0, 0, 0}; });
      } else {
        rows(big, 50000);
      }
      rows(dir.security({.file_number = 2, .name = "SMALL"}), 1);
      host.can_preallocate = step > 0;
      // The last: room for the files, not for what was set aside (which usual rows outgrow).
      if (step == 2) {
        if (!short_rows) continue;
        host.set_free_space(static_cast<std::int64_t>(expected.size()) + 1000);
      }
      recording_reporter_t reporter;
      const plan::outcome_t outcome =
          run_as(host, /*command_line=*/true, reporter, /*no_clobber=*/false,
                 short_rows ? csv::csv_format_t::iso : csv::csv_format_t::dos);
      // Told of invalid cells (a warning), never of a file not written.
      EXPECT_EQ(plan::command_line_status(outcome), plan::reported_status);
      EXPECT_THAT(reporter.told, testing::Not(testing::Contains(testing::HasSubstr(
                                     fact(plan::fact_t::cannot_write, "BIG.csv")))));
      EXPECT_THAT(host.temporaries(), IsEmpty());
      ASSERT_EQ(host.preallocated.size(), 1u);  // asked for BIG.csv only
      const auto written = static_cast<std::int64_t>(host.contents("BIG.csv").size());
      if (short_rows) {
        EXPECT_GT(host.preallocated[0], written + (step == 2 ? 1000 : 0));
      } else {
        // The volumes grow from 3 digits to 5: the first rows foretell all but a few hundredths.
        EXPECT_LT(host.preallocated[0], written);
        EXPECT_GT(host.preallocated[0], written - written / 16);
      }
      const std::string both = host.contents("BIG.csv") + host.contents("SMALL.csv");
      if (expected.empty()) expected = both;
      EXPECT_EQ(both, expected);
      EXPECT_EQ(both.find('\0'), std::string::npos);
    }
  }
}

// Each step of writing a CSV file that can fail, and what may stand at its name: the failure
// is reported, nothing but a complete file ever takes the name (an earlier FIRST.csv stays as
// it was), no temporary file is left, and the walk goes on.
struct csv_fault_case {
  const char* name;
  void (*arrange)(memory_host_t&);
};
const csv_fault_case csv_fault_cases[] = {
    {"CreateFails", [](memory_host_t& h) { h.faults.create = {.countdown = 1}; }},
    {"WriteFails", [](memory_host_t& h) { h.faults.write = {.countdown = 1}; }},
    // The run's first close is emaster's, checked and needed no more; the second FIRST.csv's:
    // f1.dat stays open until the next entry's open.
    {"CloseFails", [](memory_host_t& h) { h.faults.close = {.countdown = 2}; }},
    {"RenameFails", [](memory_host_t& h) { h.faults.place = {.countdown = 1}; }},
    {"NameIsADirectory",
     [](memory_host_t& h) {
       h.remove("FIRST.csv");
       h.add_directory("FIRST.csv");
     }},
    {"NameIsAReadOnlyFile", [](memory_host_t& h) { h.add_file("FIRST.csv", "earlier", true); }},
};

class CsvFault : public testing::TestWithParam<csv_fault_case> {};

TEST_P(CsvFault, IsReportedAndTheEarlierFileStays) {
  memory_host_t host;
  data_dir_t dir(host);
  rows(dir.security({.file_number = 1, .name = "FIRST"}), 2);
  rows(dir.security({.file_number = 2, .name = "SECOND"}), 1);
  host.add_file("FIRST.csv", "earlier");
  GetParam().arrange(host);
  host.clear_log();
  EXPECT_EQ(run_export(host), plan::not_written_status);
  EXPECT_EQ(host.out_text(), msg::cannot_write("FIRST.csv"));
  EXPECT_EQ(host.contents("FIRST.csv"), host.exists("FIRST.csv") ? "earlier" : "");
  EXPECT_EQ(host.contents("SECOND.csv"),
            h7 + "03/15/2001,0930,10.2500,10.5000,10.0000,10.1250,100\r\n");
  EXPECT_THAT(host.temporaries(), IsEmpty());
  for (const auto& name : dir.names()) EXPECT_EQ(host.contents(name), dir.bytes(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(ExportDriver, CsvFault, testing::ValuesIn(csv_fault_cases),
                         test_support::by_name);

TEST(ExportDriverTest, ACsvIsWrittenUnderATemporaryNameAndThenPutInPlace) {
  memory_host_t host;
  data_dir_t dir(host);
  rows(dir.security({.file_number = 1, .name = "IBM"}), 1);
  host.clear_log();
  EXPECT_EQ(run_export(host), 0);
  std::vector<io_t> csv_calls;
  for (const auto& c : host.log())
    if (c.name.find(".csv") != std::string::npos || c.name.find(".tmp") != std::string::npos)
      csv_calls.push_back(c);
  EXPECT_THAT(csv_calls, ElementsAre(io_t{io_t::create, ".dat2csv-0.tmp", 0, 0},
                                     io_t{io_t::write, ".dat2csv-0.tmp", 0, 105},
                                     io_t{io_t::close, ".dat2csv-0.tmp", 0, 0},
                                     io_t{io_t::place, "IBM.csv", 0, 0}));
}

TEST(ExportDriverTest, HostWithWindowsNamesGetsWindowsSafeCsvNames) {
  memory_host_t host;
  data_dir_t dir(host);
  rows(dir.security({.file_number = 1, .name = "CON"}), 1);
  rows(dir.security({.file_number = 2, .name = "A:B"}), 1);
  host.set_windows_names(true);
  EXPECT_EQ(run_export(host), 0);
  EXPECT_TRUE(host.exists("CON_.csv"));
  EXPECT_TRUE(host.exists("A_B.csv"));
  EXPECT_FALSE(host.exists("CON.csv"));
}

using ExportDriverDeathTest = testing::Test;

TEST(ExportDriverDeathTest, BufferThatCannotBeAllocatedEndsTheRunWithItsNumber) {
  // Which allocation is the price-file object's window 2: the second of a window's size in a
  // run without faults.
  int countdown = 0;
  {
    memory_host_t host;
    data_dir_t dir(host);
    run_export(host);
    const auto& sizes = host.allocation_sizes();
    int windows = 0;
    for (std::size_t i = 0; i < sizes.size() && countdown == 0; ++i)
      if (sizes[i] == csv_export::engine_t{}.price_window && ++windows == 2)
        countdown = static_cast<int>(i) + 1;
    ASSERT_GT(countdown, 0);
  }
  memory_host_t host;
  data_dir_t dir(host);
  host.faults.alloc = {.countdown = countdown};
  EXPECT_EXIT(run_export(host), testing::ExitedWithCode(2),
              "^\r\n\r\n Class filen_t fatal error \\(number 2\\)\r\n\r\n$");
}

}  // namespace

namespace {

// Three securities of one name among others: each later one tells of the one before it.
TEST(ExportDriverTest, ANameWrittenAgainNamesThePriceFileBeforeIt) {
  memory_host_t host;
  data_dir_t dir(host);
  for (int n = 1; n <= 40; ++n) {
    const bool same = n == 3 || n == 17 || n == 29;
    rows(dir.security(
             {.file_number = n,
              .name = same ? std::string("DUP") : std::string("S").append(std::to_string(n))}),
         1);
  }
  recording_reporter_t reporter;
  const plan::outcome_t outcome = run_as(host, true, reporter);
  EXPECT_EQ(outcome.count(plan::fact_t::written_again), 2);
  EXPECT_EQ(outcome.exported, 40);
  std::vector<std::string> again;
  for (const std::string& t : reporter.told)
    if (t.rfind(fact(plan::fact_t::written_again, "DUP.csv"), 0) == 0) again.push_back(t);
  EXPECT_THAT(again, ElementsAre(fact(plan::fact_t::written_again, "DUP.csv", 0, "f3.dat"),
                                 fact(plan::fact_t::written_again, "DUP.csv", 0, "f17.dat")));
}

}  // namespace

// A CSV that cannot be put in place is told as the plan tells it, from what stands at its name
// then: under no clobber, a name still free that cannot take the file is not written; a name
// taken meanwhile is not replaced (see OutputSafetyTest.ANameTakenWhileConvertingIsNotReplaced).
TEST(ExportDriverTest, APlaceThatFailsIsDecidedByThePlan) {
  memory_host_t host;
  data_dir_t dir(host);
  rows(dir.security({.file_number = 1, .name = "FIRST"}), 1);
  rows(dir.security({.file_number = 2, .name = "OTHER"}), 2);
  host.faults.place = {.countdown = 2};
  recording_reporter_t reporter;
  const plan::outcome_t outcome = run_as(host, true, reporter, /*no_clobber=*/true);
  EXPECT_EQ(outcome.count(plan::fact_t::cannot_write), 1);
  EXPECT_EQ(outcome.count_skipped(plan::fact_t::cannot_write), 1);
  EXPECT_EQ(outcome.count(plan::fact_t::not_replaced), 0);
  EXPECT_EQ(outcome.exported, 1);
  EXPECT_FALSE(host.exists("OTHER.csv"));
  EXPECT_THAT(host.temporaries(), IsEmpty());
}

// A read that fails (a failing disk, CD or USB stick) is an error, never a short file: the CSV
// that could not be made whole does not take the place of the older one, no temporary is left,
// and both interfaces tell it with the system's reason. Reads of the run: master's header,
// emaster's header, master's first window, then each price file's header and windows.
struct read_fault_case {
  const char* name;
  void (*arrange)(memory_host_t&);
  const char* file;      // the file that cannot be read
  bool converts_second;  // SECOND.csv is still made
};
const read_fault_case read_fault_cases[] = {
    {"PriceFileWindow", [](memory_host_t& h) { h.faults.read = {.countdown = 6}; }, "f1.dat", true},
    {"PriceFileHeader", [](memory_host_t& h) { h.faults.read = {.countdown = 4}; }, "f1.dat", true},
    // The seeks from the end size master, emaster, then each price file.
    {"PriceFileSize", [](memory_host_t& h) { h.faults.size = {.countdown = 3}; }, "f1.dat", true},
    {"MasterSize", [](memory_host_t& h) { h.faults.size = {.countdown = 1}; }, "master", false},
    {"MasterWindow", [](memory_host_t& h) { h.faults.read = {.countdown = 3}; }, "master", false},
};

class ReadFault : public testing::TestWithParam<read_fault_case> {};

TEST_P(ReadFault, IsAnErrorAndTheOlderCsvStays) {
  const read_fault_case& c = GetParam();
  for (const bool command_line : {false, true}) {
    SCOPED_TRACE(command_line);
    memory_host_t host;
    data_dir_t dir(host);
    rows(dir.security({.file_number = 1, .name = "FIRST"}), 6000);  // three windows
    rows(dir.security({.file_number = 2, .name = "SECOND"}), 1);
    host.add_file("FIRST.csv", "earlier");
    c.arrange(host);
    recording_reporter_t reporter;
    const plan::outcome_t outcome = run_as(host, command_line, reporter);
    const bool index = std::string(c.file) == "master";
    const plan::fact_t told =
        index ? plan::fact_t::cannot_read_index : plan::fact_t::cannot_read_prices;
    EXPECT_EQ(outcome.count(told), 1);
    if (command_line) {
      EXPECT_EQ(plan::command_line_status(outcome), index ? 2 : 1);
      ASSERT_FALSE(reporter.told.empty());
      EXPECT_EQ(reporter.told[0], fact(told, c.file));
    } else {
      EXPECT_EQ(plan::old_program_status(outcome), plan::not_written_status);
      EXPECT_EQ(host.out_text(), msg::cannot_read(c.file));
    }
    EXPECT_EQ(host.contents("FIRST.csv"), "earlier");
    EXPECT_EQ(host.exists("SECOND.csv"), c.converts_second);
    EXPECT_THAT(host.temporaries(), IsEmpty());
    for (const auto& name : dir.names()) EXPECT_EQ(host.contents(name), dir.bytes(name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(ExportDriver, ReadFault, testing::ValuesIn(read_fault_cases),
                         test_support::by_name);

// master cut short while the walk reads it: told once, and only the entries read whole are
// walked (no entry of zeros, no "f0.dat").
TEST(ExportDriverTest, AMasterCutShortWhileWalkedIsToldOnce) {
  for (const bool command_line : {false, true}) {
    SCOPED_TRACE(command_line);
    memory_host_t host;
    data_dir_t dir(host);
    for (int n = 1; n <= 40; ++n)
      rows(dir.security({.file_number = n, .name = std::string("S").append(std::to_string(n))}), 1);
    // Cut to 10 entries as its first window (room for 19) is read.
    host.shrink_after("master", 2, 53 + 10 * 53);
    recording_reporter_t reporter;
    const plan::outcome_t outcome = run_as(host, command_line, reporter);
    EXPECT_EQ(outcome.count(plan::fact_t::master_changed), 1);
    EXPECT_EQ(outcome.count(plan::fact_t::cannot_open_prices), 0);
    EXPECT_EQ(outcome.exported, 10);
    EXPECT_EQ(outcome.entries, 10);
    if (!command_line) {
      EXPECT_EQ(host.out_text(), msg::changed_while_read("master"));
    }
  }
}
