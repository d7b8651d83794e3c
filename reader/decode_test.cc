// The columnar decoding is the plain one, byte for byte: every column, packed and as fields of
// an array of structs, over records of every kind of field (dates that repeat and change,
// invalid ones, times, tiny and zero exponents, random bytes) and every layout.
#include "reader/decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "data_directory/layout.h"
#include "data_directory/mbf.h"

namespace {

namespace dd = data_directory;

// An MBF field of a whole number (the date and time fields store them so).
std::uint32_t mbf_of_whole(std::uint32_t n) {
  if (n == 0) return 0;
  int e = 0;
  while ((n >> e) > 1) ++e;
  const std::uint32_t mantissa = (e >= 23 ? n >> (e - 23) : n << (23 - e)) & 0x7fffffu;
  return static_cast<std::uint32_t>(e + 129) << 24 | mantissa;
}

// A field of one of the kinds; k numbers the record, so that dates repeat in runs.
std::uint32_t field_of(std::mt19937& random, int kind, std::size_t k) {
  switch (kind) {
    case 0:  // a date, the same for a few records (month 13 and day 31 of any month among them)
      return mbf_of_whole(static_cast<std::uint32_t>(1000101 + (k / 7) % 1300));
    case 1:  // a time, valid or not
      return mbf_of_whole(static_cast<std::uint32_t>(random() % 240000));
    case 2:  // exponent 1 or 2: the tiny ones
      return (1u + random() % 2) << 24 | (random() & 0xffffffu);
    case 3:  // exponent 0
      return random() & 0xffffffu;
    default:
      return static_cast<std::uint32_t>(random());
  }
}

struct plan_t {
  std::ptrdiff_t stride;
  bool every_column;
};

TEST(DecodeTest, ColumnsAreThePlainDecodingByteForByte) {
  std::mt19937 random(20261226);
  // One cache of times over every run, as a cursor keeps one: what earlier runs left in it
  // (other bits at the same places among them) must never show.
  reader::time_cache_t times{};
  for (const bool intraday : {true, false}) {
    for (std::uint8_t fields = 5; fields <= 9; ++fields) {
      dd::field_layout_t layout{};
      if (!dd::field_layout(intraday, fields, layout)) continue;
      for (const std::size_t reclen : {std::size_t{4} * fields, std::size_t{4} * fields + 3}) {
        constexpr std::size_t run = 300;
        std::vector<std::uint8_t> records(run * reclen);
        for (std::size_t k = 0; k < run; ++k) {
          for (std::size_t f = 0; f < fields; ++f) {
            // Mostly the field's own kind, now and then another.
            int kind = f == 0 ? 0 : f == 1 && intraday ? 1 : 4;
            if (random() % 13 == 0) kind = static_cast<int>(random() % 5);
            const std::uint32_t x = field_of(random, kind, k);
            for (int b = 0; b < 4; ++b)
              records[k * reclen + f * 4 + static_cast<std::size_t>(b)] =
                  static_cast<std::uint8_t>(x >> (8 * b));
          }
        }
        for (const plan_t plan : {plan_t{0, true}, plan_t{0, false}, plan_t{88, true}}) {
          SCOPED_TRACE(testing::Message() << "intraday " << intraday << ", fields " << +fields
                                          << ", reclen " << reclen << ", stride " << plan.stride);
          // One buffer a column for a packed read, one array of structs otherwise; both
          // filled alike beforehand, so that a value left unwritten shows as well.
          const std::size_t at = 5;
          const std::size_t bytes = (run + at) * 88;
          std::vector<unsigned char> fast(bytes * 14, 0xa5);
          std::vector<unsigned char> plain(fast);
          const auto columns_in = [&](std::vector<unsigned char>& buffer) {
            dat2csv::columns c;
            c.stride = plan.stride;
            std::size_t next = 0;
            const auto place = [&](auto*& column, std::size_t size) {
              using T = std::remove_reference_t<decltype(*column)>;
              const std::size_t offset = plan.stride ? next : next * bytes;
              next += plan.stride ? size : 1;
              column = reinterpret_cast<T*>(buffer.data() + offset);
            };
            place(c.date, 4);
            place(c.time, 4);
            place(c.date64, 8);
            place(c.time64, 8);
            place(c.timestamp, 8);
            place(c.valid, 1);
            place(c.open, 4);
            place(c.high, 4);
            place(c.low, 4);
            place(c.close, 4);
            place(c.volume, 4);
            place(c.oi, 4);
            place(c.raw_date, 4);
            place(c.raw_time, 4);
            if (!plan.every_column) {
              c.time = nullptr;
              c.date64 = nullptr;
              c.open = nullptr;
              c.raw_time = nullptr;
            }
            return c;
          };
          // In two runs, as a cursor hands them over.
          const dat2csv::columns f = columns_in(fast);
          const dat2csv::columns p = columns_in(plain);
          reader::decode_columns(records.data(), reclen, 120, layout, f, at, times);
          reader::decode_columns(records.data() + 120 * reclen, reclen, run - 120, layout, f,
                                 at + 120, times);
          reader::put_columns(records.data(), reclen, run, layout, p, at);
          ASSERT_EQ(std::memcmp(fast.data(), plain.data(), fast.size()), 0);
        }
      }
    }
  }
}

// The plain decoding's own facts: the timestamp from the date and the time, and none without
// a valid date, or without a valid time where the record has one.
TEST(DecodeTest, TimestampOfTheDateAndTime) {
  dd::field_layout_t intraday{};
  ASSERT_TRUE(dd::field_layout(true, 8, intraday));
  dd::field_layout_t daily{};
  ASSERT_TRUE(dd::field_layout(false, 7, daily));
  struct case_t {
    std::uint32_t date, time;
    const dd::field_layout_t* layout;
    std::int64_t timestamp;
  };
  const case_t cases[] = {
      {1010315, 93059, &intraday, 11396 * 86400LL + 9 * 3600 + 30 * 60 + 59},
      {1010315, 93059, &daily, 11396 * 86400LL},
      {1010315, 96000, &intraday, dat2csv::invalid_timestamp},  // 09:60
      {1010230, 93059, &intraday, dat2csv::invalid_timestamp},  // 30 February
      {1010230, 0, &daily, dat2csv::invalid_timestamp},
      {0, 0, &intraday, dat2csv::invalid_timestamp},  // 1900-01-00 is no date
  };
  for (const case_t& c : cases) {
    std::uint8_t record[32] = {};
    const std::uint32_t date = mbf_of_whole(c.date);
    const std::uint32_t time = mbf_of_whole(c.time);
    for (int b = 0; b < 4; ++b) {
      record[b] = static_cast<std::uint8_t>(date >> (8 * b));
      record[4 + b] = static_cast<std::uint8_t>(time >> (8 * b));
    }
    const dat2csv::record r = reader::decoded(record, *c.layout);
    EXPECT_EQ(r.timestamp, c.timestamp) << c.date << " " << c.time;
    EXPECT_EQ(r.valid(), c.timestamp != dat2csv::invalid_timestamp);
  }
}

// The integer decoding of the time field is time_parts of its single, for every pattern.
TEST(DecodeExhaustive, TimeOfEveryPattern) {
  for (std::uint64_t p = 0; p < (1ull << 32); ++p) {
    const auto x = static_cast<std::uint32_t>(p);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8),
                                   static_cast<std::uint8_t>(x >> 16),
                                   static_cast<std::uint8_t>(x >> 24)};
    int h = 0, m = 0, sec = 0;
    const bool expected = dd::time_parts(dd::mbf_to_ieee(bytes), h, m, sec);
    std::int32_t seconds = -1;
    const bool got = reader::time_of_field(x, seconds);
    ASSERT_EQ(got, expected) << x;
    if (got) {
      ASSERT_EQ(seconds, h * 3600 + m * 60 + sec) << x;
    }
  }
}

}  // namespace
