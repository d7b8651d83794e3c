#pragma once

#include <cstddef>
#include <cstdint>

namespace plan {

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
  // ".P" before ".csv", the period byte P as it stands when an ASCII letter or digit, '_'
  // otherwise (a 0 byte too), so that securities of one name but other periods do not share
  // a file.
  bool with_period = false;
  char period = 0;
  // A name that is empty or only dots, which would make a hidden file or none, is replaced by
  // the price file's stem ("f3" for file number 3).
  bool stand_in = false;
  std::uint8_t file_number = 0;
};

constexpr std::size_t csv_name_bytes = 16;  // room for every name in bytes, NUL included
constexpr std::size_t csv_file_bytes = 40;  // and in UTF-8

// A security's CSV name, each form NUL-terminated.
struct csv_name_t {
  char bytes[csv_name_bytes];  // code page 866 bytes, as the console messages show it
  char file[csv_file_bytes];   // the name to create: the same bytes, or their UTF-8
  // The name as a user picks it (-s): the file's name before its period part, its device '_'
  // and ".csv", in the file's own encoding.
  char stem[csv_file_bytes];
};

// The CSV file's name for an index entry's 8 name bytes: the bytes before the first blank (all
// 8 when there is none), then ".csv". A NUL or a '/' would cut the name short or lead out of the
// data directory, so each becomes '_' on every host.
csv_name_t csv_file_name(const std::uint8_t* name_bytes, const csv_name_rules_t& rules);

}  // namespace plan
