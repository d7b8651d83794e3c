#pragma once

// The vector widths the row kernels are instantiated for: a small set of operations on lanes of
// 32-bit numbers, singles and doubles, the same names at every width, so that the vector pass
// (row_kernel_pass.h) is written once. A kernel works on the 16 fields of two rows at a time:
// in four vectors of SSE2, two of AVX2, one of AVX-512. Each level's functions carry their own
// target, so that only the kernel of that level runs them. Only the kernels include this.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace csv::vector_width {

// What a vector pass leaves for one row: the ASCII digits of its 8 fields, 8 a field in order,
// and a bit for each digit that is a zero (bit 8f + k: digit k of field f).
struct row_digits_t {
  alignas(16) std::uint8_t bytes[64];
  std::uint64_t zeros;
};

// The fields of a row the layout reads (end of them, 5 to 8) as they lie at a record; the
// record may end after them, so no byte past them is loaded.
inline int load32(const std::uint8_t* p) {
  int v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

#define DAT2CSV_SSE2_LEVEL __attribute__((always_inline)) static inline

// SSE2, the baseline of x86-64: 4 lanes, vector masks.
struct sse2_t {
  using vi = __m128i;
  using vf = __m128;
  using vd = __m128d;
  using mask = __m128i;
  static constexpr int width = 4;
  static constexpr bool shuffles = false;  // no pshufb below SSSE3: text by shifts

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

#define DAT2CSV_AVX2_LEVEL __attribute__((always_inline, target("avx2"))) static inline

// AVX2: 8 lanes, one row a vector, vector masks.
struct avx2_t {
  using vi = __m256i;
  using vf = __m256;
  using vd = __m256d;
  using mask = __m256i;
  static constexpr int width = 8;
  static constexpr bool shuffles = true;

  template <int end, int lane>
  DAT2CSV_AVX2_LEVEL vi load(const std::uint8_t* r0, const std::uint8_t* r1) {
    const std::uint8_t* r = lane < 8 ? r0 : r1;
    // The masked lanes are not loaded.
    const __m256i which =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(end), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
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
  DAT2CSV_AVX2_LEVEL vi mul_even_u32(vi a, vi b) { return _mm256_mul_epu32(a, b); }
  DAT2CSV_AVX2_LEVEL vi madd16(vi a, vi b) { return _mm256_madd_epi16(a, b); }
  DAT2CSV_AVX2_LEVEL vi mulhi_u16(vi a, vi b) { return _mm256_mulhi_epu16(a, b); }
  DAT2CSV_AVX2_LEVEL vi mullo16(vi a, vi b) { return _mm256_mullo_epi16(a, b); }
  DAT2CSV_AVX2_LEVEL vi sub16(vi a, vi b) { return _mm256_sub_epi16(a, b); }
  DAT2CSV_AVX2_LEVEL vi unpacklo16(vi a, vi b) { return _mm256_unpacklo_epi16(a, b); }
  DAT2CSV_AVX2_LEVEL vi unpackhi16(vi a, vi b) { return _mm256_unpackhi_epi16(a, b); }

  DAT2CSV_AVX2_LEVEL mask eq32(vi a, vi b) { return _mm256_cmpeq_epi32(a, b); }
  DAT2CSV_AVX2_LEVEL mask lt32(vi a, vi b) { return _mm256_cmpgt_epi32(b, a); }
  DAT2CSV_AVX2_LEVEL mask mask_or(mask a, mask b) { return _mm256_or_si256(a, b); }
  DAT2CSV_AVX2_LEVEL mask mask_andnot(mask a, mask b) { return _mm256_andnot_si256(a, b); }
  DAT2CSV_AVX2_LEVEL mask mask_not(mask a) { return _mm256_cmpeq_epi32(a, _mm256_setzero_si256()); }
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
    const auto zf =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(front, zeros)));
    const auto zb =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(back, zeros)));
    row.zeros = zf | (std::uint64_t{zb} << 32);
    const vi ascii = _mm256_set1_epi8('0');
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.bytes), _mm256_add_epi8(front, ascii));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.bytes + 32), _mm256_add_epi8(back, ascii));
  }
};

#define DAT2CSV_AVX512_LEVEL \
  __attribute__((always_inline, target("avx2,avx512f,avx512bw"))) static inline

// AVX-512 (F and BW): 16 lanes, both rows in one vector, mask registers.
struct avx512_t {
  using vi = __m512i;
  using vf = __m512;
  using vd = __m512d;
  using mask = __mmask16;
  static constexpr int width = 16;
  static constexpr bool shuffles = true;

  template <int end, int lane>
  DAT2CSV_AVX512_LEVEL vi load(const std::uint8_t* r0, const std::uint8_t* r1) {
    static_assert(lane == 0);
    const __m256i which =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(end), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i first = _mm256_maskload_epi32(reinterpret_cast<const int*>(r0), which);
    const __m256i second = _mm256_maskload_epi32(reinterpret_cast<const int*>(r1), which);
    return _mm512_inserti64x4(_mm512_castsi256_si512(first), second, 1);
  }
  // The 8 constants of a row, for each of the two rows.
  DAT2CSV_AVX512_LEVEL vi ints(const std::int32_t* p) {
    return _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  DAT2CSV_AVX512_LEVEL vf floats(const float* p) {
    return _mm512_castpd_ps(_mm512_broadcast_f64x4(_mm256_castps_pd(_mm256_loadu_ps(p))));
  }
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
  DAT2CSV_AVX512_LEVEL vi mul_even_u32(vi a, vi b) { return _mm512_mul_epu32(a, b); }
  DAT2CSV_AVX512_LEVEL vi madd16(vi a, vi b) { return _mm512_madd_epi16(a, b); }
  DAT2CSV_AVX512_LEVEL vi mulhi_u16(vi a, vi b) { return _mm512_mulhi_epu16(a, b); }
  DAT2CSV_AVX512_LEVEL vi mullo16(vi a, vi b) { return _mm512_mullo_epi16(a, b); }
  DAT2CSV_AVX512_LEVEL vi sub16(vi a, vi b) { return _mm512_sub_epi16(a, b); }
  DAT2CSV_AVX512_LEVEL vi unpacklo16(vi a, vi b) { return _mm512_unpacklo_epi16(a, b); }
  DAT2CSV_AVX512_LEVEL vi unpackhi16(vi a, vi b) { return _mm512_unpackhi_epi16(a, b); }

  DAT2CSV_AVX512_LEVEL mask eq32(vi a, vi b) { return _mm512_cmpeq_epi32_mask(a, b); }
  DAT2CSV_AVX512_LEVEL mask lt32(vi a, vi b) { return _mm512_cmplt_epi32_mask(a, b); }
  DAT2CSV_AVX512_LEVEL mask mask_or(mask a, mask b) { return static_cast<mask>(a | b); }
  DAT2CSV_AVX512_LEVEL mask mask_andnot(mask a, mask b) { return static_cast<mask>(~a & b); }
  DAT2CSV_AVX512_LEVEL mask mask_not(mask a) { return static_cast<mask>(~a); }
  DAT2CSV_AVX512_LEVEL unsigned bits(mask m) { return m; }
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
  DAT2CSV_AVX512_LEVEL vi to_ints(vd low, vd high) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtpd_epi32(low)),
                              _mm512_cvtpd_epi32(high), 1);
  }

  // Per 128-bit quarter, a holds fields 0 1 | 4 5 of the first row, then of the second, and b
  // fields 2 3 | 6 7: each row in order is its quarters of a and b in turn.
  template <int lane>
  DAT2CSV_AVX512_LEVEL void put_digits(vi a, vi b, row_digits_t* rows) {
    const vi first = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), b);
    const vi second =
        _mm512_permutex2var_epi64(a, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), b);
    const vi zeros = _mm512_setzero_si512();
    rows[0].zeros = _mm512_cmpeq_epi8_mask(first, zeros);
    rows[1].zeros = _mm512_cmpeq_epi8_mask(second, zeros);
    const vi ascii = _mm512_set1_epi8('0');
    _mm512_storeu_si512(rows[0].bytes, _mm512_add_epi8(first, ascii));
    _mm512_storeu_si512(rows[1].bytes, _mm512_add_epi8(second, ascii));
  }
};

#undef DAT2CSV_SSE2_LEVEL
#undef DAT2CSV_AVX2_LEVEL
#undef DAT2CSV_AVX512_LEVEL

}  // namespace csv::vector_width

#endif
