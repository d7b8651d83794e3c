#pragma once

#include <string>
#include <vector>

#include "export/export_options.h"
#include "platform/host.h"

namespace command_line {

// --list: one line per index entry a conversion would look at, aligned under a header: the
// price file, the name, the period, the fields, the record length, the whole records, the
// first and last dates (ISO) of the rows it would write, and what it would do. A survey of the
// conversion's own walk, with every option of the run.
class listing_t final : public csv_export::survey_t {
 public:
  explicit listing_t(bool date_range) : range(date_range) {}
  void surveyed(const csv_export::surveyed_t& s) override;
  // The table, written to the standard output.
  void print(platform::host_t& host) const;

 private:
  bool range;
  std::vector<std::vector<std::string>> rows = {
      {"FILE", "NAME", "PERIOD", "FIELDS", "LENGTH", "RECORDS", "FIRST", "LAST", "CONVERSION"}};
};

}  // namespace command_line
