#pragma once

// The SSE2 width of the row kernel (see vector_width.h): the baseline of x86-64, without a byte
// shuffle. Included by row_kernel_sse2.cc alone, in its level's namespace.

#include <immintrin.h>

#include "csv/vector_width.h"

namespace csv::DAT2CSV_LEVEL {

#define DAT2CSV_SSE2_LEVEL __attribute__((always_inline)) static inline

// SSE2, the baseline of x86-64: 4 lanes, vector masks.
struct width_t {
  using vi = __m128i;
  using vf = __m128;
  using vd = __m128d;
  using mask = __m128i;
  static constexpr int width = 4;
  static constexpr bool shuffles = false;  // no pshufb below SSSE3: text by shifts
  static constexpr bool compresses = false;

  // Lanes lane to lane + 3 of the two rows' 16: fields lane % 8 to + 3 of one row.
  template <int end, int lane>
  DAT2CSV_SSE2_LEVEL vi load(const std::uint8_t* r0, const std::uint8_t* r1) {
    const std::uint8_t* r = lane < 8 ? r0 : r1;
    if constexpr (lane % 8 == 0) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
    } else if constexpr (end == 8) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 16));
    } else if constexpr (end == 7) {
      return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + 16)),
                                _mm_cvtsi32_si128(load32(r + 24)));
    } else if constexpr (end == 6) {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + 16));
    } else {
      return _mm_cvtsi32_si128(load32(r + 16));
    }
  }
  // A row's per-field constants for the lanes from p on.
  DAT2CSV_SSE2_LEVEL vi ints(const std::int32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  DAT2CSV_SSE2_LEVEL vf floats(const float* p) { return _mm_loadu_ps(p); }
  DAT2CSV_SSE2_LEVEL vd doubles(const double* p) { return _mm_loadu_pd(p); }

  DAT2CSV_SSE2_LEVEL vi set32(int v) { return _mm_set1_epi32(v); }
  DAT2CSV_SSE2_LEVEL vi set16(short v) { return _mm_set1_epi16(v); }
  DAT2CSV_SSE2_LEVEL vi zero() { return _mm_setzero_si128(); }
  DAT2CSV_SSE2_LEVEL vi bit_and(vi a, vi b) { return _mm_and_si128(a, b); }
  DAT2CSV_SSE2_LEVEL vi bit_or(vi a, vi b) { return _mm_or_si128(a, b); }
  DAT2CSV_SSE2_LEVEL vi add32(vi a, vi b) { return _mm_add_epi32(a, b); }
  DAT2CSV_SSE2_LEVEL vi sub32(vi a, vi b) { return _mm_sub_epi32(a, b); }
  template <int n>
  DAT2CSV_SSE2_LEVEL vi srl32(vi a) {
    return _mm_srli_epi32(a, n);
  }
  template <int n>
  DAT2CSV_SSE2_LEVEL vi sll32(vi a) {
    return _mm_slli_epi32(a, n);
  }
  template <int n>
  DAT2CSV_SSE2_LEVEL vi srl64(vi a) {
    return _mm_srli_epi64(a, n);
  }
  template <int n>
  DAT2CSV_SSE2_LEVEL vi sll64(vi a) {
    return _mm_slli_epi64(a, n);
  }
  template <int n>
  DAT2CSV_SSE2_LEVEL vi srl16(vi a) {
    return _mm_srli_epi16(a, n);
  }
  template <int n>
  DAT2CSV_SSE2_LEVEL vi sll16(vi a) {
    return _mm_slli_epi16(a, n);
  }
  DAT2CSV_SSE2_LEVEL vi mul_even_u32(vi a, vi b) { return _mm_mul_epu32(a, b); }
  DAT2CSV_SSE2_LEVEL vi madd16(vi a, vi b) { return _mm_madd_epi16(a, b); }
  DAT2CSV_SSE2_LEVEL vi mulhi_u16(vi a, vi b) { return _mm_mulhi_epu16(a, b); }
  DAT2CSV_SSE2_LEVEL vi mullo16(vi a, vi b) { return _mm_mullo_epi16(a, b); }
  DAT2CSV_SSE2_LEVEL vi sub16(vi a, vi b) { return _mm_sub_epi16(a, b); }
  DAT2CSV_SSE2_LEVEL vi unpacklo16(vi a, vi b) { return _mm_unpacklo_epi16(a, b); }
  DAT2CSV_SSE2_LEVEL vi unpackhi16(vi a, vi b) { return _mm_unpackhi_epi16(a, b); }

  DAT2CSV_SSE2_LEVEL mask eq32(vi a, vi b) { return _mm_cmpeq_epi32(a, b); }
  DAT2CSV_SSE2_LEVEL mask lt32(vi a, vi b) { return _mm_cmplt_epi32(a, b); }
  DAT2CSV_SSE2_LEVEL mask mask_or(mask a, mask b) { return _mm_or_si128(a, b); }
  DAT2CSV_SSE2_LEVEL mask mask_andnot(mask a, mask b) { return _mm_andnot_si128(a, b); }
  DAT2CSV_SSE2_LEVEL mask mask_not(mask a) { return _mm_cmpeq_epi32(a, _mm_setzero_si128()); }
  DAT2CSV_SSE2_LEVEL unsigned bits(mask m) {
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(m)));
  }
  DAT2CSV_SSE2_LEVEL vi zero_where(mask m, vi a) { return _mm_andnot_si128(m, a); }

  DAT2CSV_SSE2_LEVEL vf as_floats(vi a) { return _mm_castsi128_ps(a); }
  DAT2CSV_SSE2_LEVEL vf div(vf a, vf b) { return _mm_div_ps(a, b); }
  DAT2CSV_SSE2_LEVEL vd low_doubles(vf a) { return _mm_cvtps_pd(a); }
  DAT2CSV_SSE2_LEVEL vd high_doubles(vf a) { return _mm_cvtps_pd(_mm_movehl_ps(a, a)); }
  DAT2CSV_SSE2_LEVEL vd mul(vd a, vd b) { return _mm_mul_pd(a, b); }
  DAT2CSV_SSE2_LEVEL vd add(vd a, vd b) { return _mm_add_pd(a, b); }
  // Rounded half to even by the default rounding (cvtpd2dq).
  DAT2CSV_SSE2_LEVEL vi to_ints(vd low, vd high) {
    return _mm_unpacklo_epi64(_mm_cvtpd_epi32(low), _mm_cvtpd_epi32(high));
  }

  // The digit bytes of the lanes from lane on, as the digit split leaves them: a holds fields
  // 0 and 1 of the four, b fields 2 and 3; stored as ASCII, with their zero bits.
  template <int lane>
  DAT2CSV_SSE2_LEVEL void put_digits(vi a, vi b, row_digits_t* rows) {
    row_digits_t& row = rows[lane / 8];
    const vi zeros = _mm_setzero_si128();
    const auto za = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, zeros)));
    const auto zb = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, zeros)));
    const std::uint64_t z = za | (std::uint64_t{zb} << 16);
    if constexpr (lane % 8 == 0) {
      row.zeros = z;
    } else {
      row.zeros |= z << 32;
    }
    const vi ascii = _mm_set1_epi8('0');
    std::uint8_t* at = row.bytes + std::size_t{8} * (lane % 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi8(a, ascii));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), _mm_add_epi8(b, ascii));
  }
};

#undef DAT2CSV_SSE2_LEVEL

}  // namespace csv::DAT2CSV_LEVEL
