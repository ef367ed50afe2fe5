# The dynamic symbol table of libkorvelin.so holds the C interface, every
# function korvelin.h declares, the version node, and nothing else: no C++
# symbol, so that the library serves a program of any compiler.
#   cmake -DNM=nm -DLIBRARY=libkorvelin.so.1 -DHEADER=include/korvelin/korvelin.h -P exported_symbols.cmake
cmake_minimum_required(VERSION 3.25)

# The C interface is read off the header: each declaration's name.
file(STRINGS ${HEADER} lines REGEX "^[a-z].* \\**korvelin_[a-z0-9_]+\\(")
set(declared)
foreach(line IN LISTS lines)
  if(line MATCHES " \\**(korvelin_[a-z0-9_]+)\\(")
    list(APPEND declared ${CMAKE_MATCH_1})
  endif()
endforeach()
list(LENGTH declared declared_count)
if(declared_count LESS 10)
  message(FATAL_ERROR "${HEADER}: only ${declared_count} functions found, the pattern is out of date")
endif()

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed (${rc}): ${err}")
endif()

string(REPLACE "\n" ";" listing_lines "${listing}")
set(names)
set(unexpected)
set(version_node FALSE)
foreach(line IN LISTS listing_lines)
  # "<address> <type> <name>[@@version]"; the version node itself has type A.
  if(NOT line MATCHES "^[0-9a-f]+ ([A-Za-z]) (.*)$")
    continue()
  endif()
  set(type ${CMAKE_MATCH_1})
  set(symbol ${CMAKE_MATCH_2})
  if(type STREQUAL "A" AND symbol MATCHES "^KORVELIN_[0-9]+$")
    set(version_node TRUE)
    continue()
  endif()
  string(REGEX REPLACE "@@KORVELIN_[0-9]+$" "" name "${symbol}")
  if(type STREQUAL "T" AND name IN_LIST declared)
    list(APPEND names ${name})
  else()
    list(APPEND unexpected "${line}")
  endif()
endforeach()

set(missing)
foreach(want IN LISTS declared)
  if(NOT want IN_LIST names)
    list(APPEND missing ${want})
  endif()
endforeach()
if(NOT version_node)
  list(APPEND missing "the version node KORVELIN_1")
endif()

if(unexpected OR missing)
  list(JOIN unexpected "\n  " unexpected_text)
  list(JOIN missing "\n  " missing_text)
  message(FATAL_ERROR "${LIBRARY}:\nexported but not in korvelin.h:\n  ${unexpected_text}\nin korvelin.h but not exported:\n  ${missing_text}")
endif()
message(STATUS "${LIBRARY}: the ${declared_count} functions of korvelin.h and the version node, nothing else")
