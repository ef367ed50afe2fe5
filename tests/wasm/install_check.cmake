# The staged npm package as a user gets it: `npm pack --offline` in its
# folder, the tarball installed offline into a new project, and a consumer
# there that imports it by name and packs.
#
#   cmake -DNPM=npm -DNODE=node -DPACKAGE_DIR=build/wasm/npm -DWORK_DIR=<scratch> -P install_check.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${result}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/consumer)
run(${NPM} pack --offline --silent --pack-destination ${WORK_DIR} WORKING_DIRECTORY ${PACKAGE_DIR})
file(GLOB tarball ${WORK_DIR}/korvelin-*.tgz)
if(NOT tarball)
  message(FATAL_ERROR "npm pack left no tarball in ${WORK_DIR}")
endif()

file(WRITE ${WORK_DIR}/consumer/package.json "{ \"name\": \"consumer\", \"private\": true, \"type\": \"module\" }\n")
# "abc" packed, as tests/golden/abc.lzh holds it.
file(WRITE ${WORK_DIR}/consumer/main.js [=[
import { pack, version } from 'korvelin';
const { bytes, outputName } = pack(new TextEncoder().encode('abc'), 'abc.txt');
const start = Array.from(bytes.subarray(0, 22), (b) => b.toString(16).padStart(2, '0')).join(' ');
console.log(version, outputName, bytes.length, start);
]=])
run(${NPM} install --offline --no-audit --no-fund --silent ${tarball} WORKING_DIRECTORY ${WORK_DIR}/consumer)
run(${NODE} main.js WORKING_DIRECTORY ${WORK_DIR}/consumer)
set(expected "ABC.TYT 128 76 fd 41 42 43 2e 54 58 54 00 20 20 00 05 f5 fb 3d b1 40 26 01 1a")
if(NOT output MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+ ${expected}\n$")
  message(FATAL_ERROR "the installed package packed 'abc' into:\n${output}expected: <version> ${expected}")
endif()
message(STATUS "installed from ${tarball}: ${output}")
