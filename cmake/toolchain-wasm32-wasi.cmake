# Cross-compiling the library to one WebAssembly module with Debian's
# clang 19 for wasm32-wasi: the C library from wasi-libc, libc++ and libc++abi
# from libc++-19-dev-wasm32 and libc++abi-19-dev-wasm32, the compiler's
# builtins from libclang-rt-19-dev-wasm32, and the linker from lld-19. clang 19
# is the one that makes the fastest module at -O3; the -N-dev-wasm32 packages
# of two versions cannot be installed side by side, so it is one version. The build makes the module, the
# npm package and the page (src/wasm/CMakeLists.txt); the command, the shared
# library and the install rules are for the native hosts and are left out.
#
#   cmake -S . -B build/wasm --toolchain cmake/toolchain-wasm32-wasi.cmake
#   (or the preset: cmake --workflow --preset wasm)
#
# Another WASI sysroot (one with include/ and lib/ holding wasm32-wasi) can be
# given as KORVELIN_WASI_SYSROOT.

# No platform file of this CMake knows WASI; the module is a plain file, so
# the generic system does.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(KORVELIN_WASM ON)

set(KORVELIN_WASI_TARGET wasm32-wasi)
set(korvelin_wasm_packages "clang-19 lld-19 wasi-libc libc++-19-dev-wasm32 libc++abi-19-dev-wasm32 libclang-rt-19-dev-wasm32")
find_program(KORVELIN_WASM_CLANG NAMES clang-19)
find_program(KORVELIN_WASM_CLANGXX NAMES clang++-19)
if(NOT KORVELIN_WASM_CLANG OR NOT KORVELIN_WASM_CLANGXX)
  message(FATAL_ERROR "the WebAssembly build needs clang 19: apt install ${korvelin_wasm_packages}")
endif()
set(CMAKE_C_COMPILER ${KORVELIN_WASM_CLANG})
set(CMAKE_CXX_COMPILER ${KORVELIN_WASM_CLANGXX})
# clang links wasm with LLVM's wasm-ld (Debian's lld); without it the
# compiler check below would fail with a far less helpful message.
execute_process(COMMAND ${KORVELIN_WASM_CLANGXX} --target=${KORVELIN_WASI_TARGET} -print-prog-name=wasm-ld
  OUTPUT_VARIABLE korvelin_wasm_ld OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT IS_ABSOLUTE "${korvelin_wasm_ld}")
  message(FATAL_ERROR "${KORVELIN_WASM_CLANGXX} finds no wasm-ld: apt install ${korvelin_wasm_packages}")
endif()
set(CMAKE_C_COMPILER_TARGET ${KORVELIN_WASI_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${KORVELIN_WASI_TARGET})

set(KORVELIN_WASI_SYSROOT /usr CACHE PATH "The sysroot with include/${KORVELIN_WASI_TARGET} and lib/${KORVELIN_WASI_TARGET}")
if(NOT EXISTS ${KORVELIN_WASI_SYSROOT}/lib/${KORVELIN_WASI_TARGET}/libc.a)
  message(FATAL_ERROR "no C library for ${KORVELIN_WASI_TARGET} under ${KORVELIN_WASI_SYSROOT}: "
                      "apt install ${korvelin_wasm_packages}")
endif()
set(CMAKE_SYSROOT ${KORVELIN_WASI_SYSROOT})

# Programs (node, the browser) come from the host, whatever the sysroot.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
