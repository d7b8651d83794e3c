#pragma once

// Reading a price data directory: its securities, as its index lists them, and the decoded
// records of each. Everything is read only: no file of the directory is ever opened for
// writing. Nothing here throws; failures are status values. No call allocates per record.
//
//   reader::directory_t dir;
//   if (dir.open("data") != reader::open_status_t::opened) return 1;
//   reader::security_t s;
//   for (std::int32_t i = 0; dir.security(i, s); ++i) {
//     reader::cursor_t c;
//     reader::record_t r;
//     if (c.open(dir, s)) while (c.next(r)) use(s, r);
//   }
//
// The rules are the converter's: an entry count is checked against what master holds, a
// record is read only when the price file holds it whole, and last_record is checked against
// the file. Files copied from DOS are found whatever their letter case (MASTER, F1.DAT).

#include <cstddef>
#include <cstdint>

#include "data_directory/layout.h"
#include "data_directory/mbf.h"
#include "platform/host.h"
#include "record_file/filen.h"

namespace reader {

enum class open_status_t : std::uint8_t {
  opened,
  no_master,       // master is missing or cannot be read
  no_emaster,      // emaster is missing or cannot be read
  damaged_master,  // master is shorter than its 53-byte header
  no_memory,       // the buffers could not be had
};

// What is wrong with a security: the facts the converter warns of. All false for a sound one.
struct damage_t {
  bool price_file_missing;  // the price file cannot be opened; records is 0
  bool too_few_fields;      // fewer fields than its period has (6 intraday, 5 other): no layout
  bool record_too_short;    // the record length is below 4 bytes for each field read: no records
  bool short_header;        // the price file is shorter than its header: no records
  bool whole_records_only;  // last_record is 0 or names records the file lacks: the whole ones
};

// One security, as its index entry and its price file tell.
struct security_t {
  std::int32_t index;        // its entry's number in master, from 0
  std::uint8_t file_number;  // of its price file "f<n>.dat"
  // The price file's name in the directory: as it is on disk ("F1.DAT" where the copy made it
  // so), without the directory; NUL-terminated.
  char price_file[record_file::filen_t::name_capacity];
  std::uint8_t name_bytes[8];  // the first 8 bytes of the name, as stored (code page 866)
  char name[9];                // the same up to the first blank, NUL-terminated
  char period;                 // 'I' intraday; 'D', 'W', 'M', ... the others
  std::uint8_t field_count;
  std::uint8_t record_length;
  // Which field holds what (see data_directory::field_layout); valid when has_layout.
  bool has_layout;
  data_directory::field_layout_t layout;
  std::int32_t records;  // the records that can be read, each whole
  damage_t damage;
};

// One decoded record. The prices, the volume and the open interest are the fields as stored,
// converted from MBF exactly; those the security's field count lacks are 0 (see has_*).
struct record_t {
  float date;  // the date field as stored: (year - 1900) x 10000 + month x 100 + day
  float time;  // the time field (intraday only): hours x 10000 + minutes x 100 + seconds
  int year, month, day;         // when date_valid
  int hours, minutes, seconds;  // when time_valid
  float open, high, low, close, volume, oi;
  bool date_valid;  // the date field names a real date from 1900-01-01 to 9999-12-31
  bool time_valid;  // the time field names a time of day
  bool has_open, has_oi;  // high, low, close and volume are always there
};

// A data directory open for reading. Holds master open (and has checked emaster) until it is
// destroyed or opened again. Not copyable; one thread at a time.
class directory_t {
 public:
  // The host's services; the program's own host unless a test passes another. The host must
  // outlive the object.
  explicit directory_t(platform::host_t& host = platform::default_host());
  directory_t(const directory_t&) = delete;
  directory_t& operator=(const directory_t&) = delete;

  // Opens the directory at path ("" or "." for the current one). Any earlier directory of
  // this object is closed first.
  open_status_t open(const char* path);

  // The securities that can be read: the index entries master holds whole, at most as many
  // as its header says. 0 before a successful open.
  [[nodiscard]] std::int32_t size() const { return entries; }
  // Whether master's header names more entries than master holds.
  [[nodiscard]] bool fewer_entries() const { return short_index; }

  // Security i (0 to size() - 1), with its price file opened (read only) and closed again to
  // learn its records. false, out left as it was, for any other i.
  bool security(std::int32_t i, security_t& out);

  // The path the directory was opened with.
  [[nodiscard]] const char* path() const { return dir; }
  // The system's reason for the latest failed open of master or emaster.
  [[nodiscard]] platform::error_t failure() const { return why; }

 private:
  friend class cursor_t;
  // false when the path does not fit in a record file's name.
  [[nodiscard]] bool price_name(const security_t& s, char* out) const;

  platform::host_t& host;
  record_file::filen_t master;
  record_file::filen_t prices;
  char dir[record_file::filen_t::name_capacity];
  std::int32_t entries;
  bool short_index;
  platform::error_t why = 0;
};

// Reads the records of one security forward, by one or in batches. Holds its price file open
// (read only) from open to close or destruction.
class cursor_t {
 public:
  explicit cursor_t(platform::host_t& host = platform::default_host());
  cursor_t(const cursor_t&) = delete;
  cursor_t& operator=(const cursor_t&) = delete;

  // Starts at record 0 of the security, as security() gave it. false when it has no records
  // to read (its damage tells why) or the price file cannot be opened now.
  bool open(const directory_t& dir, const security_t& s);
  [[nodiscard]] bool usable() const { return prices.usable(); }
  // The next record into out; false, out left as it was, at the end.
  bool next(record_t& out);
  // Up to n next records into out[0..n-1], in the caller's buffer; gives how many.
  std::size_t read(record_t* out, std::size_t n);
  // Moves to record n (0 to the count of records); false, the position kept, for any other n.
  bool seek(std::int32_t n);
  // Records read so far; records still to read.
  [[nodiscard]] std::int32_t position() const { return at; }
  [[nodiscard]] std::int32_t remaining() const { return count - at; }
  void close();

 private:
  record_file::filen_t prices;
  data_directory::field_layout_t layout;
  std::int32_t at;
  std::int32_t count;
};

// Decodes one price record by a security's layout, as cursor_t does.
record_t decode_record(const std::uint8_t* record, const data_directory::field_layout_t& layout);

// The MBF conversions, as the converter uses them.
using data_directory::ieee_to_mbf;
using data_directory::mbf_to_ieee;

}  // namespace reader
