#pragma once

// The row kernel, written once over the vector widths of vector_width.h: a vector pass turns
// the fields of two rows at a time into digits (MBF decode, division of the time, scaling,
// rounding, range check, digit split; a staged width takes each of its four steps over a whole
// batch in turn), then a text pass lays out the rows in order, by shifts of 8-digit words or,
// where the level has a byte shuffle, by one shuffle a column, or, where it has a byte permute
// over 64 bytes and a byte compress, the columns that fit in 64 bytes by one permute and one
// compress. Included once by each level's file (row_kernel_LEVEL.cc), after its width
// (vector_width.h), with DAT2CSV_TARGET defined as its target; the file takes level_rows of its
// width as its kernel. All of it is in the level's own namespace.

#if !defined(DAT2CSV_TARGET) || !defined(DAT2CSV_LEVEL)
#error "a level's file defines DAT2CSV_TARGET and includes its width before the kernel"
#endif

#include <bit>
#include <cstring>
#include <utility>

#include "csv/fixed_digits.h"
#include "csv/row_kernel.h"

namespace csv::DAT2CSV_LEVEL {

// The pass in four steps, each on one vector: lanes lane to lane + L::width - 1 of the two
// rows' 16 fields (field lane % 8 on of row lane / 8). pass_vector takes the four in turn; a
// staged width takes each over a whole batch before the next (staged_pass). Each step is
// inlined outright, so that pass_vector compiles as the one expression of the four: the code of
// a level that takes it does not depend on where the pass is cut into steps.
#define DAT2CSV_STEP DAT2CSV_TARGET __attribute__((always_inline)) inline

// Step 1: the fields as singles, the time divided; the lanes of exponent bytes 1 and 2
// (subnormal results) into tiny, and those of negative values (their sign and "-0" are the
// scalar code's) into negative.
template <class L, bool intraday, int end, int lane>
DAT2CSV_STEP typename L::vf pass_fields(const std::uint8_t* r0, const std::uint8_t* r1,
                                        const csv_lanes_t& lanes, typename L::mask& tiny,
                                        typename L::mask& negative) {
  using vi = typename L::vi;
  constexpr int field = lane % 8;
  const vi mbf = L::template load<end, lane>(r0, r1);

  // MBF to IEEE single: the exponent byte less 2 in the exponent field, the sign bit out.
  const vi exponent = L::template srl32<24>(mbf);
  const auto is_zero = L::eq32(exponent, L::zero());
  tiny = L::eq32(L::template srl32<1>(L::add32(exponent, L::set32(-1))), L::zero());
  const vi sign_bit = L::set32(0x00800000);
  negative = L::mask_andnot(is_zero, L::eq32(L::bit_and(mbf, sign_bit), sign_bit));
  const vi bits = L::bit_or(L::template sll32<23>(L::sub32(exponent, L::set32(2))),
                            L::bit_and(mbf, L::set32(0x007fffff)));
  auto fields = L::as_floats(L::zero_where(is_zero, bits));
  // Only the time lane divides (by 100, in single precision); it is in the vector of field 0.
  if constexpr (intraday && field == 0) fields = L::div(fields, L::floats(lanes.divisor + field));
  return fields;
}

// Step 2: widened, scaled and offset in double, rounded half to even, range-checked. Sets in
// bad a bit, at the lane's place less lane, for each lane whose row the scalar code must
// write: those of tiny and negative, and the numbers outside the lane's range (csv_lanes_t).
template <class L, int lane>
DAT2CSV_STEP typename L::vi pass_numbers(typename L::vf fields, typename L::mask tiny,
                                         typename L::mask negative, const csv_lanes_t& lanes,
                                         unsigned& bad) {
  using vi = typename L::vi;
  constexpr int field = lane % 8;
  constexpr int high_field = (field + L::width / 2) % 8;
  const auto low = L::add(L::mul(L::low_doubles(fields), L::doubles(lanes.scale + field)),
                          L::doubles(lanes.add + field));
  const auto high = L::add(L::mul(L::high_doubles(fields), L::doubles(lanes.scale + high_field)),
                           L::doubles(lanes.add + high_field));
  const vi n = L::to_ints(low, high);
  const auto outside = L::mask_or(L::lt32(n, L::ints(lanes.low + field)),
                                  L::mask_not(L::lt32(n, L::ints(lanes.high + field))));
  bad = L::bits(L::mask_or(L::mask_or(tiny, negative), outside));
  return n;
}

// Step 3: the 4-digit halves of each number below 10^8 (n / 10^4 by a 32 x 32 multiply and
// shift, exact below 2^32), q0 r0 q1 r1 ... in 16 bits.
template <class L>
DAT2CSV_STEP typename L::vi pass_halves(typename L::vi n) {
  using vi = typename L::vi;
  const vi magic = L::set32(static_cast<int>(0xd1b71759u));
  const vi even = L::template srl64<45>(L::mul_even_u32(n, magic));
  const vi odd = L::template srl64<45>(L::mul_even_u32(L::template srl64<32>(n), magic));
  const vi q = L::bit_or(even, L::template sll64<32>(odd));
  const vi r = L::sub32(n, L::madd16(q, L::set32(10000)));
  return L::bit_or(q, L::template sll32<16>(r));
}

// Step 4: the eight decimal digits of each number into rows, the 2-digit and 1-digit parts of
// the halves by 16-bit multiply-high divisions (x * 5243 >> 19 is x / 100 below 43699;
// x * 6554 >> 16 is x / 10 below 100).
template <class L, int lane>
DAT2CSV_STEP void pass_digits(typename L::vi x, row_digits_t* rows) {
  using vi = typename L::vi;
  const vi t = L::template srl16<3>(L::mulhi_u16(x, L::set16(5243)));
  const vi u = L::sub16(x, L::mullo16(t, L::set16(100)));
  const vi ten = L::set16(10);
  const vi td = L::mulhi_u16(t, L::set16(6554));
  const vi tu = L::sub16(t, L::mullo16(td, ten));
  const vi ud = L::mulhi_u16(u, L::set16(6554));
  const vi uu = L::sub16(u, L::mullo16(ud, ten));
  const vi p1 = L::bit_or(td, L::template sll16<8>(tu));
  const vi p2 = L::bit_or(ud, L::template sll16<8>(uu));
  L::template put_digits<lane>(L::unpacklo16(p1, p2), L::unpackhi16(p1, p2), rows);
}

#undef DAT2CSV_STEP

// One vector of the pass, its four steps in turn; gives the bad lanes at their places.
template <class L, bool intraday, int end, int lane>
DAT2CSV_TARGET inline unsigned pass_vector(const std::uint8_t* r0, const std::uint8_t* r1,
                                           const csv_lanes_t& lanes, row_digits_t* rows) {
  typename L::mask tiny;
  typename L::mask negative;
  const auto fields = pass_fields<L, intraday, end, lane>(r0, r1, lanes, tiny, negative);
  unsigned bad = 0;
  const auto n = pass_numbers<L, lane>(fields, tiny, negative, lanes, bad);
  pass_digits<L, lane>(pass_halves<L>(n), rows);
  return bad << lane;
}

// The pass over two rows (the second may be the first again, for an odd last row): their
// digits into rows[0] and rows[1]; gives the bad lanes, 8 bits a row. The vectors in order
// (a comma fold is sequenced), as a narrow level fills a row's digits and zero bits in turn.
template <class L, bool intraday, int end, int... vector>
DAT2CSV_TARGET inline unsigned pass_pair(const std::uint8_t* r0, const std::uint8_t* r1,
                                         const csv_lanes_t& lanes, row_digits_t* rows,
                                         std::integer_sequence<int, vector...>) {
  unsigned bad = 0;
  ((bad |= pass_vector<L, intraday, end, vector * L::width>(r0, r1, lanes, rows)), ...);
  return bad;
}

// Whether a width takes each step of the pass over a whole batch before the next, and lays out
// the rows through a window of the stream's block. One pair's steps are one long chain; where
// the processor's schedulers fill with it, the next pairs' vectors wait behind it, and short
// chains in loops of their own let many pairs overlap. Through the window, where a row goes
// and where the block ends stay in registers, where each row's stores would otherwise make
// the next reload them from the stream.
template <class L>
constexpr bool staged = requires {
  requires L::staged;
};

// The staged pass over a batch of n rows at records: the digits of each pair into rows, the
// bad lanes of each pair into bad, 8 bits a row, as pass_pair gives them.
template <class L, bool intraday, int end, int... vector>
DAT2CSV_TARGET inline void staged_pass(const std::uint8_t* records, std::size_t stride,
                                       std::size_t n, const csv_lanes_t& lanes, row_digits_t* rows,
                                       unsigned* bad, std::integer_sequence<int, vector...>) {
  constexpr std::size_t vectors = sizeof...(vector);
  typename L::vf fields[kernel_batch / 2][vectors];
  typename L::mask tiny[kernel_batch / 2][vectors];
  typename L::mask negative[kernel_batch / 2][vectors];
  typename L::vi numbers[kernel_batch / 2][vectors];
  for (std::size_t k = 0; k < n; k += 2) {
    const std::uint8_t* r0 = records + k * stride;
    const std::uint8_t* r1 = k + 1 < n ? r0 + stride : r0;
    ((fields[k / 2][vector] = pass_fields<L, intraday, end, vector * L::width>(
          r0, r1, lanes, tiny[k / 2][vector], negative[k / 2][vector])),
     ...);
  }
  for (std::size_t k = 0; k < n; k += 2) {
    bad[k / 2] = 0;
    unsigned part = 0;
    ((numbers[k / 2][vector] = pass_numbers<L, vector * L::width>(
          fields[k / 2][vector], tiny[k / 2][vector], negative[k / 2][vector], lanes, part),
      bad[k / 2] |= part << (vector * L::width)),
     ...);
  }
  for (std::size_t k = 0; k < n; k += 2)
    ((numbers[k / 2][vector] = pass_halves<L>(numbers[k / 2][vector])), ...);
  for (std::size_t k = 0; k < n; k += 2)
    (pass_digits<L, vector * L::width>(numbers[k / 2][vector], rows + k), ...);
}

inline std::uint64_t word_at(const row_digits_t& d, int field) {
  std::uint64_t w = 0;
  std::memcpy(&w, d.bytes + std::size_t{8} * static_cast<unsigned>(field), 8);
  return w;
}

// The text of a row by shifts of 8-digit words (ASCII, the first digit in the lowest byte).
template <class L, bool intraday, int first, int decimals_end, int end>
DAT2CSV_TARGET inline char* shifted_row(char* out, const row_digits_t& d) {
  // The date's 8 digits are YYYYMMDD; the column is MM/DD/YYYY.
  const std::uint64_t date = word_at(d, 0);
  const std::uint64_t mmdd = date >> 32;
  const std::uint64_t front = (mmdd & 0xffff) | (std::uint64_t{'/'} << 16) |
                              ((mmdd >> 16 & 0xffff) << 24) | (std::uint64_t{'/'} << 40) |
                              ((date & 0xffff) << 48);
  std::memcpy(out, &front, 8);
  const auto century = static_cast<std::uint16_t>(date >> 16);
  std::memcpy(out + 8, &century, 2);
  char* p = out + 10;
  if constexpr (intraday) {
    // Below 10^4: the last four digits, zeros in front, as "%04.0f".
    const auto hhmm = static_cast<std::uint32_t>(word_at(d, 1) >> 32);
    *p++ = ',';
    std::memcpy(p, &hhmm, 4);
    p += 4;
  }
  // The formatter's own layout of 8 digit values (the ASCII digits less '0').
  for (int f = first; f < decimals_end; ++f) {
    *p++ = ',';
    p = fixed_digits::put_price_digit_bytes(p, word_at(d, f) ^ fixed_digits::ascii_zeros);
  }
  for (int f = decimals_end; f < end; ++f) {
    *p++ = ',';
    p = fixed_digits::put_digit_bytes(p, word_at(d, f) ^ fixed_digits::ascii_zeros, 1);
  }
  return p;
}

constexpr char z = static_cast<char>(0x80);  // a shuffle index that gives a zero byte

// Shuffles of one field's 8 ASCII digits (in the low or the high half of a pair of fields, h)
// into its column, the comma first: a price skips s leading zeros of its whole part (s < 4)
// and takes the point after it; a whole number skips s leading zeros (s < 8). The punctuation
// is OR-ed in where the shuffle gives zeros.
struct shuffle_tables_t {
  alignas(16) char price[2][4][16];
  alignas(16) char price_punct[4][16];
  alignas(16) char whole[2][8][16];
  alignas(16) char comma[16];
  alignas(16) char date_time[16];  // MM/DD/YYYY,HHMM from the date's and the time's digits
  alignas(16) char date[16];       // MM/DD/YYYY
  alignas(16) char date_punct[16];
};

constexpr shuffle_tables_t make_shuffle_tables() {
  shuffle_tables_t t{};
  for (int h = 0; h < 2; ++h) {
    for (int s = 0; s < 4; ++s) {
      for (int j = 0; j < 16; ++j) t.price[h][s][j] = z;
      int j = 1;
      for (int d = s; d < 4; ++d) t.price[h][s][j++] = static_cast<char>(8 * h + d);
      ++j;  // the point
      for (int d = 4; d < 8; ++d) t.price[h][s][j++] = static_cast<char>(8 * h + d);
    }
    for (int s = 0; s < 8; ++s) {
      for (int j = 0; j < 16; ++j) t.whole[h][s][j] = z;
      int j = 1;
      for (int d = s; d < 8; ++d) t.whole[h][s][j++] = static_cast<char>(8 * h + d);
    }
  }
  for (int s = 0; s < 4; ++s) {
    t.price_punct[s][0] = ',';
    t.price_punct[s][5 - s] = '.';
  }
  t.comma[0] = ',';
  const char date_time[16] = {4, 5, z, 6, 7, z, 0, 1, 2, 3, z, 12, 13, 14, 15, z};
  const char date[16] = {4, 5, z, 6, 7, z, 0, 1, 2, 3, z, z, z, z, z, z};
  for (int j = 0; j < 16; ++j) {
    t.date_time[j] = date_time[j];
    t.date[j] = date[j];
  }
  t.date_punct[2] = '/';
  t.date_punct[5] = '/';
  t.date_punct[10] = ',';  // the time's comma; a file without time cuts the column before it
  return t;
}

inline constexpr shuffle_tables_t shuffle_tables = make_shuffle_tables();

// The digits of field f and its neighbour in the pair.
inline const char* pair_of(const row_digits_t& d, int f) {
  return reinterpret_cast<const char*>(d.bytes + std::size_t{16} * static_cast<unsigned>(f >> 1));
}

// One column: a pair's digits shuffled by a table, its punctuation OR-ed in, stored as 16
// bytes; gives the end of its length of them.
template <class L>
DAT2CSV_TARGET inline char* column(char* at, const char* pair, const char* index, const char* punct,
                                   int length) {
  L::store16(at, L::or16(L::shuffle16(L::load16(pair), L::load16(index)), L::load16(punct)));
  return at + length;
}

// The text of a row by one byte shuffle a column of its pair of fields, the punctuation OR-ed
// in; 16-byte stores, within the kernel's room a row.
template <class L, bool intraday, int first, int decimals_end, int end>
DAT2CSV_TARGET inline char* shuffled_row(char* out, const row_digits_t& d) {
  const shuffle_tables_t& t = shuffle_tables;
  char* p = out;
  if constexpr (intraday) {
    p = column<L>(p, pair_of(d, 0), t.date_time, t.date_punct, 15);
  } else {
    p = column<L>(p, pair_of(d, 0), t.date, t.date_punct, 10);
  }
  for (int f = first; f < decimals_end; ++f) {
    const int s = std::countr_one(static_cast<unsigned>(d.zeros >> (8 * f)) & 0x7u);
    p = column<L>(p, pair_of(d, f), t.price[f & 1][s], t.price_punct[s], 10 - s);
  }
  for (int f = decimals_end; f < end; ++f) {
    const int s = std::countr_one(static_cast<unsigned>(d.zeros >> (8 * f)) & 0x7fu);
    p = column<L>(p, pair_of(d, f), t.whole[f & 1][s], t.comma, 9 - s);
  }
  return p;
}

// The text of a row for levels with a byte permute over 64 bytes and a byte compress: the
// columns that fit in 64 bytes at full width (every digit, the punctuation in place) by one
// permute of the row's digits, the zeros those columns skip (up to three of a price's whole
// part, up to seven of a whole number) compressed out; the column left, if any (a whole
// number's: the last of an 8-field intraday row or a 7-field daily one), as above.
struct row_template_t {
  alignas(64) char index[64];  // the digit each byte takes
  alignas(64) char punct[64];  // the punctuation of the bytes that take none
  std::uint64_t digits;        // the bytes that take a digit
  std::uint64_t length;        // the bytes of the columns
  std::uint64_t skippable;     // the digits of each field that may be skipped, 8 bits a field
  int end;                     // the first field whose column is not among them
};

template <bool intraday, int first, int decimals_end, int end>
constexpr row_template_t make_row_template() {
  row_template_t t{};
  int at = 0;
  const auto put = [&](char c) {
    t.punct[at] = c;
    t.length |= std::uint64_t{1} << at;
    ++at;
  };
  const auto digit = [&](int index) {
    t.index[at] = static_cast<char>(index);
    t.digits |= std::uint64_t{1} << at;
    put(0);
  };
  // The date's digits are YYYYMMDD, the column MM/DD/YYYY; the time's last four are HHMM.
  for (int i : {4, 5, -1, 6, 7, -1, 0, 1, 2, 3}) i < 0 ? put('/') : digit(i);
  if constexpr (intraday) {
    put(',');
    for (int i = 12; i < 16; ++i) digit(i);
  }
  t.end = first;
  for (int f = first; f < end && at + (f < decimals_end ? 10 : 9) <= 64; ++f, ++t.end) {
    put(',');
    for (int k = 0; k < 8; ++k) {
      if (f < decimals_end && k == 4) put('.');
      digit(8 * f + k);
    }
    t.skippable |= std::uint64_t{f < decimals_end ? 0x07u : 0x7fu} << (8 * f);
  }
  return t;
}

template <bool intraday, int first, int decimals_end, int end>
inline constexpr row_template_t row_template =
    make_row_template<intraday, first, decimals_end, end>();

template <class L, bool intraday, int first, int decimals_end, int end>
DAT2CSV_TARGET inline char* compressed_row(char* out, const row_digits_t& d) {
  constexpr const row_template_t& t = row_template<intraday, first, decimals_end, end>;
  char* p = L::compressed(out, d, t);
  if constexpr (t.end < end) {
    static_assert(t.end == end - 1 && t.end >= decimals_end, "one whole number's column left");
    const int s = std::countr_one(static_cast<unsigned>(d.zeros >> (8 * t.end)) & 0x7fu);
    p = column<L>(p, pair_of(d, t.end), shuffle_tables.whole[t.end & 1][s], shuffle_tables.comma,
                  9 - s);
  }
  return p;
}

// The text of a row by the level's way of laying it out.
template <class L, bool intraday, int first, int decimals_end, int end>
DAT2CSV_TARGET inline char* row_text(char* out, const row_digits_t& d) {
  if constexpr (L::compresses) {
    return compressed_row<L, intraday, first, decimals_end, end>(out, d);
  } else if constexpr (L::shuffles) {
    return shuffled_row<L, intraday, first, decimals_end, end>(out, d);
  } else {
    return shifted_row<L, intraday, first, decimals_end, end>(out, d);
  }
}

// The rows of one layout (as template arguments, so that every loop over the columns unrolls):
// the vector pass over a batch, then the text of each row in order, the scalar code writing
// the rows the pass left to it.
template <class L, bool intraday, int first, int decimals_end, int end>
DAT2CSV_TARGET void layout_rows(platform::text_stream_t& out, csv_state_t& state,
                                const std::uint8_t* records, std::size_t stride, std::size_t count,
                                const csv_layout_t& layout) {
  static_assert(kernel_batch % 2 == 0);
  // In a local: the stores of digits and text could alias the layout, which would be read again.
  const csv_lanes_t lanes = layout.lanes;
  row_digits_t d[kernel_batch];
  unsigned bad[kernel_batch / 2];
  while (count > 0) {
    const std::size_t n = count < kernel_batch ? count : kernel_batch;
    // The rows of a batch are independent here: the processor overlaps them.
    constexpr auto vectors = std::make_integer_sequence<int, 16 / L::width>{};
    if constexpr (staged<L>) {
      staged_pass<L, intraday, end>(records, stride, n, lanes, d, bad, vectors);
    } else {
      for (std::size_t k = 0; k < n; k += 2) {
        const std::uint8_t* r0 = records + k * stride;
        const std::uint8_t* r1 = k + 1 < n ? r0 + stride : r0;
        bad[k / 2] = pass_pair<L, intraday, end>(r0, r1, lanes, d + k, vectors);
      }
    }
    // Only the latest of a stretch of the kernel's rows leaves its date in the run-wide buffer,
    // noted before the scalar code reads the buffer and at the end of the batch: each of them
    // writes all of it.
    const row_digits_t* dated = nullptr;
    // A staged width writes the rows through a window of the stream's block, opened again at
    // the first kernel row after a scalar one; the others a line at a time.
    constexpr std::size_t room = kernel_row_room + 2;
    char eol[2] = {};
    std::size_t eol_len = 0;
    if constexpr (staged<L>) eol_len = out.line_end(eol);
    char* at = nullptr;
    char* limit = nullptr;
    for (std::size_t k = 0; k < n; ++k) {
      if ((bad[k / 2] >> (8 * (k & 1)) & 0xffu) == 0) {
        dated = d + k;
        if constexpr (staged<L>) {
          if (static_cast<std::size_t>(limit - at) < room) {
            if (at) out.close_window(at);
            at = out.window(room, limit);
          }
          at = row_text<L, intraday, first, decimals_end, end>(at, d[k]);
          std::memcpy(at, eol, 2);
          at += eol_len;
        } else {
          char* const line = out.reserve_line(kernel_row_room);
          out.commit_line(row_text<L, intraday, first, decimals_end, end>(line, d[k]));
        }
      } else {
        if (at) out.close_window(at);
        at = limit = nullptr;
        if (dated) note_date_number(state, reinterpret_cast<const char*>(dated->bytes), 8);
        dated = nullptr;
        write_csv_row_scalar(out, state, records + k * stride, layout);
      }
    }
    if (at) out.close_window(at);
    if (dated) note_date_number(state, reinterpret_cast<const char*>(dated->bytes), 8);
    records += n * stride;
    count -= n;
  }
}

// The kernel of level L: the layouts there are.
template <class L>
void level_rows(platform::text_stream_t& out, csv_state_t& state, const std::uint8_t* records,
                std::size_t stride, std::size_t count, const csv_layout_t& layout) {
  if (layout.fields.time >= 0) {
    switch (layout.end) {
      case 6:
        return layout_rows<L, true, 2, 6, 6>(out, state, records, stride, count, layout);
      case 7:
        return layout_rows<L, true, 2, 6, 7>(out, state, records, stride, count, layout);
      default:
        return layout_rows<L, true, 2, 6, 8>(out, state, records, stride, count, layout);
    }
  }
  switch (layout.end) {
    case 5:
      return layout_rows<L, false, 1, 4, 5>(out, state, records, stride, count, layout);
    case 6:
      return layout_rows<L, false, 1, 5, 6>(out, state, records, stride, count, layout);
    default:
      return layout_rows<L, false, 1, 5, 7>(out, state, records, stride, count, layout);
  }
}

}  // namespace csv::DAT2CSV_LEVEL
