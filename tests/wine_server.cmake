# One Wine server for a whole test run, as the CTest fixture wine_server:
# started before the first test under Wine, ended after the last.
#
#   cmake -DACTION=start|stop -DWINESERVER=<wineserver> -DWINEPREFIX=<prefix> -DEMULATOR=<wine|command> -P wine_server.cmake
#
# A program under Wine that finds no server starts one, with Wine's system
# processes, and they keep the test's output pipes open until they end,
# seconds after it: about 2.5 s a test. Started here instead, with its
# output and theirs away from any pipe, they serve every test. A run cut
# short leaves no server behind for long: it ends itself once no program
# has used it for a minute.
cmake_minimum_required(VERSION 3.25)

set(ENV{WINEPREFIX} "${WINEPREFIX}")
set(ENV{WINEDEBUG} "-all")
if(ACTION STREQUAL "start" OR ACTION STREQUAL "stop")
  # Either way the prefix's server ends first, and -w waits until it is
  # gone: at the start, one left by a run cut short would refuse a second.
  execute_process(COMMAND ${WINESERVER} -k
    INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  execute_process(COMMAND ${WINESERVER} -w
    INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
else()
  message(FATAL_ERROR "ACTION must be start or stop, not '${ACTION}'")
endif()
if(ACTION STREQUAL "start")
  execute_process(COMMAND ${WINESERVER} -p60
    INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${WINESERVER} -p60 failed (${rc})")
  endif()
  # The system processes start with the first program, here wineboot.
  # EMULATOR comes as one argument, its words joined by '|'.
  string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
  execute_process(COMMAND ${EMULATOR} wineboot
    INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wineboot under the test run's server failed (${rc})")
  endif()
endif()
