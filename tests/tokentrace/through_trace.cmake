# One case of a program built again from another folder's tests, run through the trace module
# with a log of its own: it passes, and the log shows that its calls went through the trace
# (the simulator found first would pass the case too, with an empty log).
# -D: PROGRAM, FILTER (its case), EMULATOR (empty natively), SIM_DIR, TRACE_DIR, TOKEN_FILE,
# LOG.
cmake_minimum_required(VERSION 3.25)

file(REMOVE ${LOG})
if(EMULATOR)
    set(ENV{WINEPATH} "Z:${TRACE_DIR}")
    set(ENV{PELLOX_TRACE_MODULE} "Z:${SIM_DIR}/${TOKEN_FILE}")
    set(ENV{PELLOX_TRACE_FILE} "Z:${LOG}")
else()
    set(ENV{LD_LIBRARY_PATH} "${TRACE_DIR}")
    set(ENV{PELLOX_TRACE_MODULE} "${SIM_DIR}/${TOKEN_FILE}")
    set(ENV{PELLOX_TRACE_FILE} "${LOG}")
endif()
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --gtest_filter=${FILTER}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "1 test")
    message(FATAL_ERROR "${FILTER}: status ${rc}\n${out}${err}")
endif()
if(NOT EXISTS ${LOG})
    message(FATAL_ERROR "${FILTER}: no trace log: the calls did not go through the trace")
endif()
file(STRINGS ${LOG} lines)
list(LENGTH lines n)
list(FILTER lines INCLUDE REGEX " SlotGetFunctionList call=[0-9]+ module=\"[^\"]*\" -> 0x00000000 ")
list(LENGTH lines entries)
if(n LESS 10 OR entries LESS 1)
    message(FATAL_ERROR "${FILTER}: the trace log holds ${n} lines, ${entries} of the entry")
endif()
math(EXPR n "${n} / 2")
message(STATUS "ok: ${FILTER}: ${n} calls through the trace, two lines each")
