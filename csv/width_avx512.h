/*
 * Maps the row kernel's operations onto 512-bit intrinsics, with lanes 0 to 7 for the first row's
 * fields and 8 to 15 for the second's. Two rows enter through load and are worked on as integers,
 * floats, or doubles in two halves of 8, which to_ints joins back in lane order. Comparisons give
 * 16-bit masks that zero_where and bits take. put_digits parts the rows again, writing each one's
 * digits and zero bits to its own row_digits_t.
 */
#pragma once

// The AVX-512 width of the row kernel (see vector_width.h): both rows in one vector.
// Included by row_kernel_avx512.cc alone, in its level's namespace.

#include <immintrin.h>

#include "csv/vector_width.h"

namespace csv::DAT2CSV_LEVEL {

// The target is set on each function and names F and BW but not DQ, so 256-bit halves are moved as
// 64-bit elements below: the 32-bit forms need DQ.
#define DAT2CSV_AVX512_LEVEL \
  __attribute__((always_inline, target("avx2,avx512f,avx512bw"))) static inline

// AVX-512 (F and BW): 16 lanes, both rows in one vector, mask registers.
struct width_t {
  using vi = __m512i;
  using vf = __m512;
  using vd = __m512d;
  using mask = __mmask16;
  static constexpr int width = 16;
  static constexpr bool shuffles = true;
  // width_vbmi2_t derives from this type and hides the value with true.
  static constexpr bool compresses = false;

  template <int end, int lane>
  DAT2CSV_AVX512_LEVEL vi load(const std::uint8_t* r0, const std::uint8_t* r1) {
    // One load fills all 16 lanes, so there is no later group of lanes to ask for.
    static_assert(lane == 0);
    // Lane i is read only if i < end: with end = 6, lanes 0 to 5 (24 bytes of each row) are
    // loaded, and lanes 6 and 7 become zero without their memory being touched.
    const __m256i which =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(end), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i first = _mm256_maskload_epi32(reinterpret_cast<const int*>(r0), which);
    const __m256i second = _mm256_maskload_epi32(reinterpret_cast<const int*>(r1), which);
    // The cast leaves the upper half undefined; the insert then fills it with the second row.
    return _mm512_inserti64x4(_mm512_castsi256_si512(first), second, 1);
  }
  // The 8 constants of a row, for each of the two rows.
  DAT2CSV_AVX512_LEVEL vi ints(const std::int32_t* p) {
    return _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  DAT2CSV_AVX512_LEVEL vf floats(const float* p) {
    return _mm512_castpd_ps(_mm512_broadcast_f64x4(_mm256_castps_pd(_mm256_loadu_ps(p))));
  }
  // Reads 8 different doubles, one row's worth, where ints and floats repeat 8 values for both
  // rows.
  DAT2CSV_AVX512_LEVEL vd doubles(const double* p) { return _mm512_loadu_pd(p); }

  DAT2CSV_AVX512_LEVEL vi set32(int v) { return _mm512_set1_epi32(v); }
  DAT2CSV_AVX512_LEVEL vi set16(short v) { return _mm512_set1_epi16(v); }
  DAT2CSV_AVX512_LEVEL vi zero() { return _mm512_setzero_si512(); }
  DAT2CSV_AVX512_LEVEL vi bit_and(vi a, vi b) { return _mm512_and_si512(a, b); }
  DAT2CSV_AVX512_LEVEL vi bit_or(vi a, vi b) { return _mm512_or_si512(a, b); }
  DAT2CSV_AVX512_LEVEL vi add32(vi a, vi b) { return _mm512_add_epi32(a, b); }
  DAT2CSV_AVX512_LEVEL vi sub32(vi a, vi b) { return _mm512_sub_epi32(a, b); }
  template <int n>
  DAT2CSV_AVX512_LEVEL vi srl32(vi a) {
    return _mm512_srli_epi32(a, n);
  }
  template <int n>
  DAT2CSV_AVX512_LEVEL vi sll32(vi a) {
    return _mm512_slli_epi32(a, n);
  }
  template <int n>
  DAT2CSV_AVX512_LEVEL vi srl64(vi a) {
    return _mm512_srli_epi64(a, n);
  }
  template <int n>
  DAT2CSV_AVX512_LEVEL vi sll64(vi a) {
    return _mm512_slli_epi64(a, n);
  }
  template <int n>
  DAT2CSV_AVX512_LEVEL vi srl16(vi a) {
    return _mm512_srli_epi16(a, n);
  }
  template <int n>
  DAT2CSV_AVX512_LEVEL vi sll16(vi a) {
    return _mm512_slli_epi16(a, n);
  }
  // Lanes 0, 2, 4 and so on are multiplied into full 64-bit products; the odd lanes are ignored.
  DAT2CSV_AVX512_LEVEL vi mul_even_u32(vi a, vi b) { return _mm512_mul_epu32(a, b); }
  DAT2CSV_AVX512_LEVEL vi madd16(vi a, vi b) { return _mm512_madd_epi16(a, b); }
  DAT2CSV_AVX512_LEVEL vi mulhi_u16(vi a, vi b) { return _mm512_mulhi_epu16(a, b); }
  DAT2CSV_AVX512_LEVEL vi mullo16(vi a, vi b) { return _mm512_mullo_epi16(a, b); }
  DAT2CSV_AVX512_LEVEL vi sub16(vi a, vi b) { return _mm512_sub_epi16(a, b); }
  // Interleaves within each 128-bit quarter, not across the vector, which gives put_digits its
  // order of fields.
  DAT2CSV_AVX512_LEVEL vi unpacklo16(vi a, vi b) { return _mm512_unpacklo_epi16(a, b); }
  DAT2CSV_AVX512_LEVEL vi unpackhi16(vi a, vi b) { return _mm512_unpackhi_epi16(a, b); }

  DAT2CSV_AVX512_LEVEL mask eq32(vi a, vi b) { return _mm512_cmpeq_epi32_mask(a, b); }
  // The comparison is signed: a lane of 0xFFFFFFFF counts as -1.
  DAT2CSV_AVX512_LEVEL mask lt32(vi a, vi b) { return _mm512_cmplt_epi32_mask(a, b); }
  DAT2CSV_AVX512_LEVEL mask mask_or(mask a, mask b) { return static_cast<mask>(a | b); }
  // The first operand is the one inverted: a = 0x0003 and b = 0x0007 give 0x0004.
  DAT2CSV_AVX512_LEVEL mask mask_andnot(mask a, mask b) { return static_cast<mask>(~a & b); }
  DAT2CSV_AVX512_LEVEL mask mask_not(mask a) { return static_cast<mask>(~a); }
  DAT2CSV_AVX512_LEVEL unsigned bits(mask m) { return m; }
  // The intrinsic keeps lanes whose bit is set, so m is inverted to clear those lanes instead.
  DAT2CSV_AVX512_LEVEL vi zero_where(mask m, vi a) {
    return _mm512_maskz_mov_epi32(static_cast<mask>(~m), a);
  }

  DAT2CSV_AVX512_LEVEL vf as_floats(vi a) { return _mm512_castsi512_ps(a); }
  DAT2CSV_AVX512_LEVEL vf div(vf a, vf b) { return _mm512_div_ps(a, b); }
  DAT2CSV_AVX512_LEVEL vd low_doubles(vf a) { return _mm512_cvtps_pd(_mm512_castps512_ps256(a)); }
  DAT2CSV_AVX512_LEVEL vd high_doubles(vf a) {
    return _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(a), 1)));
  }
  DAT2CSV_AVX512_LEVEL vd mul(vd a, vd b) { return _mm512_mul_pd(a, b); }
  DAT2CSV_AVX512_LEVEL vd add(vd a, vd b) { return _mm512_add_pd(a, b); }
  // Rounds by the current mode, half to even by default (2.5 gives 2); a number outside 32 bits
  // becomes the smallest int.
  DAT2CSV_AVX512_LEVEL vi to_ints(vd low, vd high) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtpd_epi32(low)),
                              _mm512_cvtpd_epi32(high), 1);
  }

  // Per 128-bit quarter, a holds fields 0 1 | 4 5 of the first row, then of the second, and b
  // fields 2 3 | 6 7: each row in order is its quarters of a and b in turn.
  template <int lane>
  DAT2CSV_AVX512_LEVEL void put_digits(vi a, vi b, row_digits_t* rows) {
    // Indices 0 to 7 pick 8-byte fields from a, 8 to 15 from b: 0, 1, 8, 9 give fields 0 to 3 and
    // 2, 3, 10, 11 fields 4 to 7.
    const vi first = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), b);
    const vi second =
        _mm512_permutex2var_epi64(a, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), b);
    const vi zeros = _mm512_setzero_si512();
    // Taken from the digit values, before '0' is added: bit k is set if byte k is zero, so field f
    // has bits 8f to 8f + 7.
    rows[0].zeros = _mm512_cmpeq_epi8_mask(first, zeros);
    rows[1].zeros = _mm512_cmpeq_epi8_mask(second, zeros);
    const vi ascii = _mm512_set1_epi8('0');
    _mm512_storeu_si512(rows[0].bytes, _mm512_add_epi8(first, ascii));
    _mm512_storeu_si512(rows[1].bytes, _mm512_add_epi8(second, ascii));
  }
  // The text pass's 16 bytes: a table or a pair of fields' digits (16-byte aligned), a byte
  // shuffle (an index with its high bit set gives a zero byte), the punctuation OR-ed in.
  using bytes_t = __m128i;
  DAT2CSV_AVX512_LEVEL bytes_t load16(const char* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  }
  DAT2CSV_AVX512_LEVEL bytes_t shuffle16(bytes_t a, bytes_t index) {
    return _mm_shuffle_epi8(a, index);
  }
  DAT2CSV_AVX512_LEVEL bytes_t or16(bytes_t a, bytes_t b) { return _mm_or_si128(a, b); }
  // Writes all 16 bytes at any alignment, however few of them are text, so out needs that much
  // room.
  DAT2CSV_AVX512_LEVEL void store16(char* out, bytes_t a) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
  }
};

#undef DAT2CSV_AVX512_LEVEL

}  // namespace csv::DAT2CSV_LEVEL
