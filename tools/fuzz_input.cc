/*
 * Turns fuzzer bytes into a map of named files, and such a map into bytes, record by record from
 * the front.
 */
#include "tools/fuzz_input.h"

namespace fuzz_input {
namespace {

std::string name_of(unsigned selector) {
  const unsigned k = selector % 10;
  if (k == 0) return "master";
  if (k == 1) return "emaster";
  std::string name = "f";  // appended, not "f" + ...: GCC 12 warns falsely on that (-Wrestrict)
  name += std::to_string(k - 2);
  return name + ".dat";
}

// stoi stops at the dot, so f3.dat gives 2 + 3 = 5; without digits after the first letter it
// throws.
unsigned selector_of(const std::string& name) {
  if (name == "master") return 0;
  if (name == "emaster") return 1;
  return 2 + static_cast<unsigned>(std::stoi(name.substr(1)));
}

}  // namespace

files_t decode(const std::uint8_t* data, std::size_t size) {
  files_t files;
  std::size_t at = 0;
  // One or two bytes left at the end are too few for a header and are ignored.
  while (at + 3 <= size) {
    const unsigned selector = data[at];
    std::size_t length = data[at + 1] | (static_cast<std::size_t>(data[at + 2]) << 8);
    at += 3;
    // Keeps the copy inside the input: 02 05 00 and two more bytes give a two-byte f0.dat.
    if (length > size - at) length = size - at;
    files[name_of(selector)] = {std::string(reinterpret_cast<const char*>(data + at), length),
                                (selector & 0x80) != 0};
    at += length;
  }
  return files;
}

std::string encode(const files_t& files) {
  std::string out;
  for (const auto& [name, file] : files) {
    // The length field holds at most 65535, so a longer file loses its tail.
    const std::size_t length = file.bytes.size() < 0xffff ? file.bytes.size() : 0xffff;
    out += static_cast<char>(selector_of(name) | (file.read_only ? 0x80u : 0u));
    out += static_cast<char>(length & 0xff);
    out += static_cast<char>(length >> 8);
    out += file.bytes.substr(0, length);
  }
  return out;
}

}  // namespace fuzz_input
