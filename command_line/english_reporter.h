#pragma once

#include <cstddef>

#include "export/reporter.h"
#include "platform/host.h"

namespace command_line {

// The command line's voice: one English line per fact, in the form of GNU tools. Errors and
// warnings go to the standard error as "dat2csv: FILE: what[: the system's reason]"; with
// verbose, every CSV written and every security skipped get a line on the standard output,
// without the prefix (on the standard error with info_on_err, when the standard output holds a
// CSV). quiet drops the warnings, never an error.
class english_reporter_t final : public csv_export::reporter_t {
 public:
  english_reporter_t(platform::host_t& host, bool verbose, bool quiet, bool info_on_err = false);
  void report(const csv_export::report_t& r) override;

 private:
  platform::host_t& host;
  bool verbose;
  bool quiet;
  bool info_on_err;
};

// A file name as a message shows it: as it stands when it holds only bytes a shell leaves
// alone, otherwise quoted the way a shell would read it back ('a b', and each control byte or
// byte that is not UTF-8 as $'\ooo'). out holds cap bytes; the result is NUL-terminated, and
// cut at a character when it would not fit.
void quote_name(const char* name, char* out, std::size_t cap);

// A period byte as a message or a listing shows it: a printable ASCII character as it is, any
// other byte by its number (0x07), never a control byte on the terminal. 5 bytes are enough.
void period_text(char period, char* out, std::size_t cap);

}  // namespace command_line
