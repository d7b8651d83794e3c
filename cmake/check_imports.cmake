cmake_minimum_required(VERSION 3.25)
# Fails when a shared library calls any of the given functions of the system: the reading
# library writes nothing, handles no signal and ends no process.
#   cmake -DNM=nm -DLIBRARY=lib.so -DFORBIDDEN="a;b;c" -P check_imports.cmake
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE table
                COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${table}")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^ *[Uw] ([^@]+)")
    if(CMAKE_MATCH_1 IN_LIST FORBIDDEN)
      list(APPEND found ${CMAKE_MATCH_1})
    endif()
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "${LIBRARY} calls ${found}")
endif()
