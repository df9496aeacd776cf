# Runs COMMAND (a ;-list) and fails unless it ends with status 2, having
# written nothing to standard output and MESSAGE to standard error: a
# refusal before any work, as a usage error is.
#
# usage: cmake -DCOMMAND=... -DMESSAGE=... -P expect_refusal.cmake
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${err}" "${MESSAGE}" at)
if(NOT status EQUAL 2 OR NOT out STREQUAL "" OR at EQUAL -1)
  message(FATAL_ERROR "expected status 2, no output and '${MESSAGE}' on standard error; "
                      "got status ${status}, output '${out}', standard error '${err}'")
endif()
