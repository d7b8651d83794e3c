# Writes the symbols file of a shared library, as dpkg-gensymbols would: every symbol it
# defines in its dynamic table, each first in VERSION.
#   cmake -DNM=nm -DLIBRARY=lib.so -DSONAME=lib.so.N -DPACKAGE=pkg -DVERSION=v -DOUT=file -P symbols.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE table
                COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${table}")
set(symbols "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] (.+)$")
    list(APPEND symbols " ${CMAKE_MATCH_1}@Base ${VERSION}")
  endif()
endforeach()
list(SORT symbols)
list(JOIN symbols "\n" body)
file(WRITE ${OUT} "${SONAME} ${PACKAGE} #MINVER#\n* Build-Depends-Package: libdat2csv-dev\n${body}\n")
