# What a conversion does with each security, the names it gives and the words of every fact:
# shared by the converter and the reading library, DOS too.
set(plan_sources
  ${CMAKE_CURRENT_LIST_DIR}/csv_name.cc ${CMAKE_CURRENT_LIST_DIR}/date_range.cc
  ${CMAKE_CURRENT_LIST_DIR}/outcomes.cc ${CMAKE_CURRENT_LIST_DIR}/pattern.cc
  ${CMAKE_CURRENT_LIST_DIR}/plan.cc ${CMAKE_CURRENT_LIST_DIR}/rules.cc)
