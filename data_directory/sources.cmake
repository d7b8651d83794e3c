set(data_directory_sources
  ${CMAKE_CURRENT_LIST_DIR}/cp866.cc ${CMAKE_CURRENT_LIST_DIR}/data_file_name.cc
  ${CMAKE_CURRENT_LIST_DIR}/layout.cc ${CMAKE_CURRENT_LIST_DIR}/mbf.cc
  ${CMAKE_CURRENT_LIST_DIR}/resolve_name.cc)
