# Run by CTest (see CMakeLists.txt here) with -P; every step that goes wrong
# ends the script with FATAL_ERROR, which fails the test.
cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK_DIR}/prefix)
set(consumer_build ${WORK_DIR}/consumer-build)
set(run_dir ${WORK_DIR}/run)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR} ${run_dir})

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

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
    ${KORVELIN_LIBDIR}/libkorvelin.so
    ${KORVELIN_LIBDIR}/libkorvelin.so.1
    ${KORVELIN_LIBDIR}/pkgconfig/korvelin.pc
    include/korvelin/korvelin.h
    include/korvelin/korvelin.hpp
    include/korvelin/korvelin_version.h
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
list(SORT headers)
if(NOT headers STREQUAL "korvelin/byte_stream.hpp;korvelin/korvelin.h;korvelin/korvelin.hpp;korvelin/korvelin_version.h;korvelin/names.hpp")
  message(FATAL_ERROR "include/ should hold the public headers alone, holds: ${headers}")
endif()
# The installed shared library exports the C interface of the installed
# header and nothing else (no C++ symbol a program of another compiler
# could not use).
run_step("the installed library's exported symbols" ${CMAKE_COMMAND} -DNM=${NM}
  -DLIBRARY=${prefix}/${KORVELIN_LIBDIR}/libkorvelin.so.1 -DHEADER=${prefix}/include/korvelin/korvelin.h
  -P ${KORVELIN_SOURCE_DIR}/tests/packer/exported_symbols.cmake)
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
string(REGEX REPLACE "consumer$" "consumer_shared" consumer_shared "${consumer}")
run_step("running the consumer of the shared library" ${consumer_shared} ${KORVELIN_VERSION})
message(STATUS "consumer_shared: ${step_output}")

# Whether `program` was linked against libkorvelin.so.1, into `var`.
function(needs_shared_library program var)
  run_step("readelf -d ${program}" ${READELF} -d ${program})
  if(step_output MATCHES "NEEDED[^\n]*\\[libkorvelin\\.so\\.1\\]")
    set(${var} TRUE PARENT_SCOPE)
  else()
    set(${var} FALSE PARENT_SCOPE)
  endif()
endfunction()
needs_shared_library(${consumer_shared} shared)
needs_shared_library(${consumer} static)
if(NOT shared OR static)
  message(FATAL_ERROR "consumer_shared should need libkorvelin.so.1 and consumer should not")
endif()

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

# 6. pkg-config, and the C example built with what it gives, once against
#    each library: -lkorvelin finds libkorvelin.so, and -Bstatic makes it take
#    libkorvelin.a, whose C++ runtime --static adds.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${KORVELIN_LIBDIR}/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${KORVELIN_LIBDIR}/pkgconfig)
run_step("pkg-config --modversion" ${PKG_CONFIG} --modversion korvelin)
string(STRIP "${step_output}" pc_version)
if(NOT pc_version STREQUAL KORVELIN_VERSION)
  message(FATAL_ERROR "pkg-config gives version ${pc_version}, the package is ${KORVELIN_VERSION}")
endif()
run_step("pkg-config --cflags" ${PKG_CONFIG} --cflags korvelin)
separate_arguments(pc_cflags UNIX_COMMAND "${step_output}")
run_step("pkg-config --libs" ${PKG_CONFIG} --libs korvelin)
separate_arguments(pc_libs UNIX_COMMAND "${step_output}")
run_step("pkg-config --libs --static" ${PKG_CONFIG} --libs --static korvelin)
separate_arguments(pc_static_libs UNIX_COMMAND "${step_output}")
list(TRANSFORM pc_static_libs REPLACE "^-lkorvelin$" "-Wl,-Bstatic;-lkorvelin;-Wl,-Bdynamic")
message(STATUS "pkg-config korvelin: --cflags ${pc_cflags}, --libs ${pc_libs}, --libs --static ${pc_static_libs}")

separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
separate_arguments(link_flags UNIX_COMMAND "${EXE_LINKER_FLAGS}")
set(c_build ${WORK_DIR}/c-example)
file(MAKE_DIRECTORY ${c_build})
foreach(kind shared static)
  if(kind STREQUAL "shared")
    set(libs ${pc_libs})
  else()
    set(libs ${pc_static_libs})
  endif()
  set(program ${c_build}/pack_buffer_${kind})
  run_step("building examples/pack_buffer.c against the ${kind} library"
    ${C_COMPILER} ${c_flags} -std=c99 -pedantic -Wall -Wextra -Werror ${pc_cflags}
    ${EXAMPLES_DIR}/pack_buffer.c -o ${program} ${link_flags} ${libs})
  needs_shared_library(${program} shared)
  if((kind STREQUAL "shared") AND NOT shared)
    message(FATAL_ERROR "${program} does not need libkorvelin.so.1")
  elseif((kind STREQUAL "static") AND shared)
    message(FATAL_ERROR "${program} needs libkorvelin.so.1")
  endif()
  # The input is named abc, so its stored name is that of the golden file.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${KORVELIN_LIBDIR}
      ${program} abc ${GOLDEN_ABC}
    WORKING_DIRECTORY ${run_dir} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pack_buffer_${kind}: status ${rc}, stdout [${out}], stderr [${err}]")
  endif()
  message(STATUS "pack_buffer_${kind}: ${out}")
endforeach()

# 7. The Python example against the installed command: for each case, the
#    same fixtures in two fresh directories, one run of each, and the same
#    status, standard output, standard error and files afterwards.
function(make_fixtures dir)
  file(MAKE_DIRECTORY ${dir}/a.dir ${dir}/BUSY.TYT)
  file(WRITE ${dir}/abc "abc")
  file(WRITE ${dir}/prog.c "int main(void) { return 0; }\n")
  file(WRITE ${dir}/empty.txt "")
  file(WRITE ${dir}/empty.yyy "")
  file(WRITE ${dir}/data.yyy "data")
  file(WRITE ${dir}/busy.txt "the output name is a directory")
  file(WRITE ${dir}/self.txt "packed onto itself")
  file(CREATE_LINK self.txt ${dir}/SELF.TYT SYMBOLIC)
  file(WRITE ${dir}/full.txt "small")
  file(CREATE_LINK /dev/full ${dir}/FULL.TYT SYMBOLIC)
  file(WRITE ${dir}/big.txt "${big_text}")
  file(CREATE_LINK /dev/full ${dir}/BIG.TYT SYMBOLIC)
  # Begins 76 FD.
  file(COPY_FILE ${GOLDEN_ABC} ${dir}/old.txt)
endfunction()

# What a directory holds after a run: names, and the bytes of regular files.
function(directory_state dir var)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${dir} ${dir}/*)
  list(SORT entries)
  set(state)
  foreach(e IN LISTS entries)
    if(IS_SYMLINK ${dir}/${e} OR IS_DIRECTORY ${dir}/${e})
      list(APPEND state "${e}")
    else()
      file(SHA256 ${dir}/${e} sum)
      list(APPEND state "${e}=${sum}")
    endif()
  endforeach()
  set(${var} "${state}" PARENT_SCOPE)
endfunction()

string(RANDOM LENGTH 300000 big_text)
set(python_run "env LD_LIBRARY_PATH='${prefix}/${KORVELIN_LIBDIR}'")
if(C_FLAGS MATCHES "-fsanitize=address")
  # The library needs the sanitizer's runtime loaded first, with the C++
  # runtime whose exceptions it intercepts; Python's own allocations are not
  # for the leak check.
  execute_process(COMMAND ${C_COMPILER} -print-file-name=libasan.so OUTPUT_VARIABLE asan OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${C_COMPILER} -print-file-name=libstdc++.so.6 OUTPUT_VARIABLE cxx_runtime
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(APPEND python_run " LD_PRELOAD='${asan}:${cxx_runtime}' ASAN_OPTIONS=detect_leaks=0")
endif()
string(APPEND python_run " '${PYTHON3}' '${EXAMPLES_DIR}/pack.py'")
# The arguments as a shell writes them: a '[' and a ']' in two elements of
# a CMake list would join them into one.
# What the library decides: every refusal it makes, with its message from
# korvelin_status_message, and the packed files (the file handling around
# them is the command's own, and the end-to-end tests').
set(cases
  "an empty input|empty.txt"
  "an empty input named .yyy|empty.yyy"
  "a packed input|old.txt"
  "an extension of yyy|data.yyy"
  "no stamp|abc"
  "a stamp over several arguments|prog.c x '[v1' 'b]' c"
  "a long stamp|prog.c '[0123456789012345678901234567890123456789012345678901234567890123456789' more 'text]'")
set(compared 0)
foreach(case IN LISTS cases)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} what)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${case}" ${bar} -1 arguments)
  foreach(who command python)
    set(dir ${WORK_DIR}/compare/${compared}-${who})
    file(REMOVE_RECURSE ${dir})
    make_fixtures(${dir})
    if(who STREQUAL "command")
      set(run "'${prefix}/bin/korvelin'")
    else()
      set(run "${python_run}")
    endif()
    execute_process(COMMAND sh -c "exec ${run} ${arguments}" WORKING_DIRECTORY ${dir}
      RESULT_VARIABLE rc_${who} OUTPUT_VARIABLE out_${who} ERROR_VARIABLE err_${who})
    directory_state(${dir} files_${who})
  endforeach()
  if(NOT rc_command STREQUAL rc_python OR NOT out_command STREQUAL out_python OR
     NOT err_command STREQUAL err_python OR NOT files_command STREQUAL files_python)
    message(FATAL_ERROR "pack.py differs from korvelin for ${what} (${arguments}):\n"
      "korvelin: status ${rc_command}, stdout [${out_command}], stderr [${err_command}]\n"
      "pack.py:  status ${rc_python}, stdout [${out_python}], stderr [${err_python}]\n"
      "files: ${files_command}\n   vs: ${files_python}")
  endif()
  math(EXPR compared "${compared} + 1")
endforeach()
message(STATUS "pack.py ends as korvelin does in all ${compared} cases")

# 8. pack.py finds the library of a build of the checkout it lies in (here
#    a tree of its own, with the installed library as its build), without
#    LD_LIBRARY_PATH, so that the loader alone cannot find this one; with
#    none there, it names the way to one.
set(tree ${WORK_DIR}/checkout)
file(MAKE_DIRECTORY ${tree}/examples ${tree}/build/default ${tree}/run)
file(COPY_FILE ${EXAMPLES_DIR}/pack.py ${tree}/examples/pack.py)
string(REPLACE "env LD_LIBRARY_PATH='${prefix}/${KORVELIN_LIBDIR}'" "env -u LD_LIBRARY_PATH -u KORVELIN_LIBRARY"
  tree_run "${python_run}")
string(REPLACE "'${EXAMPLES_DIR}/pack.py'" "'${tree}/examples/pack.py'" tree_run "${tree_run}")
file(GLOB local_library /usr/local/lib/libkorvelin.so.1 /usr/local/lib/*/libkorvelin.so.1 /usr/lib/*/libkorvelin.so.1)
if(local_library)
  message(STATUS "pack.py without a library: not run, this machine has ${local_library} installed")
else()
  execute_process(COMMAND sh -c "exec ${tree_run} abc" WORKING_DIRECTORY ${run_dir}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT err MATCHES "KORVELIN_LIBRARY")
    message(FATAL_ERROR "pack.py with no library anywhere: status ${rc}, stderr [${err}]")
  endif()
endif()
file(CREATE_LINK ${prefix}/${KORVELIN_LIBDIR}/libkorvelin.so.1 ${tree}/build/default/libkorvelin.so.1 SYMBOLIC)
file(WRITE ${tree}/run/abc "abc")
execute_process(COMMAND sh -c "exec ${tree_run} abc" WORKING_DIRECTORY ${tree}/run
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS ${tree}/run/ABC.YYY)
  message(FATAL_ERROR "pack.py beside a build of its checkout: status ${rc}, stdout [${out}], stderr [${err}]")
endif()
file(SHA256 ${tree}/run/ABC.YYY got)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "pack.py beside a build of its checkout: ABC.YYY differs from ${GOLDEN_ABC}")
endif()
message(STATUS "pack.py finds the library of a build beside it")
