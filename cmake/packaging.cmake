# Installation and the Debian packages: dat2csv (the program and its manual page) and
# dat2csv-dev (the reading library: headers, static library, CMake package, pkg-config file).

# The manual page, with the version of project(), gzipped as Debian ships them.
configure_file(${PROJECT_SOURCE_DIR}/docs/dat2csv.1.in ${PROJECT_BINARY_DIR}/docs/dat2csv.1 @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
# Debian's own docs: the changelog is stamped from the source, so the package is reproducible.
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/docs/dat2csv.1.gz ${PROJECT_BINARY_DIR}/docs/changelog.Debian.gz
  COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_BINARY_DIR}/docs/dat2csv.1 > ${PROJECT_BINARY_DIR}/docs/dat2csv.1.gz
  COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_SOURCE_DIR}/debian/changelog > ${PROJECT_BINARY_DIR}/docs/changelog.Debian.gz
  DEPENDS ${PROJECT_BINARY_DIR}/docs/dat2csv.1 ${PROJECT_SOURCE_DIR}/debian/changelog
  VERBATIM)
add_custom_target(docs ALL DEPENDS ${PROJECT_BINARY_DIR}/docs/dat2csv.1.gz
                                   ${PROJECT_BINARY_DIR}/docs/changelog.Debian.gz)

install(FILES ${PROJECT_BINARY_DIR}/docs/dat2csv.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT runtime)
foreach(component runtime development)
  set(package dat2csv)
  if(component STREQUAL "development")
    set(package dat2csv-dev)
  endif()
  install(FILES debian/copyright ${PROJECT_BINARY_DIR}/docs/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

# The reading library: the objects of reader/ and of what it builds on, as one library.
add_library(dat2csv_reader $<TARGET_OBJECTS:reader> $<TARGET_OBJECTS:record_file>
                           $<TARGET_OBJECTS:security_plan> $<TARGET_OBJECTS:data_directory>
                           $<TARGET_OBJECTS:platform>)
add_library(dat2csv::reader ALIAS dat2csv_reader)
set_target_properties(dat2csv_reader PROPERTIES OUTPUT_NAME dat2csv EXPORT_NAME reader
                      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(dat2csv_reader INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/dat2csv>)
target_compile_features(dat2csv_reader INTERFACE cxx_std_20)
if(WIN32)
  target_link_libraries(dat2csv_reader PRIVATE shell32)
endif()
foreach(header reader/reader.h platform/host.h record_file/filen.h data_directory/layout.h
               data_directory/mbf.h)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dat2csv/${folder}
          COMPONENT development)
endforeach()
install(TARGETS dat2csv_reader EXPORT dat2csv-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        NAMELINK_COMPONENT development)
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
configure_file(${PROJECT_SOURCE_DIR}/cmake/dat2csv.pc.in ${PROJECT_BINARY_DIR}/dat2csv.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dat2csv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dat2csv)
set(CPACK_PACKAGE_VENDOR "dat2csv maintainers")
set(CPACK_PACKAGE_CONTACT "dat2csv maintainers <dat2csv@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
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
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME dat2csv-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"read a charting package's price data directory from C++
The reading library of dat2csv: the securities of a data directory, as its
index files list them, and their price records decoded from Microsoft Binary
Format, read only, with the converter's rules for damaged files.
.
This package holds the headers, the static library, a CMake package
(find_package(dat2csv)) and a pkg-config file.")
include(CPack)
