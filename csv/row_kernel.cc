#include "csv/row_kernel.h"

#include <cstdlib>
#include <cstring>

namespace csv {

// Each level's file gives its kernel, or nullptr where this build or processor lacks it.
#define DAT2CSV_KERNEL_LEVEL(name, processor, flags) rows_kernel_t name##_rows_kernel();
#include "csv/kernel_levels.def"
#undef DAT2CSV_KERNEL_LEVEL

// Scalar is the writer's own row by row code: no kernel.
rows_kernel_t scalar_rows_kernel() { return nullptr; }

namespace {

constexpr const char* level_names[kernel_levels] = {
#define DAT2CSV_KERNEL_LEVEL(name, processor, flags) #name,
#include "csv/kernel_levels.def"
#undef DAT2CSV_KERNEL_LEVEL
};

constexpr rows_kernel_t (*level_kernels[kernel_levels])() = {
#define DAT2CSV_KERNEL_LEVEL(name, processor, flags) name##_rows_kernel,
#include "csv/kernel_levels.def"
#undef DAT2CSV_KERNEL_LEVEL
};

kernel_level_t choose() {
  int most = kernel_levels - 1;
#ifndef DAT2CSV_DOS  // DOS has no kernel, nor an environment to ask
  kernel_level_t asked{};
  if (const char* name = std::getenv("DAT2CSV_KERNEL"); name && kernel_level_named(name, asked))
    most = static_cast<int>(asked);
#endif
  for (int level = most; level > 0; --level)
    if (level_kernel(static_cast<kernel_level_t>(level))) return static_cast<kernel_level_t>(level);
  return kernel_level_t::scalar;
}

}  // namespace

const char* kernel_level_name(kernel_level_t level) { return level_names[static_cast<int>(level)]; }

bool kernel_level_named(const char* name, kernel_level_t& level) {
  for (int l = 0; l < kernel_levels; ++l) {
    if (std::strcmp(name, level_names[l]) != 0) continue;
    level = static_cast<kernel_level_t>(l);
    return true;
  }
  return false;
}

rows_kernel_t level_kernel(kernel_level_t level) {
  return level_kernels[static_cast<int>(level)]();
}

kernel_level_t chosen_kernel_level() {
  static const kernel_level_t chosen = choose();
  return chosen;
}

rows_kernel_t rows_kernel() {
  static const rows_kernel_t chosen = level_kernel(chosen_kernel_level());
  return chosen;
}

}  // namespace csv
