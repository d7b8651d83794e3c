#pragma once

#include <cstddef>
#include <cstdint>

namespace data_directory {

// Codes that name the index files; every other code is a price-file number.
constexpr std::int16_t master_code = -1;
constexpr std::int16_t emaster_code = -2;
constexpr std::int16_t xmaster_code = -3;

// A file name of the data directory, NUL-terminated; room for the longest ("f-32768.dat").
struct data_file_name_t {
  char text[16];
};

// The name of a file of the data directory: "master", "emaster", "xmaster" or "f<n>.dat".
data_file_name_t data_file_name(std::int16_t code);

}  // namespace data_directory
