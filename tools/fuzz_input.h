#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// How a fuzz input lays out a data directory: a run of files, each a selector byte, a 16-bit
// little-endian length and that many bytes (fewer when the input ends first). Selector % 10
// names the file: 0 master, 1 emaster, 2 to 9 the price files f0.dat to f7.dat; bit 7 makes
// the file read-only. A later file of the same name replaces an earlier one.
namespace fuzz_input {

struct file_t {
  std::string bytes;
  bool read_only = false;
};
using files_t = std::map<std::string, file_t>;

files_t decode(const std::uint8_t* data, std::size_t size);
std::string encode(const files_t& files);

}  // namespace fuzz_input
