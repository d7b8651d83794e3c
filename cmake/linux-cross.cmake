# The body of the Linux cross toolchains (aarch64-linux-gnu.cmake, s390x-linux-gnu.cmake), each
# of which sets DAT2CSV_CROSS_PROCESSOR (as uname -m says it) and DAT2CSV_DEBIAN_ARCHITECTURE
# first: Debian's g++-PROCESSOR-linux-gnu, its sysroot, and what it builds (the tests, and the
# programs the tests start) run under qemu-user with that sysroot for its libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${DAT2CSV_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${DAT2CSV_CROSS_PROCESSOR}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${DAT2CSV_CROSS_PROCESSOR}-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${DAT2CSV_CROSS_PROCESSOR}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(QEMU_PROGRAM qemu-${DAT2CSV_CROSS_PROCESSOR} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_PROGRAM} -L ${CMAKE_FIND_ROOT_PATH})
