# Architecture checks that run with the tests.
#
# korvelin_header_check: every header under src/ and include/ compiled on
# its own, so none relies on what another happened to include before it.
# Built with the default target, so a header that stops standing alone
# breaks the build (KORVELIN_HEADER_CHECK, on in korvelin's own builds).
#
# The test "layers": the folders under src/ include each other in one
# direction only (cmake/check_layers.cmake).

file(GLOB_RECURSE korvelin_headers CONFIGURE_DEPENDS
  RELATIVE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/*.hpp)
file(GLOB korvelin_public_headers CONFIGURE_DEPENDS
  RELATIVE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/include/korvelin/*.hpp
  ${PROJECT_SOURCE_DIR}/include/korvelin/*.h)

set(korvelin_header_units "")
foreach(header IN LISTS korvelin_headers korvelin_public_headers)
  string(MAKE_C_IDENTIFIER "${header}" unit)
  set(unit_file ${PROJECT_BINARY_DIR}/header_check/${unit}.cpp)
  set(content "#include \"${header}\"\n")
  # Rewritten only when it changes, so a reconfigure rebuilds nothing.
  if(EXISTS ${unit_file})
    file(READ ${unit_file} old)
  else()
    set(old "")
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${unit_file} "${content}")
  endif()
  list(APPEND korvelin_header_units ${unit_file})
endforeach()

if(KORVELIN_HEADER_CHECK)
  add_library(korvelin_header_check OBJECT ${korvelin_header_units})
  target_include_directories(korvelin_header_check PRIVATE
    ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include)
  target_compile_features(korvelin_header_check PRIVATE cxx_std_20)
  korvelin_warnings(korvelin_header_check)
endif()

if(KORVELIN_BUILD_TESTS)
  add_test(NAME layers COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake)
endif()
