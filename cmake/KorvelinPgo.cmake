# Whether the command is built with a profile of its engine (KORVELIN_PGO,
# tools/pgo): on by default only where the training can run in the build
# itself, which is a native Release build by clang, top-level, with the
# llvm-profdata of the compiler's own version and clang's profile runtime;
# everywhere else the command links the library as it is, and one status
# line says why and what to install. An explicit -DKORVELIN_PGO=ON where the
# training cannot run stops the configure with that line.
#
# Sets KORVELIN_PGO (cache) and, when it is on, KORVELIN_LLVM_PROFDATA.
# Included after the options, since KORVELIN_FUZZ counts.

string(REGEX MATCH "^[0-9]+" korvelin_pgo_major "${CMAKE_CXX_COMPILER_VERSION}")
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(korvelin_pgo_major 19)
endif()

# The reasons that make the training impossible (korvelin_pgo_cannot) and
# those that only make it the wrong default (korvelin_pgo_not_default).
set(korvelin_pgo_cannot "")
set(korvelin_pgo_not_default "")
if(CMAKE_CROSSCOMPILING)
  set(korvelin_pgo_cannot "a cross build cannot run the trainer")
elseif(KORVELIN_FUZZ)
  set(korvelin_pgo_cannot "KORVELIN_FUZZ instruments the engine its own way")
elseif(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(korvelin_pgo_cannot "the compiler is ${CMAKE_CXX_COMPILER_ID}, not clang "
                          "(apt install clang-19 llvm-19 libclang-rt-19-dev)")
else()
  # llvm-profdata-N, else an llvm-profdata (beside the compiler first) whose
  # version is the compiler's: a profile's format follows the compiler.
  get_filename_component(korvelin_pgo_compiler_dir "${CMAKE_CXX_COMPILER}" REALPATH)
  get_filename_component(korvelin_pgo_compiler_dir "${korvelin_pgo_compiler_dir}" DIRECTORY)
  if(NOT KORVELIN_LLVM_PROFDATA)
    find_program(korvelin_pgo_candidate NAMES llvm-profdata-${korvelin_pgo_major} llvm-profdata
                 HINTS ${korvelin_pgo_compiler_dir} NO_CACHE)
    if(korvelin_pgo_candidate)
      # "merge --version": before LLVM 15 the tool took no bare --version.
      execute_process(COMMAND ${korvelin_pgo_candidate} merge --version OUTPUT_VARIABLE korvelin_pgo_version
                      ERROR_QUIET RESULT_VARIABLE korvelin_pgo_rc)
      if(korvelin_pgo_rc EQUAL 0 AND korvelin_pgo_version MATCHES "LLVM version ${korvelin_pgo_major}\\.")
        set(KORVELIN_LLVM_PROFDATA ${korvelin_pgo_candidate}
            CACHE FILEPATH "The llvm-profdata that merges the command's profile (the compiler's version)")
        mark_as_advanced(KORVELIN_LLVM_PROFDATA)
      endif()
    endif()
  endif()
  if(NOT KORVELIN_LLVM_PROFDATA)
    set(korvelin_pgo_cannot "no llvm-profdata-${korvelin_pgo_major} (apt install llvm-${korvelin_pgo_major})")
  else()
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS -fprofile-generate)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fprofile-generate)
    set(CMAKE_REQUIRED_QUIET ON)
    # Checked on every configure, so that installing the runtime is seen.
    unset(korvelin_pgo_links CACHE)
    check_cxx_source_compiles("int main() { return 0; }" korvelin_pgo_links)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    unset(CMAKE_REQUIRED_QUIET)
    if(NOT korvelin_pgo_links)
      set(korvelin_pgo_cannot "clang cannot link with -fprofile-generate "
                              "(apt install libclang-rt-${korvelin_pgo_major}-dev)")
    endif()
    unset(korvelin_pgo_links CACHE)
  endif()
endif()
string(CONCAT korvelin_pgo_cannot ${korvelin_pgo_cannot})
if(NOT PROJECT_IS_TOP_LEVEL)
  set(korvelin_pgo_not_default "korvelin is not the top-level project")
elseif(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  set(korvelin_pgo_not_default "the build type is '${CMAKE_BUILD_TYPE}', not Release")
endif()

if(korvelin_pgo_cannot OR korvelin_pgo_not_default)
  set(korvelin_pgo_default OFF)
else()
  set(korvelin_pgo_default ON)
endif()
option(KORVELIN_PGO "Build the command with a profile of its engine, trained in the build (clang)"
  ${korvelin_pgo_default})

if(KORVELIN_PGO AND korvelin_pgo_cannot)
  message(FATAL_ERROR "KORVELIN_PGO is on, but ${korvelin_pgo_cannot}; -DKORVELIN_PGO=OFF builds the command untrained")
elseif(KORVELIN_PGO)
  message(STATUS "The command: trained on this build's profile (${KORVELIN_LLVM_PROFDATA}; "
                 "-DKORVELIN_PGO=OFF skips it)")
elseif(korvelin_pgo_cannot)
  message(STATUS "The command: untrained, since ${korvelin_pgo_cannot}")
elseif(korvelin_pgo_not_default)
  message(STATUS "The command: untrained, since ${korvelin_pgo_not_default} (-DKORVELIN_PGO=ON trains it)")
else()
  message(STATUS "The command: untrained (KORVELIN_PGO is off)")
endif()
