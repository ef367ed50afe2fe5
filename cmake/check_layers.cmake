# Checks that the folders under src/ depend on each other in one direction:
#
#   io  <-  lzh, container  <-  packer  <-  (public header)  <-  cli, wasm
#
# Each folder may include its own headers, the public header and the
# folders listed for it below; the library's folders include no POSIX or
# Windows header, which only the command's file layer may use.
#
#   cmake -DSOURCE_DIR=<project root> -P cmake/check_layers.cmake
cmake_minimum_required(VERSION 3.25)

set(allowed_io        io korvelin)
set(allowed_lzh       lzh io korvelin)
set(allowed_container container io korvelin)
set(allowed_packer    packer lzh container io korvelin)
set(allowed_cli       cli korvelin)
set(allowed_wasm      wasm korvelin)
set(library_folders io lzh container packer)
set(host_headers "unistd\\.h|fcntl\\.h|sys/|windows\\.h|io\\.h")

set(problems "")
foreach(folder io lzh container packer cli wasm)
  file(GLOB_RECURSE files "${SOURCE_DIR}/src/${folder}/*.hpp" "${SOURCE_DIR}/src/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^#include ")
    foreach(line IN LISTS lines)
      if(line MATCHES "^#include \"([^/\"]+)/")
        list(FIND allowed_${folder} "${CMAKE_MATCH_1}" at)
        if(at EQUAL -1)
          string(APPEND problems "  ${file}: ${line} (${folder} may not depend on ${CMAKE_MATCH_1})\n")
        endif()
      elseif(line MATCHES "^#include \"")
        string(APPEND problems "  ${file}: ${line} (include with the folder: \"${folder}/...\")\n")
      elseif(line MATCHES "^#include <(${host_headers})")
        list(FIND library_folders "${folder}" at)
        if(NOT at EQUAL -1)
          string(APPEND problems "  ${file}: ${line} (the library is host-neutral)\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "include directions broken:\n${problems}")
endif()
message(STATUS "every folder under src/ includes only what it may")
