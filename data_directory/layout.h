#pragma once

#include <cstddef>
#include <cstdint>

// Where the system's fields lie in the files of a data directory. All integers are
// little-endian and unsigned; bytes not named here carry no meaning for us.
namespace data_directory {

inline std::uint16_t read_u16le(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// master: a 53-byte header, then 53-byte index entries, one per security.
constexpr std::uint16_t master_hdrlen = 53;
constexpr std::uint16_t master_reclen = 53;
// emaster: must be present; none of its bytes are interpreted.
constexpr std::uint16_t emaster_hdrlen = 192;
constexpr std::uint16_t emaster_reclen = 192;

inline std::uint16_t master_entry_count(const std::uint8_t* header) { return read_u16le(header); }

constexpr std::size_t name_bytes = 8;  // the first 8 bytes of the name, padded with blanks
constexpr char intraday_period = 'I';

inline std::uint8_t entry_file_number(const std::uint8_t* entry) { return entry[0]; }
inline std::uint8_t entry_record_length(const std::uint8_t* entry) { return entry[3]; }
inline std::uint8_t entry_field_count(const std::uint8_t* entry) { return entry[4]; }
inline const std::uint8_t* entry_name(const std::uint8_t* entry) { return entry + 7; }
inline char entry_period(const std::uint8_t* entry) { return static_cast<char>(entry[33]); }

// Price file: header and records are both record_length bytes. last_record is one more than
// the number of records, as the header takes the place of record 0.
inline std::uint16_t price_last_record(const std::uint8_t* header) {
  return read_u16le(header + 2);
}

// Field f of a price record: an MBF single at bytes 4f to 4f + 3.
constexpr std::size_t field_bytes = 4;
inline const std::uint8_t* record_field(const std::uint8_t* record, unsigned f) {
  return record + field_bytes * f;
}

}  // namespace data_directory
