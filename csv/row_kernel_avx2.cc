// The AVX2 row kernel: the 8 fields of a row in one register, from MBF bits to digits at once,
// then each column laid out by one byte shuffle from a small table. Compiled for the baseline
// processor; only these functions use AVX2 (and the SSSE3 shuffle it includes), and the
// kernel is chosen only where the processor has it.
#include "csv/row_kernel.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <bit>
#include <cstring>

#define DAT2CSV_AVX2 __attribute__((target("avx2")))

namespace csv {
namespace {

constexpr char z = static_cast<char>(0x80);  // a shuffle index that gives a zero byte

// Shuffles of one field's 8 ASCII digits (in the low or the high half of a register, h) into
// its column, the comma first: a price skips s leading zeros of its whole part (s < 4) and
// takes the point after it; a whole number skips s leading zeros (s < 8). The punctuation is
// OR-ed in where the shuffle gives zeros.
struct tables_t {
  alignas(16) char price[2][4][16];
  alignas(16) char price_punct[4][16];
  alignas(16) char whole[2][8][16];
  alignas(16) char comma[16];
  alignas(16) char date_time[16];  // MM/DD/YYYY,HHMM from the date's and the time's digits
  alignas(16) char date[16];       // MM/DD/YYYY
  alignas(16) char date_punct[16];
};

constexpr tables_t make_tables() {
  tables_t t{};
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

constexpr tables_t tables = make_tables();

DAT2CSV_AVX2 inline __m128i load16(const char* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

DAT2CSV_AVX2 inline char* put(char* out, __m128i text, int length) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), text);
  return out + length;
}

// What the vector pass leaves for a row: the ASCII digits of its 8 fields, two fields to a
// register half as the text pass reads them (fields 0 1, 2 3, 4 5, 6 7), and a bit for each
// digit that is a zero (bit 8f + k: digit k of field f).
struct row_digits_t {
  __m128i pairs[4];
  std::uint64_t zero_digits;
};

// The vector pass of one row; false for a row the scalar code must write.
template <bool intraday, int end>
DAT2CSV_AVX2 inline bool vector_row(const std::uint8_t* record, const csv_lanes_t& lanes,
                                    row_digits_t& out) {
  // Only the fields the layout reads: the masked lanes are not loaded.
  const __m256i which =
      _mm256_cmpgt_epi32(_mm256_set1_epi32(end), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i mbf = _mm256_maskload_epi32(reinterpret_cast<const int*>(record), which);

  // MBF to IEEE; exponent bytes 1 and 2 and negative values are the scalar code's.
  const __m256i exponent = _mm256_srli_epi32(mbf, 24);
  const __m256i is_zero = _mm256_cmpeq_epi32(exponent, _mm256_setzero_si256());
  const __m256i tiny =
      _mm256_cmpeq_epi32(_mm256_srli_epi32(_mm256_add_epi32(exponent, _mm256_set1_epi32(-1)), 1),
                         _mm256_setzero_si256());  // exponent 1 or 2
  const __m256i sign_bit = _mm256_set1_epi32(0x00800000);
  const __m256i negative =
      _mm256_andnot_si256(is_zero, _mm256_cmpeq_epi32(_mm256_and_si256(mbf, sign_bit), sign_bit));
  if (_mm256_movemask_epi8(_mm256_or_si256(tiny, negative)) != 0) return false;
  const __m256i bits =
      _mm256_or_si256(_mm256_slli_epi32(_mm256_sub_epi32(exponent, _mm256_set1_epi32(2)), 23),
                      _mm256_and_si256(mbf, _mm256_set1_epi32(0x007fffff)));
  __m256 fields = _mm256_castsi256_ps(_mm256_andnot_si256(is_zero, bits));
  if (intraday) fields = _mm256_div_ps(fields, _mm256_loadu_ps(lanes.divisor));

  // Widened, scaled and offset in double, rounded half to even (cvtpd2dq), range-checked.
  __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(fields));
  __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(fields, 1));
  lo = _mm256_add_pd(_mm256_mul_pd(lo, _mm256_loadu_pd(lanes.scale)), _mm256_loadu_pd(lanes.add));
  hi = _mm256_add_pd(_mm256_mul_pd(hi, _mm256_loadu_pd(lanes.scale + 4)),
                     _mm256_loadu_pd(lanes.add + 4));
  const __m256i n = _mm256_set_m128i(_mm256_cvtpd_epi32(hi), _mm256_cvtpd_epi32(lo));
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.low));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.high));
  const __m256i outside =
      _mm256_or_si256(_mm256_cmpgt_epi32(low, n),
                      _mm256_cmpeq_epi32(_mm256_cmpgt_epi32(high, n), _mm256_setzero_si256()));
  if (_mm256_movemask_epi8(outside) != 0) return false;

  // Eight digits of each number below 10^8 (see the SSE2 kernel for the divisions).
  const __m256i magic = _mm256_set1_epi32(static_cast<int>(0xd1b71759u));
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, magic), 45);
  const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), magic), 45);
  const __m256i q = _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
  const __m256i r = _mm256_sub_epi32(n, _mm256_madd_epi16(q, _mm256_set1_epi32(10000)));
  const __m256i x = _mm256_or_si256(q, _mm256_slli_epi32(r, 16));
  const __m256i t = _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(5243)), 3);
  const __m256i u = _mm256_sub_epi16(x, _mm256_mullo_epi16(t, _mm256_set1_epi16(100)));
  const __m256i ten = _mm256_set1_epi16(10);
  const __m256i td = _mm256_mulhi_epu16(t, _mm256_set1_epi16(6554));
  const __m256i tu = _mm256_sub_epi16(t, _mm256_mullo_epi16(td, ten));
  const __m256i ud = _mm256_mulhi_epu16(u, _mm256_set1_epi16(6554));
  const __m256i uu = _mm256_sub_epi16(u, _mm256_mullo_epi16(ud, ten));
  const __m256i p1 = _mm256_or_si256(td, _mm256_slli_epi16(tu, 8));
  const __m256i p2 = _mm256_or_si256(ud, _mm256_slli_epi16(uu, 8));
  // Per 128-bit half: the fields 0 1 | 4 5 and 2 3 | 6 7, 8 digit bytes each.
  const __m256i raw_a = _mm256_unpacklo_epi16(p1, p2);
  const __m256i raw_b = _mm256_unpackhi_epi16(p1, p2);
  const __m256i zeros = _mm256_setzero_si256();
  const auto zero_a =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(raw_a, zeros)));
  const auto zero_b =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(raw_b, zeros)));
  out.zero_digits = (zero_a & 0xffffu) | (std::uint64_t{zero_b & 0xffffu} << 16) |
                    (std::uint64_t{zero_a >> 16} << 32) | (std::uint64_t{zero_b >> 16} << 48);
  const __m256i ascii = _mm256_set1_epi8('0');
  const __m256i a = _mm256_add_epi8(raw_a, ascii);
  const __m256i b = _mm256_add_epi8(raw_b, ascii);
  out.pairs[0] = _mm256_castsi256_si128(a);
  out.pairs[1] = _mm256_castsi256_si128(b);
  out.pairs[2] = _mm256_extracti128_si256(a, 1);
  out.pairs[3] = _mm256_extracti128_si256(b, 1);
  return true;
}

// The text pass of one row: each column one shuffle of its digits, the punctuation OR-ed in.
template <bool intraday, int first, int decimals_end, int end>
DAT2CSV_AVX2 inline char* text_row(char* out, csv_state_t& state, const row_digits_t& d) {
  // The run-wide date buffer takes the date number's text as the scalar code leaves it.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(state.date_number), d.pairs[0]);
  std::memset(state.date_number + 8, 0, sizeof state.date_number - 8);
  state.date_known = true;
  char* p = out;
  if (intraday) {
    p = put(p,
            _mm_or_si128(_mm_shuffle_epi8(d.pairs[0], load16(tables.date_time)),
                         load16(tables.date_punct)),
            15);
  } else {
    p = put(
        p,
        _mm_or_si128(_mm_shuffle_epi8(d.pairs[0], load16(tables.date)), load16(tables.date_punct)),
        10);
  }
  for (int f = first; f < decimals_end; ++f) {
    const auto lead = static_cast<unsigned>(d.zero_digits >> (8 * f)) & 0x7u;
    const int s = std::countr_one(lead);  // 0 to 3: the whole part keeps one digit at least
    const __m128i text =
        _mm_or_si128(_mm_shuffle_epi8(d.pairs[f >> 1], load16(tables.price[f & 1][s])),
                     load16(tables.price_punct[s]));
    p = put(p, text, 10 - s);
  }
  for (int f = decimals_end; f < end; ++f) {
    const auto lead = static_cast<unsigned>(d.zero_digits >> (8 * f)) & 0x7fu;
    const int s = std::countr_one(lead);  // 0 to 7: one digit at least
    const __m128i text = _mm_or_si128(
        _mm_shuffle_epi8(d.pairs[f >> 1], load16(tables.whole[f & 1][s])), load16(tables.comma));
    p = put(p, text, 9 - s);
  }
  return p;
}

// The layouts there are, as template arguments, so that every loop over the columns unrolls.
template <bool intraday, int first, int decimals_end, int end>
DAT2CSV_AVX2 void rows(platform::text_stream_t& out, csv_state_t& state,
                       const std::uint8_t* records, std::size_t stride, std::size_t count,
                       const csv_layout_t& layout) {
  row_digits_t d[kernel_batch];
  bool ok[kernel_batch];
  while (count > 0) {
    const std::size_t n = count < kernel_batch ? count : kernel_batch;
    // The rows of a batch are independent here: the processor overlaps them.
    for (std::size_t k = 0; k < n; ++k)
      ok[k] = vector_row<intraday, end>(records + k * stride, layout.lanes, d[k]);
    for (std::size_t k = 0; k < n; ++k) {
      if (ok[k]) {
        char* const at = out.reserve_line(kernel_row_room);
        out.commit_line(text_row<intraday, first, decimals_end, end>(at, state, d[k]));
      } else {
        write_csv_row_scalar(out, state, records + k * stride, layout);
      }
    }
    records += n * stride;
    count -= n;
  }
}

void avx2_rows(platform::text_stream_t& out, csv_state_t& state, const std::uint8_t* records,
               std::size_t stride, std::size_t count, const csv_layout_t& layout) {
  if (layout.fields.time >= 0) {
    switch (layout.end) {
      case 6:
        return rows<true, 2, 6, 6>(out, state, records, stride, count, layout);
      case 7:
        return rows<true, 2, 6, 7>(out, state, records, stride, count, layout);
      default:
        return rows<true, 2, 6, 8>(out, state, records, stride, count, layout);
    }
  }
  switch (layout.end) {
    case 5:
      return rows<false, 1, 4, 5>(out, state, records, stride, count, layout);
    case 6:
      return rows<false, 1, 5, 6>(out, state, records, stride, count, layout);
    default:
      return rows<false, 1, 5, 7>(out, state, records, stride, count, layout);
  }
}

}  // namespace

rows_kernel_t avx2_rows_kernel() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? avx2_rows : nullptr;
}

}  // namespace csv

#else

namespace csv {
rows_kernel_t avx2_rows_kernel() { return nullptr; }
}  // namespace csv

#endif
