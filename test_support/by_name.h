#pragma once

#include <string>

namespace test_support {

// Names the instances of a parameterised test after their case's name field.
struct by_name_t {
  template <typename info_t>
  std::string operator()(const info_t& info) const {
    return info.param.name;
  }
};
inline constexpr by_name_t by_name{};

}  // namespace test_support
