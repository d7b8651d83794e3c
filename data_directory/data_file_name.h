#pragma once

#include <cstdint>

namespace data_directory {

// Codes that name the index files; every other code is a price-file number.
constexpr std::int16_t master_code = -1;
constexpr std::int16_t emaster_code = -2;
constexpr std::int16_t xmaster_code = -3;

// Builds the name of a file of the data directory: prefix (copied as it stands; a directory
// prefix ends with its own separator), then "master", "emaster", "xmaster" or "f<n>.dat",
// with ".<ext>" in place of the default ending when ext is not 0 ("master.3", "f12.3").
// The result lives in one 256-byte buffer of the calling thread that its every call overwrites
// (one for the program on DOS); the caller keeps
// the whole name within 255 characters (a prefix of up to 241 always fits).
const char* data_file_name(const char* prefix, std::int16_t code, std::int16_t ext);

}  // namespace data_directory
