# Run by CTest (see CMakeLists.txt here) with -P: configures, builds and
# tests subdirectory/, a project that adds this source tree with
# add_subdirectory, and checks that its test list is its own one test.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

set(make_args)
if(MAKE_PROGRAM)
  set(make_args -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
# No build type, and this build's compiler and flags (a sanitizer build's
# flags are needed at link time too, and its command cannot be static).
run_step("configuring the consumer"
  ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR} ${make_args}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DCMAKE_CXX_FLAGS=${CXX_FLAGS}
  -DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}
  -DCMAKE_SHARED_LINKER_FLAGS=${EXE_LINKER_FLAGS}
  -DKORVELIN_STATIC_COMMAND=${STATIC_COMMAND}
  -DKORVELIN_SOURCE_DIR=${KORVELIN_SOURCE_DIR}
  -DEXPECTED_KORVELIN_VERSION=${KORVELIN_VERSION})
run_step("building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR})
run_step("listing the consumer's tests" ${CMAKE_CTEST_COMMAND} --test-dir ${WORK_DIR} -N)
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" tests "${step_output}")
if(NOT tests MATCHES "^Test +#1: consumer$")
  message(FATAL_ERROR "the consumer should have its one test, has:\n${step_output}")
endif()
run_step("running the consumer's test" ${CMAKE_CTEST_COMMAND} --test-dir ${WORK_DIR} --output-on-failure)
message(STATUS "add_subdirectory: ${tests}, passed")
