/*
 * Gives a month's length by the Gregorian leap rule (2000 is leap, 1900 is not); month must be 1
 * to 12, as it indexes the table.
 */
#include "data_directory/layout.h"

namespace data_directory {

int days_in_month(int year, int month) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace data_directory
