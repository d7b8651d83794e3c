#pragma once

// A price record's fields as the library gives them: one record at a time (decoded), and a
// run of records straight into the caller's columns (decode_columns), which is the fast form
// of putting each decoded record's values into them (put_columns), byte for byte the same.

#include <cstddef>
#include <cstdint>

#include "dat2csv/reader.h"
#include "data_directory/field_memo.h"
#include "data_directory/layout.h"

namespace reader {

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar.
std::int32_t days_from_civil(int year, int month, int day);

// The time field's MBF bits (read as a little-endian integer) as seconds since midnight: what
// time_parts gives of the field's single, without a float. Inline: it runs for every record.
// Integers only: the MBF value is (mantissa | 2^23) x 2^(e - 152), a whole number below 2^24
// only for e from 129 to 152 and the bits shifted out all zero; e 0 is zero, e 1 and 2 (the
// tiny ones) and a set sign bit never name a time.
inline bool time_of_field(std::uint32_t mbf, std::int32_t& seconds) {
  // Without a branch, so that a block of records becomes straight vector code.
  const std::uint32_t e = mbf >> 24;
  const std::uint32_t shift = (152u - e) & 31u;
  const std::uint32_t mantissa = (mbf & 0x007fffffu) | 0x00800000u;
  const bool zero = e == 0;
  const bool whole =
      e - 129u <= 23u && (mbf & 0x00800000u) == 0 && (mantissa & ((1u << shift) - 1u)) == 0;
  const std::uint32_t n = zero ? 0u : mantissa >> shift;
  const std::uint32_t h = n / 10000, rest = n - h * 10000, m = rest / 100, sec = rest - m * 100;
  const bool ok = zero | (whole & (n <= 235959) & (m <= 59) & (sec <= 59));
  seconds = ok ? static_cast<std::int32_t>(h * 3600 + m * 60 + sec) : 0;
  return ok;
}

// time_of_field remembered by the field's bits: a day's times recur every day, so in a run
// of intraday records nearly every time is found here, not decoded. Value-initialise it.
struct time_of_day_t {
  std::int32_t seconds;
  bool valid;
};
using time_cache_t = data_directory::field_memo_t<time_of_day_t, 11>;

// One price record by its security's layout; the fields the layout lacks are 0.
dat2csv::record decoded(const std::uint8_t* bytes, const data_directory::field_layout_t& layout);

// Records first, first + reclen, ... (run of them) into rows at, at + 1, ... of out; times
// through the caller's cache (a cursor keeps one for all its reads).
void decode_columns(const std::uint8_t* first, std::size_t reclen, std::size_t run,
                    const data_directory::field_layout_t& layout, const dat2csv::columns& out,
                    std::size_t at, time_cache_t& times);

// The same, each record decoded and its values put in turn: the reference for the tests.
void put_columns(const std::uint8_t* first, std::size_t reclen, std::size_t run,
                 const data_directory::field_layout_t& layout, const dat2csv::columns& out,
                 std::size_t at);

}  // namespace reader
