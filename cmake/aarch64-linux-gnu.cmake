# Cross-compiles for Linux on arm64 with Debian's g++-aarch64-linux-gnu; tests under
# qemu-aarch64 (see linux-cross.cmake).
set(DAT2CSV_CROSS_PROCESSOR aarch64)
set(DAT2CSV_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
