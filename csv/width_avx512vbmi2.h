#pragma once

// The AVX-512 width with VBMI and VBMI2: the AVX-512 width (width_avx512.h), and the text of
// the columns of a row that fit in 64 bytes by one byte permute and one byte compress.
// Included by row_kernel_avx512vbmi2.cc alone, in its level's namespace.

#include <bit>

#include "csv/width_avx512.h"

namespace csv::DAT2CSV_LEVEL {

struct width_vbmi2_t : width_t {
  static constexpr bool compresses = true;
  // Each step of the pass over a whole batch before the next, and the rows through a window
  // of the stream's block (row_kernel_pass.h): about a quarter faster at this level.
  static constexpr bool staged = true;

  // The 16-bit products by one multiply: the compiler makes shifts and adds of a product by a
  // constant, more instructions than the multiply they replace.
  __attribute__((always_inline, target("avx2,avx512f,avx512bw"))) static inline vi mullo16(vi a,
                                                                                           vi b) {
    asm("" : "+v"(b));
    return _mm512_mullo_epi16(a, b);
  }

  // The columns of a row's template (row_kernel_pass.h) from its digits: the template's bytes
  // from the digits and its punctuation, the skipped zeros compressed out; one 64-byte store.
  template <class T>
  __attribute__((always_inline,
                 target("avx2,avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt"))) static inline char*
  compressed(char* out, const row_digits_t& d, const T& t) {
    const std::uint64_t m = d.zeros & t.skippable;
    // The trailing ones of each field's bits (no carry leaves a byte: m < 0x80 in each).
    const std::uint64_t skipped = m & ~(m + 0x0101010101010101u);
    const vi index = _mm512_load_si512(t.index);
    const vi text = _mm512_mask_permutexvar_epi8(_mm512_load_si512(t.punct), t.digits, index,
                                                 _mm512_loadu_si512(d.bytes));
    const vi dropped = _mm512_permutexvar_epi8(index, _mm512_movm_epi8(skipped));
    const __mmask64 keep = t.length & ~_mm512_mask_test_epi8_mask(t.digits, dropped, dropped);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, text));
    return out + std::popcount(keep);
  }
};

}  // namespace csv::DAT2CSV_LEVEL
