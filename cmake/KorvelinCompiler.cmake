# The compiler of a native build that names none: clang 19 where it is
# installed, since its command and libraries pack the fastest
# (bench/README.md), else g++; and the strip that goes with the linker.
# Included before project(), when CMake has not yet looked for either.
#
# A build that names its compiler keeps it: -DCMAKE_CXX_COMPILER (the
# presets other than default do), the CXX environment variable, a toolchain
# file (Windows, wasm), a project that adds korvelin with add_subdirectory,
# and any second configure of a build folder, whose cache holds the first
# one's choice.
if(DEFINED CMAKE_TOOLCHAIN_FILE)
  return()
endif()
# CMake pairs clang with llvm-strip, which cannot read the static command
# that GNU ld links (clang's linker here too); binutils' strip can.
if(NOT DEFINED CMAKE_STRIP)
  find_program(CMAKE_STRIP strip)
endif()
if(DEFINED CMAKE_CXX_COMPILER OR DEFINED ENV{CXX})
  return()
endif()

find_program(korvelin_clangxx_19 clang++-19)
find_program(korvelin_clang_19 clang-19)
if(korvelin_clangxx_19 AND korvelin_clang_19)
  set(korvelin_chosen_cxx ${korvelin_clangxx_19})
  set(korvelin_chosen_c ${korvelin_clang_19})
else()
  find_program(korvelin_chosen_cxx g++)
  find_program(korvelin_chosen_c gcc)
endif()
# The C compiler goes with the C++ one, unless the caller named it.
if(korvelin_chosen_cxx)
  set(CMAKE_CXX_COMPILER ${korvelin_chosen_cxx} CACHE FILEPATH "C++ compiler")
  if(korvelin_chosen_c AND NOT DEFINED CMAKE_C_COMPILER AND NOT DEFINED ENV{CC})
    set(CMAKE_C_COMPILER ${korvelin_chosen_c} CACHE FILEPATH "C compiler")
  endif()
  message(STATUS "Compiler: ${CMAKE_CXX_COMPILER} (clang++-19 where installed, else g++; "
                 "-DCMAKE_CXX_COMPILER picks another)")
endif()
unset(korvelin_clangxx_19 CACHE)
unset(korvelin_clang_19 CACHE)
unset(korvelin_chosen_cxx CACHE)
unset(korvelin_chosen_c CACHE)
