# The walk with the old program's console messages: the core every program has, DOS too.
set(csv_export_core_sources
  ${CMAKE_CURRENT_LIST_DIR}/console_reporter.cc ${CMAKE_CURRENT_LIST_DIR}/export_driver.cc)
