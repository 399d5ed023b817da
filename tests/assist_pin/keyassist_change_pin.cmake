# keyassist change-pin SERIAL driven through standard input, against the simulator's built-in
# demo key (serial PX2026000001, 10 tries). Each case gives the input lines, the exit status
# and a pattern the output must match; no output may contain a PIN of the input.
# -D: KEYASSIST (the program), EMULATOR (empty natively), SIM_DIR, EMPTY_DIR (a folder without
# the token library), SCENARIO_DIR (this folder), WORK_DIR.
cmake_minimum_required(VERSION 3.25)

if(EMULATOR)
    set(ENV{WINEPATH} "Z:${SIM_DIR}")
else()
    set(ENV{LD_LIBRARY_PATH} "${SIM_DIR}")
endif()
file(MAKE_DIRECTORY ${WORK_DIR})

set(failures 0)
# run_case(what serial status pattern line...)
function(run_case what serial status pattern)
    set(input "")
    foreach(line IN LISTS ARGN)
        string(APPEND input "${line}\n")
    endforeach()
    file(WRITE ${WORK_DIR}/input.txt "${input}")
    execute_process(COMMAND ${EMULATOR} ${KEYASSIST} change-pin ${serial}
                    INPUT_FILE ${WORK_DIR}/input.txt
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    file(REMOVE ${WORK_DIR}/input.txt)
    set(ok TRUE)
    if(NOT rc STREQUAL status)
        message(SEND_ERROR "${what}: exit status ${rc}, expected ${status}")
        set(ok FALSE)
    endif()
    if(NOT out MATCHES "${pattern}")
        message(SEND_ERROR "${what}: the output does not match \"${pattern}\"")
        set(ok FALSE)
    endif()
    foreach(line IN LISTS ARGN)
        string(FIND "${out}${err}" "${line}" at)
        if(NOT line STREQUAL "" AND at GREATER -1)
            message(SEND_ERROR "${what}: the output holds a PIN of the input")
            set(ok FALSE)
        endif()
    endforeach()
    if(ok)
        message(STATUS "ok: ${what}")
    else()
        message(STATUS "output of ${what}:\n${out}")
    endif()
endfunction()

run_case("right old PIN, new PIN twice" PX2026000001 0
         "OK .*The PIN was changed\\. Tries left: 10\\." 135790 Qw8e7R Qw8e7R)
run_case("a serial prefix selects the key" PX2026 0 "The PIN was changed" 135790 Qw8e7R Qw8e7R)
run_case("wrong old PIN" PX2026000001 1 "RESULT_PIN_INCORRECT.*old PIN is wrong.*Tries left: 9\\."
         864209 Qw8e7R Qw8e7R)
run_case("no key named" QZ9 1 "ERR_KEY_NOT_FOUND.*nothing was sent" 135790 Qw8e7R Qw8e7R)
run_case("new PINs differ" PX2026000001 2 "differ\\. Nothing was sent" 135790 Qw8e7R Qw8e7S)
run_case("too short" PX2026000001 2 "too short.*Nothing was sent" 135790 Qw8e7)
run_case("too long" PX2026000001 2 "too long.*Nothing was sent" 135790 Qw8e7RQw8e7RQw8e7)
run_case("a bad character" PX2026000001 2 "other than 0-9.*Nothing was sent" 135790 Qw8e7-)
run_case("a run of six" PX2026000001 2 "counting up or down \\(such as 123456.*Nothing was sent"
         135790 Qw345678)
run_case("six equal characters" PX2026000001 2 "six equal characters in a row.*Nothing was sent"
         135790 Qwzzzzzz)
run_case("three pairs" PX2026000001 2 "three pairs counting.*Nothing was sent" 135790 Qw556677)
run_case("no old PIN" PX2026000001 2 "No PIN given" "" Qw8e7R Qw8e7R)
run_case("input ends early" PX2026000001 2 "input ended" 135790)

# Standard input closed: reading it fails at once, and the tool must stop with a clear message
# instead of reading again forever (the timeout catches a spin).
execute_process(COMMAND bash -c "exec \"$@\" <&-" keyassist ${EMULATOR} ${KEYASSIST} change-pin
                        PX2026000001
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc STREQUAL 2 OR NOT out MATCHES "The PIN could not be read from standard input \\(system error [0-9]+: [^\n]+\\)\\. Nothing was sent to the key\\.")
    message(SEND_ERROR "standard input closed: exit status ${rc}, expected 2; output:\n${out}${err}")
else()
    message(STATUS "ok: standard input closed")
endif()

# The tries left cannot be read back after the change (tries-unreadable.json): the change's own
# result is told, and that the count is unknown; never "not changed" for a change that was made.
if(EMULATOR)
    set(ENV{VXSIM_SCENARIO} "Z:${SCENARIO_DIR}/tries-unreadable.json")
else()
    set(ENV{VXSIM_SCENARIO} "${SCENARIO_DIR}/tries-unreadable.json")
endif()
run_case("changed, tries unreadable" PXTRIES01 0
         "OK .*The PIN was changed\\. The tries left could not be read from the key\\." 135790
         Qw8e7R Qw8e7R)
run_case("wrong old PIN, tries unreadable" PXTRIES01 1
         "RESULT_PIN_INCORRECT.*old PIN is wrong; the PIN was not changed\\. The tries left could not be read"
         864209 Qw8e7R Qw8e7R)
unset(ENV{VXSIM_SCENARIO})

# A NUL byte inside a piped PIN is refused, not cut: nothing reaches the key.
foreach(at IN ITEMS old new again)
    if(at STREQUAL "old")
        set(lines "135\\x00790\\nQw8e7R\\nQw8e7R\\n")
    elseif(at STREQUAL "new")
        set(lines "135790\\nQw8e7R\\x00tail\\nQw8e7R\\x00other\\n")
    else()
        set(lines "135790\\nQw8e7R\\nQw8e7R\\x00\\n")
    endif()
    execute_process(COMMAND bash -c "printf '${lines}' | \"$@\" change-pin PX2026000001" keyassist
                            ${EMULATOR} ${KEYASSIST}
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
    if(NOT rc STREQUAL 2 OR NOT out MATCHES "The PIN holds a zero byte \\(NUL\\), which a PIN cannot hold; nothing was sent to the key\\.")
        message(SEND_ERROR "a NUL in the ${at} PIN: exit status ${rc}, expected 2; output:\n${out}${err}")
    else()
        message(STATUS "ok: a NUL in the ${at} PIN")
    endif()
endforeach()

# No PIN is asked for before the key (and the token library) is found.
foreach(what IN ITEMS "no such key" "no token library")
    if(what STREQUAL "no such key")
        set(serial QZ9)
        set(libpath ${SIM_DIR})
        set(pattern "ERR_KEY_NOT_FOUND.*nothing was sent to any key")
    else()
        set(serial PX2026000001)
        set(libpath ${EMPTY_DIR})
        set(pattern "Listing the keys: 0xFFFFFFF5 RESULT_TOKEN_UNAVAILABLE.*No PIN was asked for")
    endif()
    if(EMULATOR)
        set(env "WINEPATH=Z:${libpath}")
    else()
        set(env "LD_LIBRARY_PATH=${libpath}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${EMULATOR} ${KEYASSIST} change-pin
                            ${serial}
                    INPUT_FILE ${CMAKE_CURRENT_LIST_FILE}
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
    if(NOT rc STREQUAL 1 OR NOT out MATCHES "${pattern}" OR err MATCHES "PIN: ")
        message(SEND_ERROR "${what}: exit status ${rc}, expected 1, and no prompt; output:\n${out}${err}")
    else()
        message(STATUS "ok: ${what}: no PIN asked for")
    endif()
endforeach()
