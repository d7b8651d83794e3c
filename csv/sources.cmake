# The CSV text engine: the writer, the exact fixed-point formatter, the vector row kernels and
# their dispatch. Portable; a kernel compiles to nothing off its processor.
#
# The row-kernel levels come from their one table, kernel_levels.def: their names, lowest first
# (dat2csv_kernel_levels), the processor each is for (dat2csv_kernel_level_processors, "any" or
# as uname -m says it), their /proc/cpuinfo flags (dat2csv_kernel_level_flags, "-" for none),
# and each level's file row_kernel_NAME.cc (scalar has none).
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/kernel_levels.def dat2csv_kernel_level_lines
     REGEX "^DAT2CSV_KERNEL_LEVEL\\(")
set(dat2csv_kernel_levels "")
set(dat2csv_kernel_level_processors "")
set(dat2csv_kernel_level_flags "")
set(csv_kernel_sources "")
foreach(line IN LISTS dat2csv_kernel_level_lines)
  if(NOT line MATCHES "^DAT2CSV_KERNEL_LEVEL\\(([a-z0-9_]+), *([a-z0-9_]+), *\"([a-z0-9_ ]*)\"\\)$")
    message(FATAL_ERROR "kernel_levels.def: a line not of the table's form: ${line}")
  endif()
  list(APPEND dat2csv_kernel_levels ${CMAKE_MATCH_1})
  list(APPEND dat2csv_kernel_level_processors ${CMAKE_MATCH_2})
  if("${CMAKE_MATCH_3}" STREQUAL "")
    list(APPEND dat2csv_kernel_level_flags "-")
  else()
    list(APPEND dat2csv_kernel_level_flags "${CMAKE_MATCH_3}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL "scalar")
    list(APPEND csv_kernel_sources ${CMAKE_CURRENT_LIST_DIR}/row_kernel_${CMAKE_MATCH_1}.cc)
  endif()
endforeach()

set(csv_sources
  ${CMAKE_CURRENT_LIST_DIR}/csv_writer.cc ${CMAKE_CURRENT_LIST_DIR}/fixed_format.cc
  ${CMAKE_CURRENT_LIST_DIR}/row_kernel.cc ${csv_kernel_sources})
