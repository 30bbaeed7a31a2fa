# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (GCC 12, posix threads), its zlib
# (libz-mingw-w64-dev) and Wine to run what is built: ctest runs every test under Wine, through
# scripts/wine-test.sh, which starts a program again when Wine failed to start it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KELVANE_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELVANE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVANE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KELVANE_MINGW}-windres)
# Libraries cross-built for the tests (libpng) are installed under $KELVANE_WINDOWS_DEPS.
set(CMAKE_FIND_ROOT_PATH /usr/${KELVANE_MINGW} $ENV{KELVANE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One .exe each, with no DLL beside it: the C and C++ runtimes, the thread library and zlib are
# linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-test.sh)
