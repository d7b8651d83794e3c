#pragma once

// The NEON width of the row kernel (see vector_width.h): aarch64's Advanced SIMD, which every
// such processor has. 4 lanes, vector masks, a byte shuffle (tbl). Each operation does what
// the SSE2 one of its name does, lane for lane, so that the pass computes the same numbers;
// where SSE2 has no instruction of its own for it, the comment says how it is made.
// Included by row_kernel_neon.cc alone, in its level's namespace.

#include <arm_neon.h>

#include "csv/vector_width.h"

namespace csv::DAT2CSV_LEVEL {

#define DAT2CSV_NEON_LEVEL __attribute__((always_inline)) static inline

struct width_t {
  using vi = uint32x4_t;
  using vf = float32x4_t;
  using vd = float64x2_t;
  using mask = uint32x4_t;
  static constexpr int width = 4;
  static constexpr bool shuffles = true;
  static constexpr bool compresses = false;

  // Lanes lane to lane + 3 of the two rows' 16: fields lane % 8 to + 3 of one row; no byte
  // past the layout's end fields.
  template <int end, int lane>
  DAT2CSV_NEON_LEVEL vi load(const std::uint8_t* r0, const std::uint8_t* r1) {
    const std::uint8_t* r = lane < 8 ? r0 : r1;
    if constexpr (lane % 8 == 0) {
      return vreinterpretq_u32_u8(vld1q_u8(r));
    } else if constexpr (end == 8) {
      return vreinterpretq_u32_u8(vld1q_u8(r + 16));
    } else if constexpr (end == 7) {
      const uint32x2_t last = vcreate_u32(static_cast<std::uint32_t>(load32(r + 24)));
      return vcombine_u32(vreinterpret_u32_u8(vld1_u8(r + 16)), last);
    } else if constexpr (end == 6) {
      return vcombine_u32(vreinterpret_u32_u8(vld1_u8(r + 16)), vdup_n_u32(0));
    } else {
      return vsetq_lane_u32(static_cast<std::uint32_t>(load32(r + 16)), vdupq_n_u32(0), 0);
    }
  }
  DAT2CSV_NEON_LEVEL vi ints(const std::int32_t* p) { return vreinterpretq_u32_s32(vld1q_s32(p)); }
  DAT2CSV_NEON_LEVEL vf floats(const float* p) { return vld1q_f32(p); }
  DAT2CSV_NEON_LEVEL vd doubles(const double* p) { return vld1q_f64(p); }

  DAT2CSV_NEON_LEVEL vi set32(int v) { return vreinterpretq_u32_s32(vdupq_n_s32(v)); }
  DAT2CSV_NEON_LEVEL vi set16(short v) { return vreinterpretq_u32_s16(vdupq_n_s16(v)); }
  DAT2CSV_NEON_LEVEL vi zero() { return vdupq_n_u32(0); }
  DAT2CSV_NEON_LEVEL vi bit_and(vi a, vi b) { return vandq_u32(a, b); }
  DAT2CSV_NEON_LEVEL vi bit_or(vi a, vi b) { return vorrq_u32(a, b); }
  DAT2CSV_NEON_LEVEL vi add32(vi a, vi b) { return vaddq_u32(a, b); }
  DAT2CSV_NEON_LEVEL vi sub32(vi a, vi b) { return vsubq_u32(a, b); }
  template <int n>
  DAT2CSV_NEON_LEVEL vi srl32(vi a) {
    return vshrq_n_u32(a, n);
  }
  template <int n>
  DAT2CSV_NEON_LEVEL vi sll32(vi a) {
    return vshlq_n_u32(a, n);
  }
  template <int n>
  DAT2CSV_NEON_LEVEL vi srl64(vi a) {
    return vreinterpretq_u32_u64(vshrq_n_u64(vreinterpretq_u64_u32(a), n));
  }
  template <int n>
  DAT2CSV_NEON_LEVEL vi sll64(vi a) {
    return vreinterpretq_u32_u64(vshlq_n_u64(vreinterpretq_u64_u32(a), n));
  }
  template <int n>
  DAT2CSV_NEON_LEVEL vi srl16(vi a) {
    return vreinterpretq_u32_u16(vshrq_n_u16(vreinterpretq_u16_u32(a), n));
  }
  template <int n>
  DAT2CSV_NEON_LEVEL vi sll16(vi a) {
    return vreinterpretq_u32_u16(vshlq_n_u16(vreinterpretq_u16_u32(a), n));
  }
  // pmuludq: lanes 0 and 2 multiplied into two 64-bit products (the even lanes narrowed out of
  // their 64-bit halves, then one widening multiply).
  DAT2CSV_NEON_LEVEL vi mul_even_u32(vi a, vi b) {
    return vreinterpretq_u32_u64(
        vmull_u32(vmovn_u64(vreinterpretq_u64_u32(a)), vmovn_u64(vreinterpretq_u64_u32(b))));
  }
  // pmaddwd: signed 16-bit products, each adjacent pair summed into 32 bits.
  DAT2CSV_NEON_LEVEL vi madd16(vi a, vi b) {
    const int16x8_t x = vreinterpretq_s16_u32(a);
    const int16x8_t y = vreinterpretq_s16_u32(b);
    const int32x4_t low = vmull_s16(vget_low_s16(x), vget_low_s16(y));
    const int32x4_t high = vmull_high_s16(x, y);
    return vreinterpretq_u32_s32(vpaddq_s32(low, high));
  }
  // pmulhuw: the high 16 bits of each unsigned 16 x 16 product.
  DAT2CSV_NEON_LEVEL vi mulhi_u16(vi a, vi b) {
    const uint16x8_t x = vreinterpretq_u16_u32(a);
    const uint16x8_t y = vreinterpretq_u16_u32(b);
    const uint32x4_t low = vmull_u16(vget_low_u16(x), vget_low_u16(y));
    const uint32x4_t high = vmull_high_u16(x, y);
    return vreinterpretq_u32_u16(vshrn_high_n_u32(vshrn_n_u32(low, 16), high, 16));
  }
  DAT2CSV_NEON_LEVEL vi mullo16(vi a, vi b) {
    return vreinterpretq_u32_u16(vmulq_u16(vreinterpretq_u16_u32(a), vreinterpretq_u16_u32(b)));
  }
  DAT2CSV_NEON_LEVEL vi sub16(vi a, vi b) {
    return vreinterpretq_u32_u16(vsubq_u16(vreinterpretq_u16_u32(a), vreinterpretq_u16_u32(b)));
  }
  DAT2CSV_NEON_LEVEL vi unpacklo16(vi a, vi b) {
    return vreinterpretq_u32_u16(vzip1q_u16(vreinterpretq_u16_u32(a), vreinterpretq_u16_u32(b)));
  }
  DAT2CSV_NEON_LEVEL vi unpackhi16(vi a, vi b) {
    return vreinterpretq_u32_u16(vzip2q_u16(vreinterpretq_u16_u32(a), vreinterpretq_u16_u32(b)));
  }

  DAT2CSV_NEON_LEVEL mask eq32(vi a, vi b) { return vceqq_u32(a, b); }
  DAT2CSV_NEON_LEVEL mask lt32(vi a, vi b) {
    return vcltq_s32(vreinterpretq_s32_u32(a), vreinterpretq_s32_u32(b));
  }
  DAT2CSV_NEON_LEVEL mask mask_or(mask a, mask b) { return vorrq_u32(a, b); }
  DAT2CSV_NEON_LEVEL mask mask_andnot(mask a, mask b) { return vbicq_u32(b, a); }
  DAT2CSV_NEON_LEVEL mask mask_not(mask a) { return vmvnq_u32(a); }
  // movmskps: the lanes' top bits, lane k at bit k.
  DAT2CSV_NEON_LEVEL unsigned bits(mask m) {
    const uint32x4_t place = {1, 2, 4, 8};
    return vaddvq_u32(vandq_u32(m, place));
  }
  DAT2CSV_NEON_LEVEL vi zero_where(mask m, vi a) { return vbicq_u32(a, m); }

  DAT2CSV_NEON_LEVEL vf as_floats(vi a) { return vreinterpretq_f32_u32(a); }
  DAT2CSV_NEON_LEVEL vf div(vf a, vf b) { return vdivq_f32(a, b); }
  DAT2CSV_NEON_LEVEL vd low_doubles(vf a) { return vcvt_f64_f32(vget_low_f32(a)); }
  DAT2CSV_NEON_LEVEL vd high_doubles(vf a) { return vcvt_high_f64_f32(a); }
  DAT2CSV_NEON_LEVEL vd mul(vd a, vd b) { return vmulq_f64(a, b); }
  DAT2CSV_NEON_LEVEL vd add(vd a, vd b) { return vaddq_f64(a, b); }
  // cvtpd2dq: rounded half to even; a number outside 32 bits saturates (SSE2 gives the
  // smallest int there), which the range check rejects alike, the lanes' bounds being inside.
  DAT2CSV_NEON_LEVEL vi to_ints(vd low, vd high) {
    return vreinterpretq_u32_s32(
        vcombine_s32(vqmovn_s64(vcvtnq_s64_f64(low)), vqmovn_s64(vcvtnq_s64_f64(high))));
  }

  // The digit bytes of the lanes from lane on, as the digit split leaves them: a holds fields
  // 0 and 1 of the four, b fields 2 and 3; stored as ASCII, with their zero bits.
  template <int lane>
  DAT2CSV_NEON_LEVEL void put_digits(vi a, vi b, row_digits_t* rows) {
    row_digits_t& row = rows[lane / 8];
    const uint8x16_t da = vreinterpretq_u8_u32(a);
    const uint8x16_t db = vreinterpretq_u8_u32(b);
    const std::uint64_t z = zero_bits(da) | (zero_bits(db) << 16);
    if constexpr (lane % 8 == 0) {
      row.zeros = z;
    } else {
      row.zeros |= z << 32;
    }
    const uint8x16_t ascii = vdupq_n_u8('0');
    std::uint8_t* at = row.bytes + std::size_t{8} * (lane % 8);
    vst1q_u8(at, vaddq_u8(da, ascii));
    vst1q_u8(at + 16, vaddq_u8(db, ascii));
  }
  // pmovmskb of a byte compare with zero: bit k for each zero byte k of the 16.
  DAT2CSV_NEON_LEVEL std::uint64_t zero_bits(uint8x16_t v) {
    const uint8x16_t place = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t bits = vandq_u8(vceqzq_u8(v), place);
    return vaddv_u8(vget_low_u8(bits)) | (std::uint64_t{vaddv_u8(vget_high_u8(bits))} << 8);
  }

  // The text pass's 16 bytes: a table or a pair of fields' digits, a byte shuffle (tbl gives
  // a zero byte for an index past 15, as pshufb does for one with its high bit set), the
  // punctuation OR-ed in.
  using bytes_t = uint8x16_t;
  DAT2CSV_NEON_LEVEL bytes_t load16(const char* p) {
    return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
  }
  DAT2CSV_NEON_LEVEL bytes_t shuffle16(bytes_t a, bytes_t index) { return vqtbl1q_u8(a, index); }
  DAT2CSV_NEON_LEVEL bytes_t or16(bytes_t a, bytes_t b) { return vorrq_u8(a, b); }
  DAT2CSV_NEON_LEVEL void store16(char* out, bytes_t a) {
    vst1q_u8(reinterpret_cast<std::uint8_t*>(out), a);
  }
};

#undef DAT2CSV_NEON_LEVEL

}  // namespace csv::DAT2CSV_LEVEL
