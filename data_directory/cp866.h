#pragma once

#include <cstddef>
#include <cstdint>

// Code page 866, the DOS code page of the names in an index, as glibc's iconv maps it: bytes
// below 0x80 are ASCII, the rest Cyrillic letters, box drawing and signs (0xF0 to 0xFF
// included).
namespace data_directory {

char32_t cp866_code_point(std::uint8_t byte);

// The UTF-8 bytes of one CP866 byte (1 to 3 of them) at out; gives their count.
std::size_t cp866_to_utf8(std::uint8_t byte, char* out);

}  // namespace data_directory
