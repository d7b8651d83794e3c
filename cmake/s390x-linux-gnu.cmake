# Cross-compiles for Linux on s390x (big-endian) with Debian's g++-s390x-linux-gnu; tests under
# qemu-s390x (see linux-cross.cmake).
set(DAT2CSV_CROSS_PROCESSOR s390x)
set(DAT2CSV_DEBIAN_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
