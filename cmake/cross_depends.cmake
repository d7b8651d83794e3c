# At packaging time (CPack's project config file) of a cross build: the Depends of the program's
# and of the library's packages, by dpkg-shlibdeps over the cross sysroot's libraries. Their
# shlibs and symbols files name the cross packages (libc6:arm64, libgcc-s1-arm64-cross), which
# on the machine the package is for are libc6 and libgcc-s1.
function(cross_depends binary out)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/cross-depends)
  file(MAKE_DIRECTORY ${work}/debian)
  file(WRITE ${work}/debian/control
       "Source: dat2csv\n\nPackage: dat2csv\nArchitecture: ${DAT2CSV_DEBIAN_ARCHITECTURE}\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${DAT2CSV_DEBIAN_ARCHITECTURE}
            dpkg-shlibdeps -O -l${DAT2CSV_CROSS_LIBRARIES} -e ${binary}
    WORKING_DIRECTORY ${work} OUTPUT_VARIABLE found ERROR_VARIABLE warnings
    RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=(.+)$")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of ${binary}: ${warnings}")
  endif()
  set(depends "${CMAKE_MATCH_1}")
  string(REPLACE ":${DAT2CSV_DEBIAN_ARCHITECTURE}" "" depends "${depends}")
  string(REPLACE "-${DAT2CSV_DEBIAN_ARCHITECTURE}-cross" "" depends "${depends}")
  set(${out} "${depends}" PARENT_SCOPE)
endfunction()

cross_depends(${DAT2CSV_PROGRAM_FILE} CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS)
cross_depends(${DAT2CSV_LIBRARY_FILE} CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS)
