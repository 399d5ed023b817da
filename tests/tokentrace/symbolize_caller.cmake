# The support page's way from a caller's offset to the export and its source line: a traced
# run's log names PelloxAssistDll.dll and offsets in it, and llvm-symbolizer, run beside the
# release's DLL and PDB as the page writes it, turns an offset into the library's function and
# file: the entry's call into the loader, a PinChange into the PIN change.
# -D: PROGRAM, FILTER (a case that calls every export through the trace), EMULATOR, SIM_DIR,
# TRACE_DIR, TOKEN_FILE, LOG (a log of its own), RELEASE_DIR.
cmake_minimum_required(VERSION 3.25)

file(REMOVE ${LOG})
set(ENV{WINEPATH} "Z:${TRACE_DIR}")
set(ENV{PELLOX_TRACE_MODULE} "Z:${SIM_DIR}/${TOKEN_FILE}")
set(ENV{PELLOX_TRACE_FILE} "Z:${LOG}")
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --gtest_filter=${FILTER}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${FILTER}: status ${rc}\n${out}${err}")
endif()
file(READ ${LOG} log)

foreach(case "SlotGetFunctionList|loader\\.cpp" "PinChange|change_pin\\.cpp")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 operation)
    list(GET case 1 source)
    if(NOT log MATCHES " ${operation} call=[0-9]+ caller=PelloxAssistDll\\.dll\\+(0x[0-9A-F]+)")
        message(FATAL_ERROR "no ${operation} call from PelloxAssistDll.dll in the log:\n${log}")
    endif()
    set(offset ${CMAKE_MATCH_1})
    execute_process(COMMAND llvm-symbolizer --obj=PelloxAssistDll.dll --relative-address ${offset}
                    WORKING_DIRECTORY ${RELEASE_DIR} OUTPUT_VARIABLE where RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT where MATCHES "${source}:[0-9]+")
        message(FATAL_ERROR "${operation} at ${offset}: not in ${source}:\n${where}")
    endif()
    message(STATUS "ok: ${operation} caller=PelloxAssistDll.dll+${offset}: ${where}")
endforeach()
