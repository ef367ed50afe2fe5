# The staged npm package as a user gets it: `npm pack --offline` in its
# folder, the tarball installed offline into a new project, and consumers
# there that import it and require it by name and pack; the tarball carries
# the licence, and no executable file.
#
#   cmake -DNPM=npm -DNODE=node -DPACKAGE_DIR=build/wasm/npm -DWORK_DIR=<scratch> -P install_check.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../install/run_step.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/consumer)
run_step("npm pack" ${NPM} pack --offline --silent --pack-destination ${WORK_DIR} WORKING_DIRECTORY ${PACKAGE_DIR})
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
file(WRITE ${WORK_DIR}/consumer/main.cjs [=[
const { readdirSync, statSync } = require('node:fs');
const { join } = require('node:path');
const { pack, version } = require('korvelin');
const { bytes, outputName } = pack(new TextEncoder().encode('abc'), 'abc.txt');
const start = Array.from(bytes.subarray(0, 22), (b) => b.toString(16).padStart(2, '0')).join(' ');
const dir = join(__dirname, 'node_modules', 'korvelin');
const executable = readdirSync(dir).filter((file) => statSync(join(dir, file)).mode & 0o111);
console.log(version, outputName, bytes.length, start);
console.log(readdirSync(dir).includes('LICENSE') ? 'licence' : 'no licence', `executable: ${executable.join(' ')}`);
]=])
run_step("npm install" ${NPM} install --offline --no-audit --no-fund --silent ${tarball} WORKING_DIRECTORY ${WORK_DIR}/consumer)
set(expected "ABC.TYT 128 76 fd 41 42 43 2e 54 58 54 00 20 20 00 05 f5 fb 3d b1 40 26 01 1a")
run_step("the consumer that imports it" ${NODE} main.js WORKING_DIRECTORY ${WORK_DIR}/consumer)
if(NOT step_output MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+ ${expected}\n$")
  message(FATAL_ERROR "the installed package packed 'abc' into:\n${step_output}expected: <version> ${expected}")
endif()
run_step("the consumer that requires it" ${NODE} main.cjs WORKING_DIRECTORY ${WORK_DIR}/consumer)
if(NOT step_output MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+ ${expected}\nlicence executable: \n$")
  message(FATAL_ERROR "the installed package, required:\n${step_output}expected: <version> ${expected}, its licence and no executable file")
endif()
message(STATUS "installed from ${tarball}: ${step_output}")
