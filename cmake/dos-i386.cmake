# The DOS program: Debian's own g++ makes real-mode code for a 386 or later (-m16), linked by
# ld into an MZ executable (dos/dos.ld). Nothing of a C or C++ library is linked: the runtime
# is ours (dos/runtime.cc).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(DAT2CSV_DOS ON CACHE BOOL "Build the DOS program" FORCE)
