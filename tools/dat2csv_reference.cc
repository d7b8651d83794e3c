// The converter written the straightforward way, every number by snprintf and the CSV files in
// 1 KB blocks: the end-to-end benchmark's yardstick.
#include "export/export_driver.h"
#include "test_support/reference_format.h"

int main() {
  csv_export::export_options_t options;
  options.engine.csv_block_size = 1024;
  options.engine.write_rows = test_support::write_csv_rows_reference;
  return plan::old_program_status(csv_export::run_export(platform::default_host(), options));
}
