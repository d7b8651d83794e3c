/*
 * Gives the row kernel its operations on 256-bit vectors, as static functions that keep no state.
 * Fields enter through load, pass through the integer, mask and floating-point helpers, and leave
 * through put_digits as ASCII digits with a bitmap of zeros. The 16-byte operations at the end
 * then pick bytes out of those digits and store them as text. DAT2CSV_LEVEL must be defined before
 * inclusion, since it names the enclosing namespace.
 */
#pragma once

// The AVX2 width of the row kernel (see vector_width.h): one row a vector.
// Included by row_kernel_avx2.cc alone, in its level's namespace.

#include <immintrin.h>

#include "csv/vector_width.h"

namespace csv::DAT2CSV_LEVEL {

// The target attribute lets these intrinsics compile without AVX2 enabled for the whole file.
// Forced inlining then requires the caller to carry a compatible target too, or the compiler
// rejects the call.
#define DAT2CSV_AVX2_LEVEL __attribute__((always_inline, target("avx2"))) static inline

// AVX2: 8 lanes, one row a vector, vector masks.
struct width_t {
  using vi = __m256i;
  using vf = __m256;
  using vd = __m256d;
  using mask = __m256i;
  static constexpr int width = 8;
  static constexpr bool shuffles = true;
  static constexpr bool compresses = false;

  // lane is the index, among the 16 fields of two rows, of the vector's first field: 0 reads r0
  // and 8 reads r1.
  template <int end, int lane>
  DAT2CSV_AVX2_LEVEL vi load(const std::uint8_t* r0, const std::uint8_t* r1) {
    const std::uint8_t* r = lane < 8 ? r0 : r1;
    // The masked lanes are not loaded.
    const __m256i which =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(end), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    // With end = 5 the mask covers lanes 0 to 4, so 20 bytes are read and lanes 5 to 7 come back
    // as zero.
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(r), which);
  }
  DAT2CSV_AVX2_LEVEL vi ints(const std::int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  DAT2CSV_AVX2_LEVEL vf floats(const float* p) { return _mm256_loadu_ps(p); }
  DAT2CSV_AVX2_LEVEL vd doubles(const double* p) { return _mm256_loadu_pd(p); }

  DAT2CSV_AVX2_LEVEL vi set32(int v) { return _mm256_set1_epi32(v); }
  DAT2CSV_AVX2_LEVEL vi set16(short v) { return _mm256_set1_epi16(v); }
  DAT2CSV_AVX2_LEVEL vi zero() { return _mm256_setzero_si256(); }
  DAT2CSV_AVX2_LEVEL vi bit_and(vi a, vi b) { return _mm256_and_si256(a, b); }
  DAT2CSV_AVX2_LEVEL vi bit_or(vi a, vi b) { return _mm256_or_si256(a, b); }
  DAT2CSV_AVX2_LEVEL vi add32(vi a, vi b) { return _mm256_add_epi32(a, b); }
  DAT2CSV_AVX2_LEVEL vi sub32(vi a, vi b) { return _mm256_sub_epi32(a, b); }
  template <int n>
  DAT2CSV_AVX2_LEVEL vi srl32(vi a) {
    return _mm256_srli_epi32(a, n);
  }
  template <int n>
  DAT2CSV_AVX2_LEVEL vi sll32(vi a) {
    return _mm256_slli_epi32(a, n);
  }
  // Shifts across the 32-bit lane border: a count of 32 brings the odd lanes down to the even
  // places that mul_even_u32 reads.
  template <int n>
  DAT2CSV_AVX2_LEVEL vi srl64(vi a) {
    return _mm256_srli_epi64(a, n);
  }
  template <int n>
  DAT2CSV_AVX2_LEVEL vi sll64(vi a) {
    return _mm256_slli_epi64(a, n);
  }
  template <int n>
  DAT2CSV_AVX2_LEVEL vi srl16(vi a) {
    return _mm256_srli_epi16(a, n);
  }
  template <int n>
  DAT2CSV_AVX2_LEVEL vi sll16(vi a) {
    return _mm256_slli_epi16(a, n);
  }
  // Multiplies lanes 0, 2, 4 and 6 only, each into a full 64-bit product that fills two lanes.
  DAT2CSV_AVX2_LEVEL vi mul_even_u32(vi a, vi b) { return _mm256_mul_epu32(a, b); }
  DAT2CSV_AVX2_LEVEL vi madd16(vi a, vi b) { return _mm256_madd_epi16(a, b); }
  // Keeps the upper 16 bits of each product, which allows division by a scaled reciprocal: 1234 *
  // 6554 >> 16 is 123.
  DAT2CSV_AVX2_LEVEL vi mulhi_u16(vi a, vi b) { return _mm256_mulhi_epu16(a, b); }
  DAT2CSV_AVX2_LEVEL vi mullo16(vi a, vi b) { return _mm256_mullo_epi16(a, b); }
  DAT2CSV_AVX2_LEVEL vi sub16(vi a, vi b) { return _mm256_sub_epi16(a, b); }
  // Interleaves within each 128-bit half, so the result comes from 32-bit lanes 0 1 | 4 5, not 0
  // to 3.
  DAT2CSV_AVX2_LEVEL vi unpacklo16(vi a, vi b) { return _mm256_unpacklo_epi16(a, b); }
  DAT2CSV_AVX2_LEVEL vi unpackhi16(vi a, vi b) { return _mm256_unpackhi_epi16(a, b); }

  DAT2CSV_AVX2_LEVEL mask eq32(vi a, vi b) { return _mm256_cmpeq_epi32(a, b); }
  // Signed comparison; the operands are swapped because AVX2 has only equal and greater-than for
  // integers.
  DAT2CSV_AVX2_LEVEL mask lt32(vi a, vi b) { return _mm256_cmpgt_epi32(b, a); }
  DAT2CSV_AVX2_LEVEL mask mask_or(mask a, mask b) { return _mm256_or_si256(a, b); }
  // The first operand is the inverted one: the result is b where a is not set.
  DAT2CSV_AVX2_LEVEL mask mask_andnot(mask a, mask b) { return _mm256_andnot_si256(a, b); }
  DAT2CSV_AVX2_LEVEL mask mask_not(mask a) { return _mm256_cmpeq_epi32(a, _mm256_setzero_si256()); }
  // Takes each lane's top bit, lane 0 in bit 0.
  DAT2CSV_AVX2_LEVEL unsigned bits(mask m) {
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
  }
  DAT2CSV_AVX2_LEVEL vi zero_where(mask m, vi a) { return _mm256_andnot_si256(m, a); }

  DAT2CSV_AVX2_LEVEL vf as_floats(vi a) { return _mm256_castsi256_ps(a); }
  DAT2CSV_AVX2_LEVEL vf div(vf a, vf b) { return _mm256_div_ps(a, b); }
  DAT2CSV_AVX2_LEVEL vd low_doubles(vf a) { return _mm256_cvtps_pd(_mm256_castps256_ps128(a)); }
  DAT2CSV_AVX2_LEVEL vd high_doubles(vf a) { return _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)); }
  DAT2CSV_AVX2_LEVEL vd mul(vd a, vd b) { return _mm256_mul_pd(a, b); }
  DAT2CSV_AVX2_LEVEL vd add(vd a, vd b) { return _mm256_add_pd(a, b); }
  // Rounds by the current mode, to nearest even by default, so 2.5 becomes 2. low must come from
  // lanes 0 to 3 to restore field order.
  DAT2CSV_AVX2_LEVEL vi to_ints(vd low, vd high) {
    return _mm256_set_m128i(_mm256_cvtpd_epi32(high), _mm256_cvtpd_epi32(low));
  }

  // Per 128-bit half, a holds fields 0 1 | 4 5 and b fields 2 3 | 6 7: in order, they are the
  // low halves of both, then the high halves.
  template <int lane>
  DAT2CSV_AVX2_LEVEL void put_digits(vi a, vi b, row_digits_t* rows) {
    row_digits_t& row = rows[lane / 8];
    const vi front = _mm256_permute2x128_si256(a, b, 0x20);
    const vi back = _mm256_permute2x128_si256(a, b, 0x31);
    const vi zeros = _mm256_setzero_si256();
    // The zeros are found while bytes are still 0 to 9, before '0' is added. The unsigned cast
    // matters: a zero in digit 7 of field 3 sets bit 31, which would otherwise sign-extend over
    // the bits of fields 4 to 7.
    const auto zf =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(front, zeros)));
    const auto zb =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(back, zeros)));
    row.zeros = zf | (std::uint64_t{zb} << 32);
    const vi ascii = _mm256_set1_epi8('0');
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.bytes), _mm256_add_epi8(front, ascii));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.bytes + 32), _mm256_add_epi8(back, ascii));
  }
  // The text pass's 16 bytes: a table or a pair of fields' digits (16-byte aligned), a byte
  // shuffle (an index with its high bit set gives a zero byte), the punctuation OR-ed in.
  using bytes_t = __m128i;
  // An address that is not 16-byte aligned faults here.
  DAT2CSV_AVX2_LEVEL bytes_t load16(const char* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  }
  DAT2CSV_AVX2_LEVEL bytes_t shuffle16(bytes_t a, bytes_t index) {
    return _mm_shuffle_epi8(a, index);
  }
  DAT2CSV_AVX2_LEVEL bytes_t or16(bytes_t a, bytes_t b) { return _mm_or_si128(a, b); }
  // Always writes 16 bytes, however few are wanted, so out needs that much room; it needs no
  // alignment.
  DAT2CSV_AVX2_LEVEL void store16(char* out, bytes_t a) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
  }
};

#undef DAT2CSV_AVX2_LEVEL

}  // namespace csv::DAT2CSV_LEVEL
