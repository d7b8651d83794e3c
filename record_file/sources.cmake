set(record_file_sources ${CMAKE_CURRENT_LIST_DIR}/filen.cc ${CMAKE_CURRENT_LIST_DIR}/read_ahead.cc)
