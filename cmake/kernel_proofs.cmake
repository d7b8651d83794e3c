# The hashes of the sources the exhaustive proofs prove, and the check that the last full
# proofs (csv/kernel_proofs.txt) were made of the sources as they are:
#   cmake -DSOURCE_DIR=DIR -DPART=rows|format -P kernel_proofs.cmake   prints that part's hash
#   cmake -DSOURCE_DIR=DIR -P kernel_proofs.cmake                     checks the record
# rows: the row kernels, their widths, their table and the digits they share with the writer
# (the proof of each level, tools/check_rows); format: the number formatter (tools/check_format).
cmake_minimum_required(VERSION 3.25)
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

function(part_hash part out)
  if(part STREQUAL "rows")
    file(GLOB files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/csv/row_kernel*.h
         ${SOURCE_DIR}/csv/row_kernel*.cc ${SOURCE_DIR}/csv/width_*.h
         ${SOURCE_DIR}/csv/vector_width.h ${SOURCE_DIR}/csv/kernel_levels.def
         ${SOURCE_DIR}/csv/fixed_digits.h)
    list(FILTER files EXCLUDE REGEX "_test\\.cc$")
  elseif(part STREQUAL "format")
    file(GLOB files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/csv/fixed_*.h ${SOURCE_DIR}/csv/fixed_*.cc)
    list(FILTER files EXCLUDE REGEX "_test\\.cc$")
  else()
    message(FATAL_ERROR "kernel_proofs: no part '${part}' (rows, format)")
  endif()
  list(SORT files)
  set(listing "")
  foreach(f IN LISTS files)
    file(SHA256 ${SOURCE_DIR}/${f} h)
    string(APPEND listing "${h}  ${f}\n")
  endforeach()
  string(SHA256 all "${listing}")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

if(DEFINED PART)
  part_hash(${PART} hash)
  message("${hash}")
  return()
endif()

# Every level but scalar, and the formatter, must have a line whose hash is its part's now.
include(${SOURCE_DIR}/csv/sources.cmake)
part_hash(rows rows_hash)
part_hash(format format_hash)
file(STRINGS ${SOURCE_DIR}/csv/kernel_proofs.txt record REGEX "^[a-z0-9_]+ ")
set(stale "")
set(parts ${dat2csv_kernel_levels} format)
list(REMOVE_ITEM parts scalar)
foreach(part IN LISTS parts)
  set(expected ${rows_hash})
  if(part STREQUAL "format")
    set(expected ${format_hash})
  endif()
  set(found "")
  foreach(line IN LISTS record)
    if(line MATCHES "^${part} ([0-9a-f]+) ")
      set(found ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(found STREQUAL "")
    list(APPEND stale "${part} (never proven)")
  elseif(NOT found STREQUAL expected)
    list(APPEND stale "${part}")
  endif()
endforeach()
if(stale)
  list(JOIN stale ", " stale)
  message(FATAL_ERROR "The sources changed since the last full proof of: ${stale}. "
          "Run scripts/prove-kernels (and scripts/prove-kernels arm64 for neon), which "
          "records the new proofs in csv/kernel_proofs.txt; scripts/prove-kernels carry "
          "(carry arm64) keeps the proof of a level whose object code did not change.")
endif()
message("every full proof in csv/kernel_proofs.txt is of the sources as they are")
