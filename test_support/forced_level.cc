// Linked into the test programs that run the converter end to end: when DAT2CSV_KERNEL forces
// a row-kernel level on the converter (CTest runs those tables once a level), the tests run
// only where this processor has that level, and say so where it does not, rather than pass on
// the level below it that the converter would fall back to.
#include <gtest/gtest.h>

#include <cstdlib>

#include "csv/row_kernel.h"

namespace {

class forced_level_t : public testing::Environment {
 public:
  void SetUp() override {
    const char* asked = std::getenv("DAT2CSV_KERNEL");
    if (!asked) return;
    csv::kernel_level_t level{};
    if (!csv::kernel_level_named(asked, level))
      FAIL() << "DAT2CSV_KERNEL names no level: " << asked;
    if (level != csv::kernel_level_t::scalar && !csv::level_kernel(level))
      GTEST_SKIP() << "row-kernel level " << asked << " is not on this processor";
  }
};

[[maybe_unused]] testing::Environment* const forced_level =
    testing::AddGlobalTestEnvironment(new forced_level_t);

}  // namespace
