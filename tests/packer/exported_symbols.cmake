# The dynamic symbol table of libkorvelin.so holds the C interface and the
# public C++ interface, and nothing else of the library.
#   cmake -DNM=nm -DLIBRARY=libkorvelin.so.1 -DHEADER_DIR=include/korvelin -P exported_symbols.cmake
cmake_minimum_required(VERSION 3.25)

# The public C++ names are read off the headers: the classes, and the
# functions, declared at namespace level (unindented lines).
file(GLOB headers ${HEADER_DIR}/*.hpp)
set(declarations)
foreach(header IN LISTS headers)
  file(STRINGS ${header} lines REGEX "^[A-Za-z]")
  list(APPEND declarations ${lines})
endforeach()
set(public_classes)
set(public_functions)
foreach(line IN LISTS declarations)
  if(line MATCHES "^(class|struct) ([A-Za-z_]+)")
    list(APPEND public_classes ${CMAKE_MATCH_2})
  elseif(line MATCHES "^[^(]* \\**([a-z_]+)\\(")
    list(APPEND public_functions ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT public_classes OR NOT public_functions)
  message(FATAL_ERROR "${HEADER_DIR}: no classes or no functions found")
endif()
execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
  RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed (${rc}): ${err}")
endif()

set(c_interface korvelin_pack_bound korvelin_pack_buffer korvelin_pack_stream korvelin_derive_names
    korvelin_status_message korvelin_version_string)
# What the C++ headers declare, with the type information of their classes.
set(cpp_interface
  "korvelin::version()"
  "korvelin::derive_names(std::basic_string_view<char, std::char_traits<char> >)"
  "korvelin::pack_buffer("
  "korvelin::Packer::Packer(korvelin::ByteSource&)"
  "korvelin::Packer::~Packer()"
  "korvelin::Packer::pack_into("
  "korvelin::Error::Error(korvelin::ErrorKind)"
  "korvelin::pack_bound("
  "korvelin::MemorySource::read("
  "korvelin::VectorSink::write("
  "typeinfo for korvelin::Error")

string(REPLACE "\n" ";" lines "${listing}")
set(names)
set(unexpected)
foreach(line IN LISTS lines)
  # "<address> <type> <name>[@@version]"; the version node itself has type A.
  if(NOT line MATCHES "^[0-9a-f]+ ([A-Za-z]) (.*)$")
    continue()
  endif()
  set(type ${CMAKE_MATCH_1})
  string(REGEX REPLACE "@@?KORVELIN_[0-9]+$" "" name "${CMAKE_MATCH_2}")
  if(type STREQUAL "A" AND name MATCHES "^KORVELIN_[0-9]+$")
    continue()
  endif()
  list(APPEND names "${name}")
  list(JOIN public_classes "|" classes)
  list(JOIN public_functions "|" functions)
  if(name IN_LIST c_interface)
    continue()
  endif()
  if(name MATCHES "^korvelin::(${functions})\\(" OR
     name MATCHES "^korvelin::(${classes})::~?[A-Za-z_]+\\(" OR
     name MATCHES "^(typeinfo|typeinfo name|vtable) for korvelin::(${classes})$")
    continue()
  endif()
  list(APPEND unexpected "${line}")
endforeach()

set(missing)
foreach(want IN LISTS c_interface cpp_interface)
  set(found FALSE)
  foreach(name IN LISTS names)
    string(FIND "${name}" "${want}" at)
    if(at EQUAL 0)
      set(found TRUE)
      break()
    endif()
  endforeach()
  if(NOT found)
    list(APPEND missing "${want}")
  endif()
endforeach()

if(unexpected OR missing)
  list(JOIN unexpected "\n  " unexpected_text)
  list(JOIN missing "\n  " missing_text)
  message(FATAL_ERROR "${LIBRARY}:\nexported but not public:\n  ${unexpected_text}\npublic but not exported:\n  ${missing_text}")
endif()
list(LENGTH names count)
message(STATUS "${LIBRARY}: ${count} symbols exported, all of them public")
