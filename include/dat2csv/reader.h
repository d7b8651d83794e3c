#pragma once

// Reading a price data directory: its securities, as its index lists them, and the decoded
// records of each, read only. Nothing here touches the calling process: no signal handler, no
// exit, no output, no exception for a bad file. Every failure is a dat2csv::error with its
// reason. C++17 or later.
//
//   dat2csv::directory dir;
//   if (const dat2csv::error e = dir.open("data")) { std::cerr << e.message() << '\n'; return 1; }
//   for (const dat2csv::security& s : dir.securities()) {
//     dat2csv::cursor c;
//     if (c.open(dir, s)) continue;             // its price file: see the error
//     for (const dat2csv::record& r : c) use(s, r);
//   }
//
// The rules are the converter's: an entry count is checked against what master holds, a
// record is read only when the price file holds it whole, and last_record is checked against
// the file. Files copied from DOS are found whatever their letter case (MASTER, F1.DAT). A
// missing emaster is no failure (none of its bytes are needed): emaster_missing() tells.
// Separate objects may be used from separate threads; one object from one thread at a time.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "dat2csv/failure.h"

#if defined(_WIN32)
#define DAT2CSV_API
#else
#define DAT2CSV_API __attribute__((visibility("default")))
#endif

// The interface's names are the library's own, without the _t the project's internal types
// carry.
// NOLINTBEGIN(readability-identifier-naming)
namespace dat2csv {

// The library's version, as MAJOR.MINOR.PATCH.
DAT2CSV_API const char* version();

// A failure and its reason: false when there is none.
class DAT2CSV_API error {
 public:
  error() = default;
  error(failure what, std::error_code code, std::string path);
  [[nodiscard]] failure what() const { return kind; }
  // The system's reason (errno values on every system), where there is one.
  [[nodiscard]] std::error_code code() const { return why; }
  // The file as it was opened ("data/master").
  [[nodiscard]] const std::string& path() const { return file; }
  // The command line's words for it, without its name: "data/master: cannot open: No such
  // file or directory".
  [[nodiscard]] std::string message() const;
  explicit operator bool() const { return kind != failure::none; }

 private:
  failure kind = failure::none;
  std::error_code why;
  std::string file;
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
  int records = 0;  // the records that can be read, each whole
  dat2csv::damage damage;
  // Which of the fields a record of it has, beside the date, high, low, close and volume.
  bool has_time = false;
  bool has_open = false;
  bool has_oi = false;
};

// The date field, decoded.
struct date {
  bool valid = false;     // it names a real date from 1900-01-01 to 9999-12-31; then:
  std::int32_t days = 0;  // since 1970-01-01 (Arrow's date32, numpy's datetime64[D])
  int year = 0, month = 0, day = 0;
};

// The time field (intraday only), decoded.
struct time_of_day {
  bool valid = false;        // it names a time of day, 00:00:00 to 23:59:59; then:
  std::int32_t seconds = 0;  // since midnight
  int hours = 0, minutes = 0, second = 0;
};

// One record. The prices, volume and open interest are the stored fields, converted from MBF
// exactly; those the security's field count lacks are 0 (see security::has_*).
struct record {
  float raw_date = 0;  // as stored: (year - 1900) x 10000 + month x 100 + day
  float raw_time = 0;  // as stored: hours x 10000 + minutes x 100 + seconds
  dat2csv::date date;
  time_of_day time;
  float open = 0, high = 0, low = 0, close = 0, volume = 0, oi = 0;
};

// The caller's arrays for a columnar read, each of room for the records asked for; a null
// pointer leaves that column out. An invalid date or time is given as invalid_value (or
// invalid_value64, numpy's NaT). The values of one column lie stride bytes apart (0: each
// right after the one before), so a column may be a field of the caller's array of structs.
struct columns {
  static constexpr std::int32_t invalid_value = INT32_MIN;
  static constexpr std::int64_t invalid_value64 = INT64_MIN;
  std::ptrdiff_t stride = 0;
  std::int32_t* date = nullptr;  // days since 1970-01-01
  std::int32_t* time = nullptr;  // seconds since midnight
  std::int64_t* date64 = nullptr;  // the same as 64-bit values (datetime64[D], timedelta64[s])
  std::int64_t* time64 = nullptr;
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
// looked at once. Movable, not copyable.
class DAT2CSV_API directory {
 public:
  directory();
  ~directory();
  directory(directory&&) noexcept;
  directory& operator=(directory&&) noexcept;
  directory(const directory&) = delete;
  directory& operator=(const directory&) = delete;

  // Opens the directory at path ("" or "." for the current one); an earlier one of this
  // object is closed first. A path longer than the converter takes (246 bytes) is
  // name_too_long.
  error open(const std::string& path);

  [[nodiscard]] const std::vector<security>& securities() const;
  [[nodiscard]] std::size_t size() const { return securities().size(); }
  [[nodiscard]] const security& operator[](std::size_t i) const { return securities()[i]; }
  // The first security of that name (as in security::name, ASCII letters in either case) or
  // price file ("f3.dat"), as the command line's --security matches a name without
  // wildcards; nullptr when there is none.
  [[nodiscard]] const security* find(const std::string& name_or_price_file) const;
  // Whether master's header names more entries than master holds (the whole ones are read).
  [[nodiscard]] bool fewer_entries() const;
  // Whether emaster is missing or cannot be read: the command line warns of it, and goes on.
  [[nodiscard]] bool emaster_missing() const;
  [[nodiscard]] const std::string& path() const;

 private:
  friend class cursor;
  struct impl;
  std::unique_ptr<impl> p;
};

// Reads the records of one security forward, by one, in batches or by columns, without
// reading the rest. Holds its price file open (read only) from open to close. Movable, not
// copyable.
class DAT2CSV_API cursor {
 public:
  cursor();
  ~cursor();
  cursor(cursor&&) noexcept;
  cursor& operator=(cursor&&) noexcept;
  cursor(const cursor&) = delete;
  cursor& operator=(const cursor&) = delete;

  // Starts at record 0 of a security of dir. A security without records to read (see its
  // damage) opens with none.
  error open(const directory& dir, const security& s);
  // The next record into out; false, out left as it was, at the end.
  bool next(record& out);
  // Up to n next records into out[0..n-1]; gives how many.
  std::size_t read(record* out, std::size_t n);
  // Up to n next records into the caller's columns; gives how many.
  std::size_t read(const columns& out, std::size_t n);
  // Moves to record n (0 to the count of records); false, the position kept, otherwise.
  bool seek(std::int32_t n);
  [[nodiscard]] std::int32_t position() const;
  [[nodiscard]] std::int32_t remaining() const;
  // Why the latest read gave fewer records than asked before the end: read_failed with the
  // system's reason where a read of the price file failed; none at the real end.
  [[nodiscard]] error status() const;
  void close();

  // for (const record& r : cursor): the records from the position on.
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = record;
    using difference_type = std::ptrdiff_t;
    using pointer = const record*;
    using reference = const record&;
    iterator() = default;
    explicit iterator(cursor* c) : owner(c) { ++*this; }
    reference operator*() const { return current; }
    pointer operator->() const { return &current; }
    iterator& operator++() {
      if (owner && !owner->next(current)) owner = nullptr;
      return *this;
    }
    bool operator==(const iterator& o) const { return owner == o.owner; }
    bool operator!=(const iterator& o) const { return owner != o.owner; }

   private:
    cursor* owner = nullptr;
    record current;
  };
  iterator begin() { return iterator(this); }
  iterator end() { return {}; }

 private:
  struct impl;
  std::unique_ptr<impl> p;
};

// A name's code page 866 bytes as UTF-8, as the command line reads them.
DAT2CSV_API std::string cp866_to_utf8(const std::string& bytes);

}  // namespace dat2csv
// NOLINTEND(readability-identifier-naming)
