#include "data_directory/layout.h"

namespace data_directory {
namespace {

// v as a whole number in [0, limit], or -1. A float at or above 2^24 is always whole, and
// every float below the limits used here converts to long exactly.
long whole(float v, long limit) {
  if (!(v >= 0.0f) || v > static_cast<float>(limit)) return -1;  // NaN fails the first test
  const auto n = static_cast<long>(v);
  return static_cast<float>(n) == v ? n : -1;
}

}  // namespace

int days_in_month(int year, int month) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

bool date_parts(float date, int& year, int& month, int& day) {
  const long n = whole(date, 80991231);  // 9999-12-31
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

bool time_parts(float time, int& hours, int& minutes, int& seconds) {
  const long n = whole(time, 235959);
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
