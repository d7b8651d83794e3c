#pragma once

#include <cstddef>

#include "export/csv_writer.h"

namespace csv_export {

// How a run of the export walks the data directory and writes its CSV files. The defaults are
// the program run with no arguments; every other behaviour is a field here.
struct export_options_t {
  // Bytes of each write to a CSV file: one block, allocated once for the run. Only speed can
  // tell its size.
  std::size_t csv_block_size = std::size_t{1} << 15;
  // Writes each row; the default is the exact fast writer.
  row_writer_t write_row = write_csv_row;
};

}  // namespace csv_export
