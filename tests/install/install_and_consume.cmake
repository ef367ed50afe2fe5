# Run by CTest (see CMakeLists.txt here) with -P; every step that goes wrong
# ends the script with FATAL_ERROR, which fails the test.
cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK_DIR}/prefix)
set(consumer_build ${WORK_DIR}/consumer-build)
set(run_dir ${WORK_DIR}/run)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR} ${run_dir})

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

# 1. Install into the scratch prefix.
set(config_args)
if(KORVELIN_CONFIG)
  set(config_args --config ${KORVELIN_CONFIG})
endif()
run_step("cmake --install" ${CMAKE_COMMAND} --install ${KORVELIN_BUILD_DIR} --prefix ${prefix} ${config_args})

# 2. The files a user relies on, and no private header.
set(man_page ${prefix}/${KORVELIN_MANDIR}/man1/korvelin.1)
if(EXISTS ${man_page}.gz)
  set(man_page ${man_page}.gz)
endif()
foreach(f
    bin/korvelin
    ${KORVELIN_LIBDIR}/libkorvelin.a
    include/korvelin/korvelin.hpp
    ${KORVELIN_CMAKEDIR}/korvelinConfig.cmake
    ${KORVELIN_CMAKEDIR}/korvelinConfigVersion.cmake
    ${KORVELIN_CMAKEDIR}/korvelinTargets.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
if(NOT EXISTS ${man_page})
  message(FATAL_ERROR "not installed: the man page under ${KORVELIN_MANDIR}/man1")
endif()
file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/*)
if(NOT headers STREQUAL "korvelin/korvelin.hpp")
  message(FATAL_ERROR "include/ should hold the public header alone, holds: ${headers}")
endif()
# The package must be relocatable: no path of this machine's trees in it.
file(GLOB package_files ${prefix}/${KORVELIN_CMAKEDIR}/*.cmake)
foreach(f IN LISTS package_files)
  file(READ ${f} text)
  foreach(tree ${KORVELIN_SOURCE_DIR} ${KORVELIN_BUILD_DIR} ${prefix})
    string(FIND "${text}" "${tree}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${f} names ${tree}")
    endif()
  endforeach()
endforeach()

# 3. Configure and build the consumer with this build's compiler and flags
#    (a sanitizer build's library needs the sanitizer at link time too).
set(make_args)
if(MAKE_PROGRAM)
  set(make_args -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
run_step("configuring the consumer"
  ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE_DIR} -B ${consumer_build} -G ${GENERATOR} ${make_args}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
  -DCMAKE_CXX_FLAGS=${CXX_FLAGS}
  -DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}
  -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
  -DEXPECTED_KORVELIN_DIR=${prefix}/${KORVELIN_CMAKEDIR}
  -DEXPECTED_KORVELIN_VERSION=${KORVELIN_VERSION})
run_step("building the consumer" ${CMAKE_COMMAND} --build ${consumer_build} ${config_args})

# 4. Run it.
if(EXISTS ${consumer_build}/consumer)
  set(consumer ${consumer_build}/consumer)
else()
  set(consumer ${consumer_build}/${KORVELIN_CONFIG}/consumer)
endif()
run_step("running the consumer" ${consumer} ${KORVELIN_VERSION})
message(STATUS "consumer: ${step_output}")

# 5. The installed command packs as the one in the build tree does.
file(WRITE ${run_dir}/abc "abc")
execute_process(COMMAND ${prefix}/bin/korvelin abc WORKING_DIRECTORY ${run_dir}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "\nABC.    --> ABC.YYY\n")
  message(FATAL_ERROR "installed korvelin: status ${rc}, stdout [${out}], stderr [${err}]")
endif()
file(SHA256 ${run_dir}/ABC.YYY got)
file(SHA256 ${GOLDEN_ABC} want)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "installed korvelin: ABC.YYY differs from ${GOLDEN_ABC}")
endif()
