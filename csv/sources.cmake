# The CSV text engine: the writer, the exact fixed-point formatter, the vector row kernels and
# their dispatch. Portable; the kernels compile to nothing off x86-64.
set(csv_sources
  ${CMAKE_CURRENT_LIST_DIR}/csv_writer.cc ${CMAKE_CURRENT_LIST_DIR}/fixed_format.cc
  ${CMAKE_CURRENT_LIST_DIR}/row_kernel.cc ${CMAKE_CURRENT_LIST_DIR}/row_kernel_avx2.cc
  ${CMAKE_CURRENT_LIST_DIR}/row_kernel_sse2.cc ${CMAKE_CURRENT_LIST_DIR}/row_kernel_avx512.cc)
