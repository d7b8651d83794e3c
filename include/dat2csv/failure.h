#pragma once

// What a call of the reading library can fail with; part of <dat2csv/reader.h>.

#include <cstdint>

// NOLINTBEGIN(readability-identifier-naming)
namespace dat2csv {

enum class failure : std::uint8_t {
  none,
  no_master,       // master cannot be opened: the directory is missing, not a directory, ...
  no_emaster,      // emaster cannot be opened (no longer given by directory::open: see
                   // directory::emaster_missing)
  damaged_master,  // master is shorter than its header
  no_price_file,   // a security's price file cannot be opened
  name_too_long,   // a path longer than a file of the directory may be named
  out_of_memory,   // the buffers of a file could not be had
  read_failed,     // a file of the directory could not be read (an I/O error): see the code
};

}  // namespace dat2csv
// NOLINTEND(readability-identifier-naming)
