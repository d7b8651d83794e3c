# Installation and the Debian packages: dat2csv (the program and its manual page), libdat2csvN
# (the reading library, shared) and libdat2csv-dev (its header, the link to it, the static
# library, the CMake package and the pkg-config file).

# The manual pages, with the version of project(), gzipped as Debian ships them; dat2csv(1)
# lists the row-kernel levels from their table, each with the processor it is for.
set(DAT2CSV_KERNEL_LEVELS_MAN "")
foreach(level processor flags IN ZIP_LISTS dat2csv_kernel_levels dat2csv_kernel_level_processors
        dat2csv_kernel_level_flags)
  if(processor STREQUAL "any")
    set(processor "every processor")
  endif()
  if(NOT flags STREQUAL "-")
    set(processor "${processor} with ${flags}")
  endif()
  string(APPEND DAT2CSV_KERNEL_LEVELS_MAN ".TP\n.B ${level}\n${processor}\n")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/docs/dat2csv.1.in ${PROJECT_BINARY_DIR}/docs/dat2csv.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/docs/libdat2csv.3.in ${PROJECT_BINARY_DIR}/docs/libdat2csv.3
               @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
# Debian's own docs: the changelog is stamped from the source, so the package is reproducible.
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/docs/dat2csv.1.gz ${PROJECT_BINARY_DIR}/docs/libdat2csv.3.gz
         ${PROJECT_BINARY_DIR}/docs/changelog.Debian.gz
  COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_BINARY_DIR}/docs/dat2csv.1 > ${PROJECT_BINARY_DIR}/docs/dat2csv.1.gz
  COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_BINARY_DIR}/docs/libdat2csv.3 > ${PROJECT_BINARY_DIR}/docs/libdat2csv.3.gz
  COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_SOURCE_DIR}/debian/changelog > ${PROJECT_BINARY_DIR}/docs/changelog.Debian.gz
  DEPENDS ${PROJECT_BINARY_DIR}/docs/dat2csv.1 ${PROJECT_BINARY_DIR}/docs/libdat2csv.3
          ${PROJECT_SOURCE_DIR}/debian/changelog
  VERBATIM)
add_custom_target(docs ALL DEPENDS ${PROJECT_BINARY_DIR}/docs/dat2csv.1.gz
                                   ${PROJECT_BINARY_DIR}/docs/libdat2csv.3.gz
                                   ${PROJECT_BINARY_DIR}/docs/changelog.Debian.gz)

install(FILES ${PROJECT_BINARY_DIR}/docs/dat2csv.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT runtime)
# The library's manual page, its README and its examples, for the programmer.
install(FILES ${PROJECT_BINARY_DIR}/docs/libdat2csv.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
        COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/docs/library.md DESTINATION
        ${CMAKE_INSTALL_DATAROOTDIR}/doc/libdat2csv-dev RENAME README.md COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
              ${PROJECT_SOURCE_DIR}/examples/list_securities.cc
              ${PROJECT_SOURCE_DIR}/examples/daily_summary.cc
              ${PROJECT_SOURCE_DIR}/examples/recent_closes.cc
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libdat2csv-dev/examples
        COMPONENT development)
# The shared library's ABI number: raised, apart from the version, whenever a change breaks
# programs built against the one before (2.1 changed the layouts of security and record).
set(DAT2CSV_SOVERSION 3)
set(library_package libdat2csv${DAT2CSV_SOVERSION})
foreach(component runtime library development)
  set(package dat2csv)
  if(component STREQUAL "library")
    set(package ${library_package})
  elseif(component STREQUAL "development")
    set(package libdat2csv-dev)
  endif()
  install(FILES debian/copyright ${PROJECT_BINARY_DIR}/docs/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

# The reading library: the objects of reader/ and of what it builds on, as a shared library
# that exports only the interface of <dat2csv/reader.h> (every object is built with hidden
# visibility), and the same as a static library.
# On POSIX only the reading half of the host: nothing that writes, handles a signal or exits.
if(WIN32)
  set(library_host_objects $<TARGET_OBJECTS:platform>)
else()
  set(library_host_objects $<TARGET_OBJECTS:platform_reading>)
endif()
set(library_objects $<TARGET_OBJECTS:reader> $<TARGET_OBJECTS:record_file>
                    $<TARGET_OBJECTS:plan> $<TARGET_OBJECTS:data_directory>
                    ${library_host_objects})
add_library(dat2csv_shared SHARED ${library_objects})
add_library(dat2csv_static STATIC ${library_objects})
set_target_properties(dat2csv_shared PROPERTIES OUTPUT_NAME dat2csv EXPORT_NAME dat2csv
                      VERSION ${PROJECT_VERSION} SOVERSION ${DAT2CSV_SOVERSION})
set_target_properties(dat2csv_static PROPERTIES OUTPUT_NAME dat2csv EXPORT_NAME dat2csv_static)
add_library(dat2csv::dat2csv ALIAS dat2csv_shared)
add_library(dat2csv::dat2csv_static ALIAS dat2csv_static)
foreach(target dat2csv_shared dat2csv_static)
  target_include_directories(${target} INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${target} INTERFACE cxx_std_17)
  if(WIN32)
    target_link_libraries(${target} PRIVATE shell32)
  endif()
endforeach()
# Every symbol resolved at its link; a sanitized build leaves the sanitizer's to the program.
if(NOT WIN32 AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  target_link_options(dat2csv_shared PRIVATE -Wl,--no-undefined)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/dat2csv/reader.h ${PROJECT_SOURCE_DIR}/include/dat2csv/failure.h
              ${PROJECT_SOURCE_DIR}/include/dat2csv/visibility.h
              ${PROJECT_BINARY_DIR}/include/dat2csv/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dat2csv COMPONENT development)
install(TARGETS dat2csv_shared EXPORT dat2csv-targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
        NAMELINK_COMPONENT development)
install(TARGETS dat2csv_static EXPORT dat2csv-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
include(CMakePackageConfigHelpers)
set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/dat2csv)
install(EXPORT dat2csv-targets NAMESPACE dat2csv:: DESTINATION ${config_dir}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/dat2csv-config.cmake.in
                              ${PROJECT_BINARY_DIR}/dat2csv-config.cmake
                              INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/dat2csv-config-version.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/dat2csv-config.cmake
              ${PROJECT_BINARY_DIR}/dat2csv-config-version.cmake
        DESTINATION ${config_dir} COMPONENT development)
# The pkg-config file finds its prefix from where it lies, so it is right wherever the
# package installs it.
file(RELATIVE_PATH pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/dat2csv.pc.in ${PROJECT_BINARY_DIR}/dat2csv.pc @ONLY)
# And one for the static library, whose Libs name the archive: -ldat2csv would take the
# shared library wherever both are installed.
configure_file(${PROJECT_SOURCE_DIR}/cmake/dat2csv-static.pc.in ${PROJECT_BINARY_DIR}/dat2csv-static.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dat2csv.pc ${PROJECT_BINARY_DIR}/dat2csv-static.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The shared library reads only: no call that writes, renames, removes, changes rights,
# handles a signal or ends the process (lintian's exit-in-shared-library among them).
if(DAT2CSV_TESTS AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  find_program(NM_PROGRAM nm REQUIRED)
  set(forbidden sigaction signal raise kill abort exit _exit _Exit write pwrite writev rename
                renameat renameat2 unlink unlinkat link linkat mkdir mkdirat chmod fchmod fchmodat
                chown lchown fchown fchownat ftruncate truncate fallocate posix_fallocate)
  add_test(NAME LibraryCallsNothingThatWrites
           COMMAND ${CMAKE_COMMAND} -DNM=${NM_PROGRAM} -DLIBRARY=$<TARGET_FILE:dat2csv_shared>
                   "-DFORBIDDEN=${forbidden}" -P ${PROJECT_SOURCE_DIR}/cmake/check_imports.cmake)
endif()

# The symbols the shared library exports, as dpkg-gensymbols writes them, for its package.
if(NOT WIN32)
  find_program(NM_PROGRAM nm REQUIRED)
  add_custom_command(TARGET dat2csv_shared POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DNM=${NM_PROGRAM} -DLIBRARY=$<TARGET_FILE:dat2csv_shared>
            -DSONAME=$<TARGET_SONAME_FILE_NAME:dat2csv_shared> -DPACKAGE=${library_package}
            -DVERSION=${PROJECT_VERSION} -DOUT=${PROJECT_BINARY_DIR}/symbols
            -P ${PROJECT_SOURCE_DIR}/cmake/symbols.cmake
    VERBATIM)
  if(CMAKE_BUILD_TYPE STREQUAL "Release" AND CMAKE_OBJCOPY)
    # The start files' compiler banner, which the package need not carry.
    add_custom_command(TARGET dat2csv_shared POST_BUILD
                       COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:dat2csv_shared>)
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dat2csv)
set(CPACK_PACKAGE_VENDOR "dat2csv maintainers")
set(CPACK_PACKAGE_CONTACT "dat2csv maintainers <dat2csv@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime library development)
if(DAT2CSV_PYTHON_BUILT)
  list(APPEND CPACK_COMPONENTS_ALL python)
  # The README's Python section is the package's README, beside the examples it names.
  file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
  string(FIND "${readme}" "## The Python module" python_at)
  string(FIND "${readme}" "\n## Speed" python_end)
  math(EXPR python_length "${python_end} - ${python_at} + 1")
  string(SUBSTRING "${readme}" ${python_at} ${python_length} python_readme)
  file(WRITE ${PROJECT_BINARY_DIR}/docs/python/README.md "${python_readme}")
  install(FILES debian/copyright ${PROJECT_BINARY_DIR}/docs/changelog.Debian.gz
                ${PROJECT_BINARY_DIR}/docs/python/README.md
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-dat2csv COMPONENT python)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/weekly_ohlc.py
                ${PROJECT_SOURCE_DIR}/examples/plot_closes.py
                ${PROJECT_SOURCE_DIR}/examples/daily_summary.py
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-dat2csv/examples COMPONENT python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-dat2csv)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${DAT2CSV_PYTHON_VERSION}), python3 (<< ${DAT2CSV_PYTHON_NEXT}), python3-numpy")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS python3-pandas)
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
"read a charting package's price data directory from Python
The securities of a price data directory as numpy structured arrays and
pandas DataFrames, decoded exactly from Microsoft Binary Format by the dat2csv
reading library, read only, with the converter's rules for damaged files.")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
  # A cross build's packages are of the toolchain's Debian architecture. CPack's own
  # dpkg-shlibdeps would look for this machine's libraries; cmake/cross_depends.cmake runs it
  # at packaging time on the cross sysroot's, and names the packages of that architecture.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DAT2CSV_DEBIAN_ARCHITECTURE})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/cpack_cross.cmake CONTENT
"set(DAT2CSV_DEBIAN_ARCHITECTURE ${DAT2CSV_DEBIAN_ARCHITECTURE})
set(DAT2CSV_CROSS_LIBRARIES ${CMAKE_FIND_ROOT_PATH}/lib)
set(DAT2CSV_PROGRAM_FILE $<TARGET_FILE:dat2csv>)
set(DAT2CSV_LIBRARY_FILE $<TARGET_FILE:dat2csv_shared>)
include(${PROJECT_SOURCE_DIR}/cmake/cross_depends.cmake)
")
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_cross.cmake)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME dat2csv)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"convert a charting package's price data directory to CSV files
dat2csv reads the index files master and emaster of an old DOS charting
package's data directory and its price files of 4-byte reals in Microsoft
Binary Format, and writes one CSV file for each security.
.
Run with no arguments inside the data directory it is the old DOS program,
byte for byte: intraday securities, MM/DD/YYYY dates, messages in code page
866. With options it converts other directories read only, every period,
into ISO dates and times, lists a directory, and converts on several threads
with the same result.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${library_package})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# The symbols and shlibs files for dpkg-shlibdeps, and ldconfig run by a trigger, as Debian's
# libraries do (no maintainer scripts).
file(WRITE ${PROJECT_BINARY_DIR}/shlibs
     "libdat2csv ${DAT2CSV_SOVERSION} ${library_package} (>= ${PROJECT_VERSION})\n")
file(WRITE ${PROJECT_BINARY_DIR}/triggers "activate-noawait ldconfig\n")
# Scripts of our own keep CPack from writing ones that call ldconfig (the trigger does that):
# Debian's templates, which accept the actions dpkg calls them with.
file(WRITE ${PROJECT_BINARY_DIR}/library-scripts/postinst [=[#!/bin/sh
set -e
case "$1" in
  configure|abort-upgrade|abort-remove|abort-deconfigure|triggered) ;;
  *) echo "postinst called with unknown argument '$1'" >&2; exit 1 ;;
esac
]=])
file(WRITE ${PROJECT_BINARY_DIR}/library-scripts/postrm [=[#!/bin/sh
set -e
case "$1" in
  purge|remove|upgrade|failed-upgrade|abort-install|abort-upgrade|disappear) ;;
  *) echo "postrm called with unknown argument '$1'" >&2; exit 1 ;;
esac
]=])
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/symbols ${PROJECT_BINARY_DIR}/shlibs ${PROJECT_BINARY_DIR}/triggers
    ${PROJECT_BINARY_DIR}/library-scripts/postinst ${PROJECT_BINARY_DIR}/library-scripts/postrm)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION
"read a charting package's price data directory (shared library)
The reading library of dat2csv: the securities of a data directory, as its
index files list them, and their price records decoded from Microsoft Binary
Format, read only, with the converter's rules for damaged files.
.
This package holds the shared library.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libdat2csv-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${library_package} (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
# 1.1.0 shipped the same header and library in dat2csv-dev.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_BREAKS "dat2csv-dev (<< 2.0.0)")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_REPLACES "dat2csv-dev (<< 2.0.0)")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"read a charting package's price data directory from C++ (development files)
The reading library of dat2csv: the securities of a data directory, as its
index files list them, and their price records decoded from Microsoft Binary
Format, read only, with the converter's rules for damaged files.
.
This package holds the header <dat2csv/reader.h>, the static library, a CMake
package (find_package(dat2csv)), pkg-config files, the manual page
libdat2csv(3), the library's README and its examples.")
include(CPack)
