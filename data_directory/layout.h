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
// How many of the name's bytes are the name: those before the first blank.
inline std::size_t name_length(const std::uint8_t* name) {
  std::size_t n = 0;
  while (n < name_bytes && name[n] != ' ') ++n;
  return n;
}

// What an index entry says of its security, decoded once for every reader of master.
struct index_entry_t {
  std::int32_t index;  // its number in master, from 0
  std::uint8_t file_number;
  std::uint8_t record_length;
  std::uint8_t field_count;
  char period;
  std::uint8_t name[name_bytes];  // as stored: code page 866, padded with blanks
};
inline index_entry_t decode_entry(const std::uint8_t* entry, std::int32_t index) {
  index_entry_t e{};
  e.index = index;
  e.file_number = entry_file_number(entry);
  e.record_length = entry_record_length(entry);
  e.field_count = entry_field_count(entry);
  e.period = entry_period(entry);
  for (std::size_t i = 0; i < name_bytes; ++i) e.name[i] = entry_name(entry)[i];
  return e;
}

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

// Which field of a price record holds what. Field 0 is always the date; an intraday record
// (period "I") has the time of day in field 1, a record of any other period has none. The
// prices, the volume and the open interest follow in this order, those the field count has:
//
//   intraday  6: High Low Close Volume    daily  5: High Low Close Volume
//             7: Open High Low Close Volume     6: Open High Low Close Volume
//             8: ... Volume OI (8 or more)      7: ... Volume OI (7 or more)
//
// Fields past the last of these are not read.
struct field_layout_t {
  bool intraday;
  // Field numbers; -1 where the count has no such field.
  std::int8_t time, open, high, low, close, volume, oi;
  std::uint8_t fields_read;  // fields 0 to fields_read - 1; a record must hold 4 x this
};

constexpr std::uint8_t intraday_min_fields = 6;
constexpr std::uint8_t daily_min_fields = 5;

// The layout for a security's period and field count; false when the count is below the
// least its kind has (6 intraday, 5 otherwise).
constexpr bool field_layout(bool intraday, std::uint8_t field_count, field_layout_t& out) {
  const std::uint8_t least = intraday ? intraday_min_fields : daily_min_fields;
  if (field_count < least) return false;
  const auto first = static_cast<std::int8_t>(intraday ? 2 : 1);  // after the date (and time)
  const bool has_open = field_count > least;
  const bool has_oi = field_count > least + 1;
  const auto at = [first](int k) { return static_cast<std::int8_t>(first + k); };
  out = field_layout_t{};
  out.intraday = intraday;
  out.time = static_cast<std::int8_t>(intraday ? 1 : -1);
  out.open = has_open ? first : std::int8_t{-1};
  const int shift = has_open ? 1 : 0;
  out.high = at(shift);
  out.low = at(shift + 1);
  out.close = at(shift + 2);
  out.volume = at(shift + 3);
  out.oi = has_oi ? at(shift + 4) : std::int8_t{-1};
  out.fields_read = static_cast<std::uint8_t>(first + shift + 4 + (has_oi ? 1 : 0));
  return true;
}

// How many records of a price file can be read, by its header and what the file holds: the
// rows last_record names, but never a record the file does not hold whole. header_bytes is
// how much of its header the file supplied; last_record is its header's (see
// price_last_record); records the whole records after the header.
struct readable_rows_t {
  std::int32_t rows;
  bool short_header;  // the file is shorter than its header: no rows
  bool whole_only;    // last_record is 0 or names records the file lacks: its whole ones
};
constexpr readable_rows_t readable_rows(std::uint16_t header_bytes, std::uint16_t record_length,
                                        std::uint16_t last_record, std::int32_t records) {
  if (header_bytes < record_length) return {0, true, false};
  const std::int32_t rows = static_cast<std::int32_t>(last_record) - 1;
  if (last_record == 0) return {0, false, true};
  if (rows > records) return {records, false, true};
  return {rows, false, false};
}

// The days of a month (1 to 12) of a year of the Gregorian calendar: 29 for February only in
// leap years.
int days_in_month(int year, int month);

// The date field: (year - 1900) x 10000 + month x 100 + day, a whole number. Gives false, and
// leaves the parts alone, for anything else: a fraction, a date before 1900-01-01 or after
// 9999-12-31, a month or day that does not exist (29 February only in leap years).
inline bool date_parts(float date, int& year, int& month, int& day);
// The time field: hours x 10000 + minutes x 100 + seconds, a whole number naming a time of day
// (00:00:00 to 23:59:59); false for anything else.
inline bool time_parts(float time, int& hours, int& minutes, int& seconds);

// Inline: the library decodes the date and time of every record.
namespace detail {
// v as a whole number in [0, limit], or -1. A float at or above 2^24 is always whole, and
// every float below the limits used here converts to long exactly.
inline long whole(float v, long limit) {
  if (!(v >= 0.0f) || v > static_cast<float>(limit)) return -1;  // NaN fails the first test
  const auto n = static_cast<long>(v);
  return static_cast<float>(n) == v ? n : -1;
}
}  // namespace detail

inline bool date_parts(float date, int& year, int& month, int& day) {
  const long n = detail::whole(date, 80991231);  // 9999-12-31
  if (n < 0) return false;
  const int y = static_cast<int>(n / 10000) + 1900;
  const int m = static_cast<int>(n / 100 % 100);
  const int d = static_cast<int>(n % 100);
  if (m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return false;
  year = y;
  month = m;
  day = d;
  return true;
}

inline bool time_parts(float time, int& hours, int& minutes, int& seconds) {
  const long n = detail::whole(time, 235959);
  if (n < 0) return false;
  const int h = static_cast<int>(n / 10000);
  const int m = static_cast<int>(n / 100 % 100);
  const int s = static_cast<int>(n % 100);
  if (h > 23 || m > 59 || s > 59) return false;
  hours = h;
  minutes = m;
  seconds = s;
  return true;
}

}  // namespace data_directory
