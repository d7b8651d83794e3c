#pragma once

// Which rows of a security a run writes: those whose date lies in a range of days.

#include <cstdint>

namespace plan {

// Dates as year x 10000 + month x 100 + day; 0 leaves that end open.
struct date_range_t {
  std::int32_t from = 0;
  std::int32_t to = 0;
  [[nodiscard]] bool open() const { return from == 0 && to == 0; }
};

// A record's date field as year x 10000 + month x 100 + day; 0 when it names no valid date.
std::int32_t record_date(const std::uint8_t* record);

// Whether a record's date field names a valid date in the range. Every record is in an open
// range, whatever its date field holds.
bool record_in_range(const std::uint8_t* record, const date_range_t& range);

// A date written YYYY-MM-DD, a day of the Gregorian calendar from year 1, as year x 10000 +
// month x 100 + day; false, date left alone, for any other text.
bool parse_iso_date(const char* text, std::int32_t& date);

}  // namespace plan
