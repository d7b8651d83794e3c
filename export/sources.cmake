# The plan of each security and the names it gives (shared with the reader), and the walk with
# the old program's console messages: the core every program has, DOS too.
set(security_plan_sources ${CMAKE_CURRENT_LIST_DIR}/csv_name.cc ${CMAKE_CURRENT_LIST_DIR}/plan.cc)
set(csv_export_core_sources
  ${CMAKE_CURRENT_LIST_DIR}/console_reporter.cc ${CMAKE_CURRENT_LIST_DIR}/export_driver.cc)
