#pragma once

#include <cstddef>
#include <cstdint>

namespace data_directory {

// What a function of a field's 4 bytes gives, remembered for the bits last seen at each of
// 2^place_bits places (a multiplicative hash of the bits): a file's dates and times recur, so
// most fields are found here rather than decoded again. Zeroed memory is an empty memo, so one
// may be allocated and cleared with memset, or value-initialised.
template <typename T, unsigned place_bits>
struct field_memo_t {
  struct slot_t {
    std::uint32_t bits;
    bool known;
    T value;
  };
  slot_t slots[std::size_t{1} << place_bits];

  // The value for bits: compute() the first time, and whenever other bits took its place.
  template <typename F>
  const T& of(std::uint32_t bits, F compute) {
    slot_t& s = slots[(bits * 0x9e3779b1u) >> (32 - place_bits)];
    if (!s.known || s.bits != bits) {
      s.bits = bits;
      s.known = true;
      s.value = compute();
    }
    return s.value;
  }
};

}  // namespace data_directory
