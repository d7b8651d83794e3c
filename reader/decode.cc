/*
 * Turns price records of four-byte MBF fields into either one record struct or rows of the
 * caller's columns. The plain path decodes a whole record and scatters its values; the fast path
 * goes column by column, floats first, then dates and times in blocks. Both must write the same
 * bytes, so a change to how an absent or invalid field comes out has to be made in both. Columns
 * with a null pointer are skipped. Decoded times are kept in the caller's cache across calls,
 * while the last date is remembered only within one call.
 */
#include "reader/decode.h"

#include <cstring>
#include <type_traits>

#include "data_directory/mbf.h"

namespace reader {
namespace {

namespace dd = data_directory;
using dat2csv::columns;

// A negative index means the layout has no such field, and it reads as 0.
float field(const std::uint8_t* bytes, int f) {
  return f < 0 ? 0.0f : dd::mbf_to_ieee(dd::record_field(bytes, static_cast<unsigned>(f)));
}

std::uint32_t load_le32(const std::uint8_t* p) {
  // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 as an int
  // would reach the sign bit. Building the value from bytes also needs no alignment.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Where row 0 of a column lies, and how far apart its rows are.
struct column_t {
  // Null when the caller did not ask for the column; test it before calling store.
  unsigned char* base;
  std::size_t step;
};
template <typename T>
column_t column_of(T* values, std::ptrdiff_t stride, std::size_t at) {
  // A stride of 0 means a packed column, so rows lie sizeof(T) apart; otherwise the stride is in
  // bytes, whatever T is.
  const std::size_t step = stride ? static_cast<std::size_t>(stride) : sizeof(T);
  return {values ? reinterpret_cast<unsigned char*>(values) + at * step : nullptr, step};
}

template <typename T>
void store(const column_t& c, std::size_t i, T value) {
  // Copies exactly sizeof(T) bytes, so T must be the column's own element type; memcpy because a
  // row in a struct array need not be aligned for T.
  std::memcpy(c.base + i * c.step, &value, sizeof value);
}

// Four lanes of 32 bits, as GCC and Clang spell them on every processor: what the compiler
// makes of it is the processor's own vector code, or pairs of scalar operations.
using lanes_t = std::uint32_t __attribute__((vector_size(16)));

// Field f of each record into one float column: the conversion without a branch, four fields
// at a time (into a packed column, or a field of an array of structs); a run with a field of
// exponent 1 or 2 converted again the exact way.
void float_column(const std::uint8_t* first, std::size_t reclen, std::size_t run, int f,
                  const column_t& c) {
  unsigned char* const out = c.base;
  const std::size_t step = c.step;
  if (!out) return;
  if (f < 0) {
    // A field the layout lacks still gets its zeros written, so the rows don't keep what the
    // buffer held before.
    for (std::size_t i = 0; i < run; ++i) store(c, i, 0.0f);
    return;
  }
  const std::uint8_t* src = first + dd::field_bytes * static_cast<std::size_t>(f);
  std::uint32_t tiny = 0;
  std::size_t i = 0;
  lanes_t tiny_lanes = {0, 0, 0, 0};
  for (; i + 4 <= run; i += 4) {
    const std::uint8_t* r = src + i * reclen;
    const lanes_t x = {load_le32(r), load_le32(r + reclen), load_le32(r + 2 * reclen),
                       load_le32(r + 3 * reclen)};
    const lanes_t e = x >> 24;
    // The sign moves from bit 23 to bit 31 and the exponent drops by 2, the difference between the
    // formats. For 1.0, 0x81000000 has e = 129, giving 127 << 23 = 0x3f800000. With e of 1 or 2
    // this yields no normal IEEE exponent, hence the second pass.
    const lanes_t bits = (x & 0x00800000u) << 8 | (e - 2u) << 23 | (x & 0x007fffffu);
    // The unsigned subtraction wraps for e = 0, so only 1 and 2 pass the test. A true lane is all
    // ones, and the OR keeps it for the rest of the run.
    tiny_lanes |= reinterpret_cast<lanes_t>(e - 1u < 2u);
    // Exponent 0 is zero whatever the sign and mantissa bits hold, so the lane is cleared to +0.0.
    const lanes_t value = bits & ~reinterpret_cast<lanes_t>(e == 0u);
    if (step == sizeof(float)) {
      std::memcpy(out + i * sizeof(float), &value, sizeof value);
    } else {  // a field of the caller's array of structs
      for (std::size_t lane = 0; lane < 4; ++lane) {
        // Lanes are written one by one, four bytes each, to leave the struct's other fields
        // between them untouched.
        const std::uint32_t v = value[lane];
        std::memcpy(out + (i + lane) * step, &v, sizeof v);
      }
    }
  }
  tiny = tiny_lanes[0] | tiny_lanes[1] | tiny_lanes[2] | tiny_lanes[3];
  // The last zero to three records, with tiny carried on from the lanes.
  for (; i < run; ++i) {
    const std::uint32_t bits = dd::mbf_bits_unless_tiny(load_le32(src + i * reclen), tiny);
    std::memcpy(out + i * step, &bits, sizeof bits);
  }
  if (tiny)
    for (i = 0; i < run; ++i) store(c, i, dd::mbf_to_ieee(src + i * reclen));
}

// The date, decoded once for a run of records that store the same bits (a day's records).
struct day_t {
  bool known = false;
  std::uint32_t bits = 0;
  bool valid = false;
  std::int32_t days = 0;
  void of(const std::uint8_t* field_bytes) {
    const std::uint32_t b = load_le32(field_bytes);
    // Without known, a first field of all zero bits would match the initial bits and pass for
    // already decoded.
    if (known && b == bits) return;
    known = true;
    bits = b;
    int year = 0, month = 0, day = 0;
    valid = dd::date_parts(dd::mbf_to_ieee(field_bytes), year, month, day);
    // An invalid date leaves 0, which is also 1970-01-01, so valid has to be checked before days
    // is used.
    days = valid ? days_from_civil(year, month, day) : 0;
  }
};

// 64 bits wide so that days times this is too: from day 24856 on, the product no longer fits in 32
// bits.
constexpr std::int64_t seconds_per_day = 86400;

}  // namespace

// H. Hinnant's algorithm.
std::int32_t days_from_civil(int y, int m, int d) {
  // Years are counted from March, which puts the leap day at the end. For 2001-03-15: era 5, yoe
  // 1, doy 14, doe 379, and 5 * 146097 + 379 - 719468 = 11396.
  y -= m <= 2 ? 1 : 0;
  // Division truncates towards zero, so negative years are shifted by 399 first to round down: -1
  // belongs to era -1.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

dat2csv::record decoded(const std::uint8_t* bytes, const dd::field_layout_t& layout) {
  dat2csv::record r;
  r.raw_date = field(bytes, 0);
  int year = 0, month = 0, day = 0;
  if (dd::date_parts(r.raw_date, year, month, day)) {
    r.date.valid = true;
    r.date.year = year;
    r.date.month = month;
    r.date.day = day;
    r.date.days_since_epoch = days_from_civil(year, month, day);
  }
  // Without a time field the timestamp rests on the date alone; with one, an invalid time leaves
  // the timestamp unset.
  if (layout.time >= 0) {
    r.raw_time = field(bytes, layout.time);
    int hours = 0, minutes = 0, seconds = 0;
    if (dd::time_parts(r.raw_time, hours, minutes, seconds)) {
      r.time.valid = true;
      r.time.hour = hours;
      r.time.minute = minutes;
      r.time.second = seconds;
      r.time.seconds_since_midnight = hours * 3600 + minutes * 60 + seconds;
    }
  }
  if (r.date.valid && (layout.time < 0 || r.time.valid))
    r.timestamp = r.date.days_since_epoch * seconds_per_day + r.time.seconds_since_midnight;
  r.open = field(bytes, layout.open);
  r.high = field(bytes, layout.high);
  r.low = field(bytes, layout.low);
  r.close = field(bytes, layout.close);
  r.volume = field(bytes, layout.volume);
  r.oi = field(bytes, layout.oi);
  return r;
}

void put_columns(const std::uint8_t* first, std::size_t reclen, std::size_t run,
                 const dd::field_layout_t& layout, const columns& out, std::size_t at) {
  const auto put = [&out](auto* values, std::size_t k, auto value) {
    if (!values) return;
    const column_t c = column_of(values, out.stride, k);
    // The cast gives the value the column's width before store copies it; the int 1 or 0 for valid
    // would otherwise write too many bytes.
    store(c, 0, static_cast<std::remove_pointer_t<decltype(values)>>(value));
  };
  for (std::size_t i = 0; i < run; ++i) {
    const dat2csv::record r = decoded(first + i * reclen, layout);
    const std::size_t k = at + i;
    put(out.date, k, r.date.valid ? r.date.days_since_epoch : columns::invalid_value);
    put(out.time, k, r.time.valid ? r.time.seconds_since_midnight : columns::invalid_value);
    put(out.date64, k,
        r.date.valid ? std::int64_t{r.date.days_since_epoch} : columns::invalid_value64);
    put(out.time64, k,
        r.time.valid ? std::int64_t{r.time.seconds_since_midnight} : columns::invalid_value64);
    put(out.timestamp, k, r.timestamp);
    put(out.valid, k, r.valid() ? 1 : 0);
    put(out.open, k, r.open);
    put(out.high, k, r.high);
    put(out.low, k, r.low);
    put(out.close, k, r.close);
    put(out.volume, k, r.volume);
    put(out.oi, k, r.oi);
    put(out.raw_date, k, r.raw_date);
    put(out.raw_time, k, r.raw_time);
  }
}

void decode_columns(const std::uint8_t* first, std::size_t reclen, std::size_t run,
                    const dd::field_layout_t& layout, const columns& out, std::size_t at,
                    time_cache_t& times) {
  const std::ptrdiff_t s = out.stride;
  float_column(first, reclen, run, layout.open, column_of(out.open, s, at));
  float_column(first, reclen, run, layout.high, column_of(out.high, s, at));
  float_column(first, reclen, run, layout.low, column_of(out.low, s, at));
  float_column(first, reclen, run, layout.close, column_of(out.close, s, at));
  float_column(first, reclen, run, layout.volume, column_of(out.volume, s, at));
  float_column(first, reclen, run, layout.oi, column_of(out.oi, s, at));
  float_column(first, reclen, run, 0, column_of(out.raw_date, s, at));
  float_column(first, reclen, run, layout.time, column_of(out.raw_time, s, at));

  const column_t date = column_of(out.date, s, at);
  const column_t time = column_of(out.time, s, at);
  const column_t date64 = column_of(out.date64, s, at);
  const column_t time64 = column_of(out.time64, s, at);
  const column_t timestamp = column_of(out.timestamp, s, at);
  const column_t valid = column_of(out.valid, s, at);
  if (!date.base && !time.base && !date64.base && !time64.base && !timestamp.base && !valid.base)
    return;
  const bool timed = layout.time >= 0;
  const std::size_t time_at = timed ? dd::field_bytes * static_cast<std::size_t>(layout.time) : 0;
  // The values of a block of rows decoded first, then each column written in a loop of its
  // own, without a branch on the columns in the loop over the rows.
  constexpr std::size_t block = 256;
  std::int32_t days[block], seconds[block];
  bool day_ok[block], time_ok[block];
  // Declared outside the block loop so that a date running over a block's end is not decoded
  // again.
  day_t today;
  for (std::size_t from = 0; from < run; from += block) {
    // A run of 600 goes as blocks of 256, 256 and 88.
    const std::size_t n = run - from < block ? run - from : block;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* record = first + (from + i) * reclen;
      today.of(record);
      days[i] = today.days;
      day_ok[i] = today.valid;
      // Stays 0 for a layout without times, which makes the timestamp the midnight that begins the
      // day.
      seconds[i] = 0;
      if (timed) {
        const std::uint32_t bits = load_le32(record + time_at);
        // The result may depend on nothing but bits, the cache's key, because the cache outlives
        // this run and its layout.
        const time_of_day_t& t = times.of(bits, [bits] {
          time_of_day_t decoded{};
          decoded.valid = time_of_field(bits, decoded.seconds);
          return decoded;
        });
        seconds[i] = t.seconds;
        time_ok[i] = t.valid;
      } else {
        time_ok[i] = false;
      }
    }
    // value takes an index within the block, while the row written is from + i, counted from a
    // base that already includes at.
    const auto each = [from, n](const column_t& c, auto value) {
      if (!c.base) return;
      for (std::size_t i = 0; i < n; ++i) store(c, from + i, value(i));
    };
    // An invalid row gets the marker, not the 0 held in days, which would read as a real day.
    each(date, [&](std::size_t i) { return day_ok[i] ? days[i] : columns::invalid_value; });
    each(date64, [&](std::size_t i) {
      return day_ok[i] ? std::int64_t{days[i]} : columns::invalid_value64;
    });
    each(time, [&](std::size_t i) { return time_ok[i] ? seconds[i] : columns::invalid_value; });
    each(time64, [&](std::size_t i) {
      return time_ok[i] ? std::int64_t{seconds[i]} : columns::invalid_value64;
    });
    each(timestamp, [&](std::size_t i) {
      return day_ok[i] && (!timed || time_ok[i]) ? days[i] * seconds_per_day + seconds[i]
                                                 : dat2csv::invalid_timestamp;
    });
    each(valid, [&](std::size_t i) {
      // The cast fixes what store writes at one byte; a plain int would run over the neighbouring
      // rows or fields.
      return static_cast<std::uint8_t>(day_ok[i] && (!timed || time_ok[i]) ? 1 : 0);
    });
  }
}

}  // namespace reader
