#pragma once

// Reading a price data directory: its securities, as its index lists them, and the decoded
// records of each, read only. C++17 or later; the cursor is a C++20 input range as well.
//
//   dat2csv::directory dir;
//   if (const dat2csv::error e = dir.open("data")) { std::cerr << e.message() << '\n'; return 1; }
//   for (const dat2csv::security& s : dir.securities()) {
//     dat2csv::cursor c;
//     if (const dat2csv::error e = c.open(dir, s)) { report(e); continue; }
//     for (const dat2csv::record& r : c) use(s, r);
//     if (const dat2csv::error e = c.status()) report(e);  // a read that failed, not the end
//   }
//
// The rules are the converter's: an entry count is checked against what master holds, a
// record is read only when the price file holds it whole, and last_record is checked against
// the file. Files copied from DOS are found whatever their letter case (MASTER, F1.DAT). A
// missing emaster is no failure (none of its bytes are needed): emaster_missing() tells.
//
// Nothing here touches the calling process: no signal handler, no exit, no output, no file
// written. No call throws but those that hand out new strings or vectors (error::message,
// directory::find_all, cp866_to_utf8, the error constructor), which may throw
// std::bad_alloc as the standard containers do; every other failure, memory running out
// among them, is a dat2csv::error with its reason.
//
// Threads: a const directory may be shared by any number of threads (find, securities, and
// cursor::open on it, from each its own cursor); a cursor, and a directory being opened, by
// one thread at a time. A cursor needs nothing of its directory once open: it may outlive it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "dat2csv/failure.h"
#include "dat2csv/version.h"
#include "dat2csv/visibility.h"

// The interface's names are the library's own, without the _t the project's internal types
// carry.
// NOLINTBEGIN(readability-identifier-naming)
namespace dat2csv {

// The version of the library the program runs with, as MAJOR.MINOR.PATCH (the header's is
// DAT2CSV_VERSION_MAJOR, ...).
DAT2CSV_API const char* version() noexcept;

// A failure and its reason: false when there is none. Copies share the path and never throw.
class [[nodiscard]] DAT2CSV_API error {
 public:
  error() noexcept = default;
  error(failure what, std::error_code code, std::string path);
  error(const error& other) noexcept;
  error& operator=(const error& other) noexcept;
  error(error&& other) noexcept;
  error& operator=(error&& other) noexcept;
  ~error();
  [[nodiscard]] failure what() const noexcept { return kind; }
  // The system's reason (errno values of std::generic_category on every system), where there
  // is one; failure::not_regular_file (the library's category) for a FIFO, a device, ...
  [[nodiscard]] std::error_code code() const noexcept { return why; }
  // The file as it was opened ("data/master"); empty where memory ran out for it.
  [[nodiscard]] const std::string& path() const noexcept;
  // The command line's words for it: "data/master: cannot open: No such file or directory".
  [[nodiscard]] std::string message() const;
  explicit operator bool() const noexcept { return kind != failure::none; }

 private:
  struct shared_path;  // the path, counted, shared by the copies
  failure kind = failure::none;
  std::error_code why;
  shared_path* file = nullptr;
};

// What is wrong with a security: the facts the converter warns of. All false for a sound one.
struct damage {
  bool price_file_missing = false;  // the price file cannot be opened; records is 0
  bool too_few_fields = false;      // fewer fields than its period's layout has: no records
  bool record_too_short = false;    // records shorter than the fields read: no records
  bool short_header = false;        // the price file is shorter than its header: no records
  bool whole_records_only = false;  // last_record names records the file lacks: the whole ones
};

// One security, as its index entry and its price file tell.
struct security {
  int index = 0;        // its entry's number in master, from 0
  int file_number = 0;  // of its price file
  // The price file's name in the directory, as it is there ("F1.DAT" where a copy made it
  // so), without the directory.
  std::string price_file;
  unsigned char raw_name[8] = {};  // the name's 8 bytes as stored (code page 866, blanks)
  // The name as its CSV file is named: up to the first blank, in UTF-8, a control byte, NUL
  // or '/' as '_', and the price file's stem ("f3") for a name that is empty or only dots.
  std::string name;
  char period = 0;  // 'I' intraday; 'D', 'W', 'M', ... the others
  int field_count = 0;
  int record_length = 0;
  std::size_t records = 0;  // the records that can be read, each whole
  dat2csv::damage damage;
  // Which of the fields a record of it has, beside the date, high, low, close and volume.
  bool has_time = false;
  bool has_open = false;
  bool has_oi = false;
};

// The date field, decoded. A date is stored as a 4-byte float of (year - 1900) x 10000 +
// month x 100 + day: every day from 1900-01-01 to 3577-12-31 is held exactly, later ones only
// where the float is a whole number that names one (up to 9999-12-31), such as 4000-01-08.
struct date {
  bool valid = false;  // it names a real day of the Gregorian calendar in that range; then:
  std::int32_t days_since_epoch = 0;  // since 1970-01-01 (Arrow's date32, datetime64[D])
  int year = 0, month = 0, day = 0;
};

// The time field (intraday only), decoded.
struct time_of_day {
  bool valid = false;  // it names a time of day, 00:00:00 to 23:59:59; then:
  std::int32_t seconds_since_midnight = 0;
  int hour = 0, minute = 0, second = 0;
};

// Seconds since 1970-01-01 00:00:00 of a record whose date, or date and time, are not valid.
inline constexpr std::int64_t invalid_timestamp = INT64_MIN;

// One record. The prices, volume and open interest are the stored fields, converted from MBF
// exactly; those the security's field count lacks are 0 (see security::has_*).
struct record {
  float raw_date = 0;  // as stored: (year - 1900) x 10000 + month x 100 + day
  float raw_time = 0;  // as stored: hours x 10000 + minutes x 100 + seconds
  dat2csv::date date;
  time_of_day time;
  // Seconds since 1970-01-01 00:00:00 of its date and time as stored (no time zone): its
  // date's midnight for a security without a time field; invalid_timestamp where the date,
  // or the time of a security that has one, is not valid.
  std::int64_t timestamp = invalid_timestamp;
  float open = 0, high = 0, low = 0, close = 0, volume = 0, oi = 0;
  [[nodiscard]] bool valid() const noexcept { return timestamp != invalid_timestamp; }
};

// The caller's arrays for a columnar read, each of room for the records asked for; a null
// pointer leaves that column out. An invalid date or time is given as invalid_value (or
// invalid_value64, numpy's NaT); since invalid_value is itself a date32, the valid column
// tells them apart (Arrow's validity as bytes). The values of one column lie stride bytes
// apart (0: each right after the one before), so a column may be a field of the caller's
// array of structs.
struct columns {
  static constexpr std::int32_t invalid_value = INT32_MIN;
  static constexpr std::int64_t invalid_value64 = INT64_MIN;
  std::ptrdiff_t stride = 0;
  std::int32_t* date = nullptr;    // days since 1970-01-01
  std::int32_t* time = nullptr;    // seconds since midnight
  std::int64_t* date64 = nullptr;  // the same as 64-bit values (datetime64[D], timedelta64[s])
  std::int64_t* time64 = nullptr;
  std::int64_t* timestamp = nullptr;  // record::timestamp (datetime64[s])
  std::uint8_t* valid = nullptr;      // record::valid(): 1, or 0
  float* open = nullptr;
  float* high = nullptr;
  float* low = nullptr;
  float* close = nullptr;
  float* volume = nullptr;
  float* oi = nullptr;
  float* raw_date = nullptr;
  float* raw_time = nullptr;
};

// A data directory open for reading: master is read whole at open and every price file
// looked at once. Movable, not copyable; one moved from is empty and may be opened again.
class DAT2CSV_API directory {
 public:
  directory() noexcept;
  ~directory();
  directory(directory&&) noexcept;
  directory& operator=(directory&&) noexcept;
  directory(const directory&) = delete;
  directory& operator=(const directory&) = delete;

  // Opens the directory at path ("" or "." for the current one); an earlier one of this
  // object is closed first. A path longer than the converter takes (246 bytes) is
  // name_too_long; one with a NUL in it no_master.
  error open(const std::filesystem::path& path) noexcept;

  [[nodiscard]] const std::vector<security>& securities() const noexcept;
  [[nodiscard]] std::size_t size() const noexcept { return securities().size(); }
  [[nodiscard]] const security& operator[](std::size_t i) const noexcept { return securities()[i]; }
  // The securities of that name (security::name) or price file ("f3.dat"), as the command
  // line's --security matches a name without wildcards: those that match it exactly, or where
  // none does, those that match it in ASCII letter case; in master's order. Several entries may
  // name one security, and an intraday and a daily file may share a name.
  [[nodiscard]] std::vector<const security*> find_all(std::string_view name_or_price_file) const;
  // The first of find_all, without allocating; nullptr when there is none.
  [[nodiscard]] const security* find(std::string_view name_or_price_file) const noexcept;
  // Whether master's header names more entries than master holds (the whole ones are read).
  [[nodiscard]] bool fewer_entries() const noexcept;
  // Whether emaster is missing or cannot be read: the command line warns of it, and goes on.
  [[nodiscard]] bool emaster_missing() const noexcept;
  // The path as open was given it.
  [[nodiscard]] const std::string& path() const noexcept;

 private:
  friend class cursor;
  struct impl;
  std::unique_ptr<impl> p;
};

// Reads the records of one security forward, by one, in batches or by columns, without
// reading the rest. Holds its price file open (read only) from open to close. Movable, not
// copyable; one moved from is closed. As sqlite3_step tells a row, the end and an error
// apart, a read that gives fewer records than asked has reached the end, or status() says
// why not.
class DAT2CSV_API cursor {
 public:
  cursor() noexcept;
  ~cursor();
  cursor(cursor&&) noexcept;
  cursor& operator=(cursor&&) noexcept;
  cursor(const cursor&) = delete;
  cursor& operator=(const cursor&) = delete;

  // Starts at record 0 of a security of dir. A security without records to read (see its
  // damage) opens with none.
  error open(const directory& dir, const security& s) noexcept;
  // The next record into out; false, out left as it was, at the end or on a failed read.
  bool next(record& out) noexcept;
  // Up to n next records into out[0..n-1]; gives how many.
  std::size_t read(record* out, std::size_t n) noexcept;
  // Up to n next records into the caller's columns; gives how many.
  std::size_t read(const columns& out, std::size_t n) noexcept;
  // Moves to record n (0 to the count of records); false, the position kept, otherwise.
  bool seek(std::size_t n) noexcept;
  // Moves to the first record, counting from record 0, whose date is valid and on or after
  // year-month-day, as the command line's --from picks its first row; false, at the end,
  // where there is none (or a read failed: see status).
  bool seek_date(int year, int month, int day) noexcept;
  [[nodiscard]] std::size_t position() const noexcept;
  // The records still to read: what the price file holds now, never more. A read that failed
  // leaves them to read again.
  [[nodiscard]] std::size_t remaining() const noexcept;
  // Why the latest read or seek gave fewer records than asked before the end: read_failed
  // with the system's reason; none at the real end.
  [[nodiscard]] error status() const noexcept;
  void close() noexcept;

  // The end of the records, for the iterator.
  struct sentinel {};
  // for (const record& r : cursor): the records from the position on, once; a C++20
  // std::input_iterator, the cursor a std::ranges::input_range.
  class iterator {
   public:
    using iterator_concept = std::input_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = record;
    using difference_type = std::ptrdiff_t;
    using pointer = const record*;
    using reference = const record&;
    iterator() noexcept = default;
    explicit iterator(cursor* c) noexcept : owner(c) { ++*this; }
    reference operator*() const noexcept { return current; }
    pointer operator->() const noexcept { return &current; }
    iterator& operator++() noexcept {
      if (owner && !owner->next(current)) owner = nullptr;
      return *this;
    }
    void operator++(int) noexcept { ++*this; }
    friend bool operator==(const iterator& i, sentinel) noexcept { return i.owner == nullptr; }
#if __cplusplus < 202002L
    friend bool operator!=(const iterator& i, sentinel) noexcept { return i.owner != nullptr; }
    friend bool operator==(sentinel, const iterator& i) noexcept { return i.owner == nullptr; }
    friend bool operator!=(sentinel, const iterator& i) noexcept { return i.owner != nullptr; }
#endif

   private:
    cursor* owner = nullptr;
    record current;
  };
  iterator begin() noexcept { return iterator(this); }
  sentinel end() noexcept { return {}; }

 private:
  struct impl;
  std::unique_ptr<impl> p;
};

// A name's code page 866 bytes as UTF-8, as the command line reads them.
DAT2CSV_API std::string cp866_to_utf8(std::string_view bytes);

}  // namespace dat2csv
// NOLINTEND(readability-identifier-naming)
