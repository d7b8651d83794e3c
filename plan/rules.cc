/*
 * Each function starts from the defaults of rules_t and overrides some fields, so a changed
 * default reaches every interface that leaves it unset.
 */
#include "plan/rules.h"

namespace plan {

rules_t old_program_rules(platform::host_t& host) {
  rules_t r;
  r.read_write_prices = true;
  r.retry_transient_only = false;
  r.emaster_optional = false;
  r.fatal_errors = true;
  r.names.windows = host.windows_names();
  r.names.unicode = host.unicode_names();
  return r;
}

rules_t command_line_rules(platform::host_t& host) {
  rules_t r;
  r.names.windows = host.windows_names();
  r.names.control_bytes = true;
  r.names.unicode = true;
  r.names.stand_in = true;
  r.count_invalid = true;
  r.tell_written_again = true;
  r.paths_as_found = true;
  return r;
}

rules_t library_rules(platform::host_t& host) {
  // Starting from the command line's rules, a field set there holds here too unless it is reset
  // below.
  rules_t r = command_line_rules(host);
  r.look_at_outputs = false;
  r.count_invalid = false;
  r.tell_written_again = false;
  return r;
}

}  // namespace plan
