// The SSE2 row kernel: the 8 fields of a row in lanes, from MBF bits to digits at once, then a
// short scalar pass that lays the digits out as text. SSE2 is in every x86-64 processor.
#include "csv/row_kernel.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "csv/fixed_digits.h"

namespace csv {
namespace {

using fixed_digits::ascii_zeros;

inline int load32(const std::uint8_t* p) {
  int v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

// The IEEE bits of four MBF singles (lanes of the record's little-endian words), or false for
// any that the kernel leaves to the scalar code: exponent bytes 1 and 2 (subnormal results)
// and negative values (their sign and "-0" are the scalar code's).
inline bool decode(__m128i mbf, __m128& out) {
  const __m128i exponent = _mm_srli_epi32(mbf, 24);
  const __m128i zero = _mm_setzero_si128();
  const __m128i is_zero = _mm_cmpeq_epi32(exponent, zero);
  const __m128i tiny = _mm_or_si128(_mm_cmpeq_epi32(exponent, _mm_set1_epi32(1)),
                                    _mm_cmpeq_epi32(exponent, _mm_set1_epi32(2)));
  const __m128i sign = _mm_andnot_si128(
      is_zero,
      _mm_cmpeq_epi32(_mm_and_si128(mbf, _mm_set1_epi32(0x00800000)), _mm_set1_epi32(0x00800000)));
  if (_mm_movemask_epi8(_mm_or_si128(tiny, sign)) != 0) return false;
  const __m128i bits = _mm_or_si128(_mm_slli_epi32(_mm_sub_epi32(exponent, _mm_set1_epi32(2)), 23),
                                    _mm_and_si128(mbf, _mm_set1_epi32(0x007fffff)));
  out = _mm_castsi128_ps(_mm_andnot_si128(is_zero, bits));
  return true;
}

// Four lanes' whole numbers: each field divided (single; only the time lane of the first four
// ever divides by other than 1), widened, scaled and offset (double), rounded half to even by
// the processor's default rounding (cvtpd2dq), and checked against the lane's range.
template <bool divide>
inline bool numbers(__m128 fields, const csv_lanes_t& lanes, int at, __m128i& out) {
  const __m128 divided = divide ? _mm_div_ps(fields, _mm_loadu_ps(lanes.divisor + at)) : fields;
  __m128d lo = _mm_cvtps_pd(divided);
  __m128d hi = _mm_cvtps_pd(_mm_movehl_ps(divided, divided));
  lo = _mm_add_pd(_mm_mul_pd(lo, _mm_loadu_pd(lanes.scale + at)), _mm_loadu_pd(lanes.add + at));
  hi = _mm_add_pd(_mm_mul_pd(hi, _mm_loadu_pd(lanes.scale + at + 2)),
                  _mm_loadu_pd(lanes.add + at + 2));
  const __m128i n = _mm_unpacklo_epi64(_mm_cvtpd_epi32(lo), _mm_cvtpd_epi32(hi));
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.low + at));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.high + at));
  const __m128i outside = _mm_or_si128(
      _mm_cmplt_epi32(n, low), _mm_cmpeq_epi32(_mm_cmplt_epi32(n, high), _mm_setzero_si128()));
  if (_mm_movemask_epi8(outside) != 0) return false;
  out = n;
  return true;
}

// The eight decimal digits (values 0 to 9, the most significant first in memory) of four
// numbers below 10^8, 8 bytes each: first into 4-digit halves (n / 10^4 by a 32 x 32 multiply
// and shift, exact below 2^32), then 2-digit and 1-digit parts by 16-bit multiply-high
// divisions (x * 5243 >> 19 is x / 100 below 43699; x * 6554 >> 16 is x / 10 below 100).
inline void digits(__m128i n, std::uint8_t* out) {
  const __m128i magic = _mm_set1_epi32(static_cast<int>(0xd1b71759u));
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(n, magic), 45);
  const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(n, 32), magic), 45);
  const __m128i q = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
  const __m128i r = _mm_sub_epi32(n, _mm_madd_epi16(q, _mm_set1_epi32(10000)));
  const __m128i x = _mm_or_si128(q, _mm_slli_epi32(r, 16));  // q0 r0 q1 r1 ... in 16 bits
  const __m128i t = _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(5243)), 3);
  const __m128i u = _mm_sub_epi16(x, _mm_mullo_epi16(t, _mm_set1_epi16(100)));
  const __m128i ten = _mm_set1_epi16(10);
  const __m128i td = _mm_mulhi_epu16(t, _mm_set1_epi16(6554));
  const __m128i tu = _mm_sub_epi16(t, _mm_mullo_epi16(td, ten));
  const __m128i ud = _mm_mulhi_epu16(u, _mm_set1_epi16(6554));
  const __m128i uu = _mm_sub_epi16(u, _mm_mullo_epi16(ud, ten));
  const __m128i first = _mm_or_si128(td, _mm_slli_epi16(tu, 8));
  const __m128i second = _mm_or_si128(ud, _mm_slli_epi16(uu, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(first, second));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(first, second));
}

inline std::uint64_t word_at(const std::uint8_t* digits, unsigned lane) {
  std::uint64_t w = 0;
  std::memcpy(&w, digits + std::size_t{8} * lane, 8);
  return w;
}

// The vector pass of one row: its fields' digits into d (8 bytes a field), or false for a row
// the scalar code must write.
bool vector_row(const std::uint8_t* record, const csv_layout_t& layout, std::uint8_t* d) {
  // Only the fields the layout reads, 5 to 8 of them: the record may end after them.
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record));
  __m128i rest;
  switch (layout.end) {
    case 8:
      rest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 16));
      break;
    case 7:
      rest = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(record + 16)),
                                _mm_cvtsi32_si128(load32(record + 24)));
      break;
    case 6:
      rest = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(record + 16));
      break;
    default:
      rest = _mm_cvtsi32_si128(load32(record + 16));
      break;
  }
  __m128 f0;
  __m128 f1;
  if (!decode(first, f0) || !decode(rest, f1)) return false;
  __m128i n0;
  __m128i n1;
  if (!numbers<true>(f0, layout.lanes, 0, n0) || !numbers<false>(f1, layout.lanes, 4, n1))
    return false;
  digits(n0, d);
  digits(n1, d + 32);
  return true;
}

// The text pass of one row from its digits.
char* text_row(char* out, csv_state_t& state, const std::uint8_t* d, const csv_layout_t& layout) {
  // The date: its number has 8 digits, YYYYMMDD; the column is MM/DD/YYYY, and the run-wide
  // buffer takes the text as the scalar code leaves it (the digits, then zeros).
  const std::uint64_t date = word_at(d, 0) | ascii_zeros;
  std::memcpy(state.date_number, &date, 8);
  std::memset(state.date_number + 8, 0, sizeof state.date_number - 8);
  state.date_known = true;
  const std::uint64_t mmdd = date >> 32;
  const std::uint64_t front = (mmdd & 0xffff) | (std::uint64_t{'/'} << 16) |
                              ((mmdd >> 16 & 0xffff) << 24) | (std::uint64_t{'/'} << 40) |
                              ((date & 0xffff) << 48);
  std::memcpy(out, &front, 8);
  const auto century = static_cast<std::uint16_t>(date >> 16);
  std::memcpy(out + 8, &century, 2);
  char* p = out + 10;
  // In locals: the stores through p could alias the layout, which would be read again.
  const unsigned decimals_end = layout.decimals_end;
  const unsigned end = layout.end;
  unsigned f = 1;
  if (layout.fields.time >= 0) {
    // Below 10^4: the last four digits, zeros in front, as "%04.0f".
    const auto hhmm = static_cast<std::uint32_t>((word_at(d, 1) | ascii_zeros) >> 32);
    *p++ = ',';
    std::memcpy(p, &hhmm, 4);
    p += 4;
    f = 2;
  }
  for (; f < decimals_end; ++f) {
    *p++ = ',';
    p = fixed_digits::put_price_digit_bytes(p, word_at(d, f));
  }
  for (; f < end; ++f) {
    *p++ = ',';
    p = fixed_digits::put_digit_bytes(p, word_at(d, f), 1);
  }
  return p;
}

void sse2_rows(platform::text_stream_t& out, csv_state_t& state, const std::uint8_t* records,
               std::size_t stride, std::size_t count, const csv_layout_t& layout) {
  alignas(16) std::uint8_t d[kernel_batch][64];
  bool ok[kernel_batch];
  while (count > 0) {
    const std::size_t n = count < kernel_batch ? count : kernel_batch;
    // The rows of a batch are independent here: the processor overlaps them.
    for (std::size_t k = 0; k < n; ++k) ok[k] = vector_row(records + k * stride, layout, d[k]);
    for (std::size_t k = 0; k < n; ++k) {
      if (ok[k]) {
        char* const at = out.reserve_line(kernel_row_room);
        out.commit_line(text_row(at, state, d[k], layout));
      } else {
        write_csv_row_scalar(out, state, records + k * stride, layout);
      }
    }
    records += n * stride;
    count -= n;
  }
}

}  // namespace

rows_kernel_t sse2_rows_kernel() { return sse2_rows; }

}  // namespace csv

#else

namespace csv {
rows_kernel_t sse2_rows_kernel() { return nullptr; }
}  // namespace csv

#endif
