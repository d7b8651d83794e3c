/*
 * Converts record fields and typed text to dates as single numbers and tests records against a
 * range. Such numbers sort like the days they name (20240229 < 20240301), so integer comparison is
 * enough.
 */
#include "plan/date_range.h"

#include <cstring>

#include "data_directory/layout.h"
#include "data_directory/mbf.h"

namespace plan {

namespace dd = data_directory;

std::int32_t record_date(const std::uint8_t* record) {
  int year = 0, month = 0, day = 0;
  if (!dd::date_parts(dd::mbf_to_ieee(dd::record_field(record, 0)), year, month, day)) return 0;
  return year * 10000 + month * 100 + day;
}

bool record_in_range(const std::uint8_t* record, const date_range_t& range) {
  if (range.open()) return true;
  const std::int32_t date = record_date(record);
  // Without date != 0, a record with no valid date would pass a range that has only an end, as 0
  // <= to.
  return date != 0 && (range.from == 0 || date >= range.from) &&
         (range.to == 0 || date <= range.to);
}

bool parse_iso_date(const char* text, std::int32_t& date) {
  // The length is tested first, so the fixed offsets stay inside the text.
  if (std::strlen(text) != 10 || text[4] != '-' || text[7] != '-') return false;
  int parts[3] = {};
  const int offsets[3] = {0, 5, 8};
  const int lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p) {
    for (int k = 0; k < lengths[p]; ++k) {
      const char c = text[offsets[p] + k];
      if (c < '0' || c > '9') return false;
      parts[p] = parts[p] * 10 + (c - '0');
    }
  }
  const int year = parts[0], month = parts[1], day = parts[2];
  // The month is checked before days_in_month receives it.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > dd::days_in_month(year, month))
    return false;
  date = year * 10000 + month * 100 + day;
  return true;
}

}  // namespace plan
