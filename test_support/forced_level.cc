// Linked into the test programs that run the converter end to end: when DAT2CSV_KERNEL forces
// a row-kernel level on the converter (CTest runs those tables once a level), the tests run
// only where this processor has that level, and say so where it does not, rather than pass on
// the level below it that the converter would fall back to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "csv/row_kernel.h"

namespace {

class forced_level_t : public testing::Environment {
 public:
  void SetUp() override {
    const char* asked = std::getenv("DAT2CSV_KERNEL");
    if (!asked) return;
    for (int level = 0; level < csv::kernel_levels; ++level) {
      const auto l = static_cast<csv::kernel_level_t>(level);
      if (std::strcmp(asked, csv::kernel_level_name(l)) != 0) continue;
      if (l != csv::kernel_level_t::scalar && !csv::level_kernel(l))
        GTEST_SKIP() << "row-kernel level " << asked << " is not on this processor";
      return;
    }
    FAIL() << "DAT2CSV_KERNEL names no level: " << asked;
  }
};

[[maybe_unused]] testing::Environment* const forced_level =
    testing::AddGlobalTestEnvironment(new forced_level_t);

}  // namespace
