# Checks that the library's layers depend on each other in one direction,
# each folder held to its own list, include line by include line:
#
#   the base headers (korvelin/names.hpp, korvelin/byte_stream.hpp)
#     <-  io  <-  lzh, container  <-  packer (behind korvelin/korvelin.h)
#     <-  the C++ header (korvelin/korvelin.hpp)  <-  cli, wasm
#   and the Python module (python/), over the C header alone
#
# Only the packer, the command and the wasm exports include the facade
# (korvelin.h, korvelin.hpp); the base headers include nothing of the
# library, and the library's folders no POSIX or Windows header, which only
# the command's file layer may use.
#
#   cmake -DSOURCE_DIR=<project root> -P cmake/check_layers.cmake
cmake_minimum_required(VERSION 3.25)

# What each folder may include besides its own headers.
set(allowed_io)
set(allowed_lzh io/input_channel.hpp io/output_channel.hpp)
set(allowed_container io/output_channel.hpp korvelin/names.hpp)
set(allowed_packer io/input_channel.hpp io/output_channel.hpp lzh/encoder.hpp lzh/format.hpp lzh/parse.hpp
    container/format.hpp container/header.hpp container/derived_names.hpp container/stamp.hpp container/trailer.hpp
    korvelin/names.hpp korvelin/korvelin.h)
set(allowed_cli korvelin/korvelin.hpp korvelin/names.hpp korvelin/byte_stream.hpp korvelin/korvelin.h)
set(allowed_wasm korvelin/korvelin.h)
set(allowed_python korvelin/korvelin.h)
# The public headers, by file (the base headers include nothing of ours).
set(public_headers names.hpp byte_stream.hpp korvelin.h korvelin.hpp)
set(allowed_public_korvelin.h korvelin/korvelin_version.h)
set(allowed_public_korvelin.hpp korvelin/byte_stream.hpp korvelin/korvelin.h korvelin/names.hpp)
set(library_folders io lzh container packer)
set(host_headers "unistd\\.h|fcntl\\.h|sys/|windows\\.h|io\\.h")

set(problems "")
# check(<file> <own folder or ""> <allowed list> <host headers allowed>)
function(check file own allowed host_ok)
  file(STRINGS "${file}" lines REGEX "^#include ")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#include [\"<](korvelin/[^\">]+|[a-z]+/[^\">]+)[\">]" AND
       (line MATCHES "^#include \"" OR CMAKE_MATCH_1 MATCHES "^korvelin/"))
      set(target ${CMAKE_MATCH_1})
      if(own AND target MATCHES "^${own}/")
        continue()
      endif()
      list(FIND allowed "${target}" at)
      if(at EQUAL -1)
        string(APPEND problems "  ${file}: ${line} (not among what it may include)\n")
      endif()
    elseif(line MATCHES "^#include \"")
      string(APPEND problems "  ${file}: ${line} (include with the folder: \"folder/...\")\n")
    elseif(NOT host_ok AND line MATCHES "^#include <(${host_headers})")
      string(APPEND problems "  ${file}: ${line} (the library is host-neutral)\n")
    endif()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

foreach(folder io lzh container packer cli wasm)
  file(GLOB_RECURSE files "${SOURCE_DIR}/src/${folder}/*.hpp" "${SOURCE_DIR}/src/${folder}/*.cpp")
  if(NOT files)
    string(APPEND problems "  src/${folder}: no sources found, the check is out of date\n")
  endif()
  list(FIND library_folders "${folder}" at)
  set(host_ok TRUE)
  if(NOT at EQUAL -1)
    set(host_ok FALSE)
  endif()
  foreach(file IN LISTS files)
    check("${file}" "${folder}" "${allowed_${folder}}" ${host_ok})
  endforeach()
endforeach()
file(GLOB_RECURSE python_sources "${SOURCE_DIR}/python/*.c")
if(NOT python_sources)
  string(APPEND problems "  python: no sources found, the check is out of date\n")
endif()
foreach(file IN LISTS python_sources)
  check("${file}" "" "${allowed_python}" TRUE)
endforeach()
file(GLOB public "${SOURCE_DIR}/include/korvelin/*")
foreach(file IN LISTS public)
  get_filename_component(name "${file}" NAME)
  if(NOT name IN_LIST public_headers)
    string(APPEND problems "  ${file}: a public header the check does not know\n")
  endif()
  check("${file}" "" "${allowed_public_${name}}" FALSE)
endforeach()

if(problems)
  message(FATAL_ERROR "include directions broken:\n${problems}")
endif()
message(STATUS "every file under src/, include/ and python/ includes only what its layer may")
