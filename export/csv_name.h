#pragma once

#include <cstddef>
#include <cstdint>

namespace csv_export {

// How an index entry's name becomes its CSV file's name.
struct csv_name_rules_t {
  // The bytes Windows forbids in a name (\ : * ? " < > | and control bytes) become '_', and a
  // device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any case), standing alone
  // or before a '.', gets a '_' after it.
  bool windows = false;
  // Control bytes 0x01 to 0x1F and 0x7F become '_' on every host.
  bool control_bytes = false;
  // The file is named in Unicode (UTF-8), the name bytes read as code page 866.
  bool unicode = false;
  // Not 0: ".P" before ".csv", the period byte P as it stands when an ASCII letter or digit,
  // '_' otherwise, so that securities of one name but other periods do not share a file.
  char period = 0;
};

constexpr std::size_t csv_name_bytes = 16;  // room for every name in bytes, NUL included
constexpr std::size_t csv_file_bytes = 40;  // and in UTF-8

// The CSV file's name for an index entry's 8 name bytes: the bytes before the first blank (all
// 8 when there is none), then ".csv". A NUL or a '/' would cut the name short or lead out of the
// data directory, so each becomes '_' on every host. bytes gets the name as code page 866 bytes
// (as the console messages show it), file the name to create (the same bytes, or their UTF-8);
// both NUL-terminated, of csv_name_bytes and csv_file_bytes.
void csv_file_name(const std::uint8_t* name_bytes, const csv_name_rules_t& rules, char* bytes,
                   char* file);

}  // namespace csv_export
