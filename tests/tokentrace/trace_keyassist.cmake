# keyassist over the simulator directly and through the trace module: each command gives the
# same output and exit status both ways; the change-pin run's PINs are nowhere in the trace's
# log; the doctor names the trace module and the module it forwards to.
# Every JSON document is checked against the shipped schema.
# -D: KEYASSIST, EMULATOR (empty natively), SIM_DIR, TRACE_DIR, TOKEN_FILE, SCHEMA_PYTHON,
# WORK_DIR.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/keyassist_json.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(log ${WORK_DIR}/trace.log)
if(EMULATOR)
    set(drive "Z:")
else()
    set(drive "")
endif()
unset(ENV{VXSIM_SCENARIO})
set(failures 0)

# use(direct|trace): the environment of the next run.
macro(use how)
    if("${how}" STREQUAL "direct")
        set(dir ${SIM_DIR})
        unset(ENV{PELLOX_TRACE_MODULE})
        unset(ENV{PELLOX_TRACE_FILE})
    else()
        set(dir ${TRACE_DIR})
        set(ENV{PELLOX_TRACE_MODULE} "${drive}${SIM_DIR}/${TOKEN_FILE}")
        set(ENV{PELLOX_TRACE_FILE} "${drive}${log}")
    endif()
    if(EMULATOR)
        set(ENV{WINEPATH} "Z:${dir}")
    else()
        set(ENV{LD_LIBRARY_PATH} "${dir}")
    endif()
endmacro()

# run(how input args...): keyassist's output and exit status into out_<how>, rc_<how>.
macro(run how input)
    use(${how})
    file(WRITE ${WORK_DIR}/input.txt "${input}")
    execute_process(COMMAND ${EMULATOR} ${KEYASSIST} ${ARGN} INPUT_FILE ${WORK_DIR}/input.txt
                    OUTPUT_VARIABLE out_${how} ERROR_VARIABLE err_${how}
                    RESULT_VARIABLE rc_${how})
endmacro()

# json_of(name text): the text is a valid keyassist JSON document.
function(json_of name text)
    file(WRITE ${WORK_DIR}/out.json "${text}")
    check_keyassist_json("${name}" ${WORK_DIR}/out.json)
endfunction()

# same(input args...): the command's output and status are the same both ways.
function(same input)
    run(direct "${input}" ${ARGN})
    run(trace "${input}" ${ARGN})
    if("--json" IN_LIST ARGN)
        json_of("keyassist ${ARGN} through the trace module" "${out_trace}")
    endif()
    if(NOT rc_direct STREQUAL rc_trace OR NOT out_direct STREQUAL out_trace)
        message(SEND_ERROR "keyassist ${ARGN}: differs through the trace module "
                           "(status ${rc_direct} / ${rc_trace})\n--- direct:\n${out_direct}"
                           "--- through the trace:\n${out_trace}${err_trace}")
        math(EXPR n "${failures} + 1")
        set(failures ${n} PARENT_SCOPE)
    else()
        message(STATUS "ok: keyassist ${ARGN}: the same, status ${rc_direct}")
    endif()
endfunction()

same("")
# The JSON names the moment expiry is judged at: the same moment both ways.
same("" --json --today 2026-12-24)
same("" init NOSUCHKEY --yes)
same("" --today 2040-01-01)
same("135790\nQw8e7R\nQw8e7R\n" change-pin PX2026000001)
same("111111\nQw8e7R\nQw8e7R\n" change-pin PX2026000001)

# The log: two lines per call, the first naming the caller, and no PIN of the runs, as text or
# as hex.
file(READ ${log} text)
string(REGEX MATCHALL "PinChange call=[0-9]+ caller=[^ ]+ slot=" changes "${text}")
list(LENGTH changes n)
if(NOT n EQUAL 2)
    message(SEND_ERROR "the trace log holds ${n} PinChange lines, not 2")
    math(EXPR failures "${failures} + 1")
endif()
foreach(pin 135790 Qw8e7R 111111 313335373930 517738653752)
    string(FIND "${text}" "${pin}" at)
    if(at GREATER -1)
        message(SEND_ERROR "the trace log holds the PIN ${pin}")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()

# The doctor through the trace module.
run(trace "" doctor)
string(REPLACE "+" "\\+" sim_pattern "${SIM_DIR}")
if(NOT out_trace MATCHES "call trace module \\(tokentrace\\).*forwards to [^\n]*${TOKEN_FILE}")
    message(SEND_ERROR "doctor does not name the trace module:\n${out_trace}")
    math(EXPR failures "${failures} + 1")
endif()
run(trace "" doctor --json)
json_of("doctor --json through the trace module" "${out_trace}")
string(JSON forwards ERROR_VARIABLE error GET "${out_trace}" load traceForwardsTo)
if(error OR NOT forwards MATCHES "${TOKEN_FILE}$")
    message(SEND_ERROR "doctor --json: no load.traceForwardsTo (${error}):\n${out_trace}")
    math(EXPR failures "${failures} + 1")
endif()
run(direct "" doctor --json)
json_of("doctor --json" "${out_direct}")
string(JSON forwards ERROR_VARIABLE error GET "${out_direct}" load traceForwardsTo)
if(NOT error)
    message(SEND_ERROR "doctor --json names a trace module over the simulator itself")
    math(EXPR failures "${failures} + 1")
endif()

# The bundle names the trace module's state and the library it forwards to.
run(trace "" bundle -o -)
json_of("bundle through the trace module" "${out_trace}")
string(JSON active ERROR_VARIABLE error GET "${out_trace}" environment trace active)
string(JSON forwards ERROR_VARIABLE error2 GET "${out_trace}" environment trace forwardsTo)
if(error OR error2 OR NOT active OR NOT forwards MATCHES "${TOKEN_FILE}$")
    message(SEND_ERROR "bundle: no environment.trace through the trace module:\n${out_trace}")
    math(EXPR failures "${failures} + 1")
endif()

# The doctor shows the trace's settings in force, where each came from, and where the log goes.
set(ENV{PELLOX_TRACE_MAX_SIZE_MB} 7)
run(trace "" doctor --json)
unset(ENV{PELLOX_TRACE_MAX_SIZE_MB})
string(JSON size ERROR_VARIABLE error GET "${out_trace}" load traceSettings maxSizeMB value)
string(JSON size_from ERROR_VARIABLE error2 GET "${out_trace}" load traceSettings maxSizeMB from)
string(JSON bytes_from ERROR_VARIABLE error3 GET "${out_trace}" load traceSettings bytes from)
string(JSON log_path ERROR_VARIABLE error4 GET "${out_trace}" load traceSettings logPath)
if(error OR error2 OR error3 OR error4 OR NOT size EQUAL 7 OR NOT size_from STREQUAL "environment"
   OR NOT bytes_from STREQUAL "default" OR NOT log_path STREQUAL "${drive}${log}")
    message(SEND_ERROR "doctor --json: load.traceSettings is not what is in force "
                       "(${size} ${size_from} ${bytes_from} ${log_path}):\n${out_trace}")
    math(EXPR failures "${failures} + 1")
endif()
run(trace "" doctor)
if(NOT out_trace MATCHES "Its settings: module=[^\n]* \\(environment\\), log=[^\n]*trace.log \\(environment\\)"
   OR NOT out_trace MATCHES "Its log: [^\n]*trace.log; where that cannot be written: ")
    message(SEND_ERROR "doctor does not show the trace's settings and log:\n${out_trace}")
    math(EXPR failures "${failures} + 1")
endif()

# A wrong PELLOX_TRACE_MODULE: the doctor gives the trace's own reason, with the path named,
# not the token library's refusal of its table.
use(trace)
set(ENV{PELLOX_TRACE_MODULE} "${drive}${WORK_DIR}/no-such-folder/${TOKEN_FILE}")
execute_process(COMMAND ${EMULATOR} ${KEYASSIST} doctor OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE rc)
if(rc EQUAL 0 OR NOT out MATCHES
   "Not usable: the real token library cannot be loaded: [^\n]*no-such-folder[^\n]*${TOKEN_FILE}"
   OR out MATCHES "refused to hand over")
    message(SEND_ERROR "doctor over a wrong PELLOX_TRACE_MODULE (status ${rc}):\n${out}${err}")
    math(EXPR failures "${failures} + 1")
endif()

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} check(s) failed")
endif()
