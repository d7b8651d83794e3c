// The DOS program: the old program's run in the current directory, no command line.
#include "export/export_driver.h"
#include "export/export_options.h"
#include "plan/outcomes.h"
#include "plan/rules.h"
#include "platform/host.h"

int main() {
  // Ctrl-C takes the temporary file being written with it.
  platform::install_interrupt_handlers();
  platform::host_t& host = platform::default_host();
  const plan::rules_t rules = plan::old_program_rules(host);
  csv_export::export_options_t options;
  options.rules = &rules;
  // Everything lives in one 64 KB data segment. Windows of 8 KB leave room for the copies that
  // tell a changed record from a read one, so that a price file opened for writing, as the old
  // program opens it, is never written back; the rows are the same for any window size.
  options.engine.price_window = 8192;
  options.engine.csv_block_size = 4096;
  return plan::old_program_status(csv_export::run_export(host, options));
}
