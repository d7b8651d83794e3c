#pragma once

// What a call of the reading library can fail with; part of <dat2csv/reader.h>. Each value is
// also a std::error_code of the library's category (std::error_code ec = failure::no_master),
// and failure::not_regular_file is the reason a file that is not a regular file gives.

#include <cstdint>
#include <string>
#include <system_error>

#include "dat2csv/visibility.h"

// NOLINTBEGIN(readability-identifier-naming)
namespace dat2csv {

enum class failure : std::uint8_t {
  none,
  no_master,         // master cannot be opened: the directory is missing, not a directory, ...
  no_emaster,        // not given by directory::open (see directory::emaster_missing); kept as
                     // a value for the codes callers stored
  damaged_master,    // master is shorter than its header
  no_price_file,     // a security's price file cannot be opened
  name_too_long,     // a path longer than a file of the directory may be named
  out_of_memory,     // the memory a call needed could not be had
  read_failed,       // a file of the directory could not be read (an I/O error): see the code
  not_regular_file,  // a reason, not a failure of its own: a FIFO, a device or a socket
                     // stands at a file's name (error::code() of a no_master, ...)
};

// The library's error category ("dat2csv"), whose values are those of failure.
DAT2CSV_API const std::error_category& failure_category() noexcept;

// The failure's words: "master cannot be opened", ..., "" for none.
DAT2CSV_API const char* to_string(failure f) noexcept;

inline std::error_code make_error_code(failure f) noexcept {
  return {static_cast<int>(f), failure_category()};
}

}  // namespace dat2csv

template <>
struct std::is_error_code_enum<dat2csv::failure> : std::true_type {};
// NOLINTEND(readability-identifier-naming)
