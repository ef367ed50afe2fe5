# run_step(WHAT COMMAND...) for the install tests' scripts (run with -P):
# runs COMMAND (execute_process's keywords, WORKING_DIRECTORY say, may follow
# it) and ends the script with FATAL_ERROR, naming WHAT with the command's
# status and output, when it fails; its standard output is left in
# step_output.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()
