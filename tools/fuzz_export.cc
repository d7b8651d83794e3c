// libFuzzer target: the input is a whole data directory (see fuzz_input.h) on the in-memory
// host, and its first byte chooses how it is converted (the no-argument run, or the command
// line's read-only run in either format, with every period or not). Whatever the directory
// holds, the converter must end normally with its status, no input file may be written to or
// changed, and the reading library must walk every security and record of it the same way.
// A dos-format run is made again with the rows written at another level of the row kernels
// (the scalar code, or a vector level this processor has, by the input's size), which must
// give the same files and messages byte for byte. Out-of-bounds reads are the sanitizers' to
// catch.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "csv/row_kernel.h"
#include "dat2csv/reader.h"
#include "command_line/english_reporter.h"
#include "export/export_driver.h"
#include "platform/memory_host.h"
#include "plan/rules.h"
#include "reader/test_host.h"
#include "tools/fuzz_input.h"

namespace {

[[noreturn]] void fault(const char* what, const std::string& name = "") {
  std::fprintf(stderr, "%s %s\n", what, name.c_str());
  std::abort();
}

void check_inputs(const platform::memory_host_t& host, const fuzz_input::files_t& files) {
  for (const auto& [name, file] : files)
    if (host.write_calls(name) != 0 || host.contents(name) != file.bytes)
      fault("input file was written to:", name);
}

// Every file of the host's current directory, by name.
std::map<std::string, std::string> files_of(platform::memory_host_t& host) {
  std::map<std::string, std::string> all;
  host.list_dir(
      "",
      [](void* c, const char* name) {
        static_cast<std::map<std::string, std::string>*>(c)->emplace(name, "");
      },
      &all);
  for (auto& [name, bytes] : all) bytes = host.contents(name);
  return all;
}

void scalar_rows(platform::text_stream_t& out, csv::csv_state_t& state, const std::uint8_t* records,
                 std::size_t stride, std::size_t count, const csv::csv_layout_t& layout) {
  for (std::size_t k = 0; k < count; ++k)
    csv::write_csv_row_scalar(out, state, records + k * stride, layout);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t how = data[0];
  const fuzz_input::files_t files = fuzz_input::decode(data + 1, size - 1);
  platform::memory_host_t host;
  for (const auto& [name, file] : files) host.add_file(name, file.bytes, file.read_only);
  host.set_logging(false);

  command_line::english_reporter_t english(host, (how & 8) != 0, false);
  csv_export::export_options_t options;
  const bool command_line = (how & 1) != 0;
  // A survey tells of every entry it reads, and writes nothing.
  struct counting_survey_t final : csv_export::survey_t {
    std::int32_t entries = 0;
    void surveyed(const csv_export::surveyed_t& s) override {
      ++entries;
      if (s.rows < 0 || (s.plan.exported() && s.rows > s.plan.records)) fault("rows out of range");
    }
  } survey;
  const char* const patterns[] = {"*[a-m]*", "f1?.dat"};
  const plan::rules_t rules = plan::command_line_rules(host);
  if (command_line) {
    options.rules = &rules;
    options.format = (how & 2) ? csv::csv_format_t::iso : csv::csv_format_t::dos;
    options.all_periods = (how & 4) != 0;
    options.reporter = &english;
    if (how & 16) options.survey = &survey;
    if (how & 32) options.range = {19950101, 20051231};
    if (how & 64) {
      options.patterns = patterns;
      options.pattern_count = 2;
    }
    options.update = (how & 128) != 0;
  }
  const plan::outcome_t outcome = csv_export::run_export(host, options);
  if (!command_line && plan::old_program_status(outcome) != plan::exported_status)
    fault("unexpected exit status");
  if (survey.entries > outcome.entries) fault("more entries surveyed than walked");
  if (options.survey && !host.temporaries().empty()) fault("a survey made a file");
  check_inputs(host, files);

  if (options.format == csv::csv_format_t::dos) {
    const auto level = static_cast<csv::kernel_level_t>(size % csv::kernel_levels);
    const csv::rows_writer_t writer =
        level == csv::kernel_level_t::scalar ? scalar_rows : csv::level_kernel(level);
    if (writer) {
      platform::memory_host_t again;
      for (const auto& [name, file] : files) again.add_file(name, file.bytes, file.read_only);
      again.set_logging(false);
      command_line::english_reporter_t english_again(again, (how & 8) != 0, false);
      csv_export::export_options_t at_level = options;
      if (options.reporter) at_level.reporter = &english_again;
      at_level.engine.write_rows = writer;
      counting_survey_t survey_again;
      at_level.survey = options.survey ? &survey_again : nullptr;
      csv_export::run_export(again, at_level);
      if (files_of(again) != files_of(host) || again.out_text() != host.out_text() ||
          again.err_text() != host.err_text())
        fault("another row-kernel level wrote other bytes:", csv::kernel_level_name(level));
    }
  }

  // The public library over the same files: never more records than a security has, the
  // columns the same as the records, and a reason for every failure.
  const reader::use_host_t on(host);
  dat2csv::directory dir;
  if (const dat2csv::error e = dir.open("")) {
    if (e.message().empty()) fault("a failure without words");
  } else {
    for (const dat2csv::security& s : dir.securities()) {
      if (s.records < 0) fault("negative record count");
      dat2csv::cursor cursor;
      if (cursor.open(dir, s)) continue;
      std::int32_t read = 0;
      dat2csv::record batch[7];
      for (std::size_t n; (n = cursor.read(batch, 7)) > 0;) read += static_cast<std::int32_t>(n);
      if (read > s.records) fault("more records than the security has");
      std::vector<std::int32_t> days(static_cast<std::size_t>(read) + 1);
      dat2csv::columns columns;
      columns.date = days.data();
      if (!cursor.seek(0) || cursor.read(columns, days.size()) != static_cast<std::size_t>(read))
        fault("the columnar read gives other records");
    }
  }
  check_inputs(host, files);
  return 0;
}
