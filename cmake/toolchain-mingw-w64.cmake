# Cross-compiling for 64-bit Windows with Debian's MinGW-w64
# (g++-mingw-w64-x86-64), in its POSIX thread model, which has std::thread.
# Every program is linked statically, so it needs no DLL of the compiler's,
# neither in the ZIP nor under Wine. The tests run through Wine (Debian's
# wine and wine64) in a scratch prefix in the build directory, with its
# debug messages off.
#
#   cmake -S . -B build/windows --toolchain cmake/toolchain-mingw-w64.cmake
#   (or the preset: cmake --workflow --preset windows)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVELIN_MINGW_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVELIN_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVELIN_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVELIN_MINGW_TARGET}-windres)

# Libraries and headers from the MinGW tree only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KORVELIN_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# wine64 itself rather than the wine script, which would look for a 32-bit
# Wine first and say so on standard error.
find_program(KORVELIN_WINE NAMES wine64 wine PATHS /usr/lib/wine)
set(KORVELIN_WINEPREFIX ${CMAKE_BINARY_DIR}/wine CACHE PATH "The scratch Wine prefix the tests run in")
# Debian's Wine has no preloader to reserve the addresses it needs, so now and
# then (about one start in ten thousand) a random layout takes the place of
# its shared user data and the program fails before it runs ("failed to map
# the shared user data: c0000018"). A fixed layout, inherited by every
# process Wine starts, never does.
find_program(KORVELIN_SETARCH setarch)
if(KORVELIN_SETARCH)
  set(korvelin_fixed_layout ${KORVELIN_SETARCH} x86_64 -R)
endif()
if(KORVELIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${KORVELIN_WINEPREFIX}
      ${korvelin_fixed_layout} ${KORVELIN_WINE})
endif()
