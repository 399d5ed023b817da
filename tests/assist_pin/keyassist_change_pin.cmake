# keyassist change-pin SERIAL driven through standard input, against the simulator's built-in
# demo key (serial PX2026000001, 10 tries). Each case gives the input lines, the exit status
# and a pattern the output must match; no output may contain a PIN of the input (HIDDEN).
# -D: KEYASSIST (the program), EMULATOR (empty natively), SIM_DIR, NO_LIBRARY_DIR (a folder
# without the token library), SCENARIO_DIR (this folder), WORK_DIR.
cmake_minimum_required(VERSION 3.25)

if(EMULATOR)
    set(ENV{WINEPATH} "Z:${SIM_DIR}")
else()
    set(ENV{LD_LIBRARY_PATH} "${SIM_DIR}")
endif()
file(MAKE_DIRECTORY ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/../tools/run_case.cmake)
set(RUN_CASE_COMMAND change-pin)

run_case(NAME "right old PIN, new PIN twice" STATUS 0 ARGS PX2026000001
         MATCH "OK .*The PIN was changed\\. Tries left: 10\\."
         INPUT 135790 Qw8e7R Qw8e7R HIDDEN 135790 Qw8e7R Qw8e7R)
run_case(NAME "a serial prefix selects the key" STATUS 0 ARGS PX2026
         MATCH "The PIN was changed"
         INPUT 135790 Qw8e7R Qw8e7R HIDDEN 135790 Qw8e7R Qw8e7R)
run_case(NAME "wrong old PIN" STATUS 1 ARGS PX2026000001
         MATCH "RESULT_PIN_INCORRECT.*old PIN is wrong.*Tries left: 9\\."
         INPUT 864209 Qw8e7R Qw8e7R HIDDEN 864209 Qw8e7R Qw8e7R)
run_case(NAME "no key named" STATUS 1 ARGS QZ9
         MATCH "ERR_KEY_NOT_FOUND.*nothing was sent"
         INPUT 135790 Qw8e7R Qw8e7R HIDDEN 135790 Qw8e7R Qw8e7R)
run_case(NAME "new PINs differ" STATUS 2 ARGS PX2026000001
         MATCH "differ\\. Nothing was sent"
         INPUT 135790 Qw8e7R Qw8e7S HIDDEN 135790 Qw8e7R Qw8e7S)
run_case(NAME "too short" STATUS 2 ARGS PX2026000001
         MATCH "too short.*Nothing was sent"
         INPUT 135790 Qw8e7 HIDDEN 135790 Qw8e7)
run_case(NAME "too long" STATUS 2 ARGS PX2026000001
         MATCH "too long.*Nothing was sent"
         INPUT 135790 Qw8e7RQw8e7RQw8e7 HIDDEN 135790 Qw8e7RQw8e7RQw8e7)
run_case(NAME "a bad character" STATUS 2 ARGS PX2026000001
         MATCH "other than 0-9.*Nothing was sent"
         INPUT 135790 Qw8e7- HIDDEN 135790 Qw8e7-)
run_case(NAME "a run of six" STATUS 2 ARGS PX2026000001
         MATCH "counting up or down \\(such as 123456.*Nothing was sent"
         INPUT 135790 Qw345678 HIDDEN 135790 Qw345678)
run_case(NAME "six equal characters" STATUS 2 ARGS PX2026000001
         MATCH "six equal characters in a row.*Nothing was sent"
         INPUT 135790 Qwzzzzzz HIDDEN 135790 Qwzzzzzz)
run_case(NAME "three pairs" STATUS 2 ARGS PX2026000001
         MATCH "three pairs counting.*Nothing was sent"
         INPUT 135790 Qw556677 HIDDEN 135790 Qw556677)
run_case(NAME "no old PIN" STATUS 2 ARGS PX2026000001
         MATCH "No PIN given"
         INPUT "" Qw8e7R Qw8e7R HIDDEN "" Qw8e7R Qw8e7R)
run_case(NAME "input ends early" STATUS 2 ARGS PX2026000001
         MATCH "input ended"
         INPUT 135790 HIDDEN 135790)

# Standard input closed: reading it fails at once, and the tool must stop with a clear message
# instead of reading again forever (the timeout catches a spin).
run_case(NAME "standard input closed" STATUS 2 CLOSED ARGS PX2026000001
         MATCH "The PIN could not be read from standard input \\(system error [0-9]+: [^\n]+\\)\\. Nothing was sent to the key\\."
         # The system's own text, exactly: its line end (CR LF) is not part of it.
         WINE_MATCH "\\(system error 1: Invalid function\\)\\. Nothing was sent")

# The tries left cannot be read back after the change (tries-unreadable.json): the change's own
# result is told, and that the count is unknown; never "not changed" for a change that was made.
host_dir(scenario ${SCENARIO_DIR}/tries-unreadable.json)
run_case(NAME "changed, tries unreadable" STATUS 0 ARGS PXTRIES01 ENV VXSIM_SCENARIO=${scenario}
         MATCH "OK .*The PIN was changed\\. The tries left could not be read from the key\\."
         INPUT 135790 Qw8e7R Qw8e7R HIDDEN 135790 Qw8e7R)
run_case(NAME "wrong old PIN, tries unreadable" STATUS 1 ARGS PXTRIES01
         ENV VXSIM_SCENARIO=${scenario}
         MATCH "RESULT_PIN_INCORRECT.*old PIN is wrong; the PIN was not changed\\. The tries left could not be read"
         INPUT 864209 Qw8e7R Qw8e7R HIDDEN 864209 Qw8e7R)

# A NUL byte inside a piped PIN is refused, not cut: nothing reaches the key. (The input is
# made by printf: a CMake string cannot hold a zero byte.)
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

# No PIN is asked for before the key (and the token library) is found: no prompt appears.
run_case(NAME "no such key: no PIN asked for" STATUS 1 ARGS QZ9 LIBPATH ${SIM_DIR}
         MATCH "ERR_KEY_NOT_FOUND.*nothing was sent to any key" INPUT 135790 Qw8e7R Qw8e7R
         HIDDEN "PIN: ")
run_case(NAME "no token library: no PIN asked for" STATUS 1 ARGS PX2026000001
         LIBPATH ${NO_LIBRARY_DIR}
         MATCH "Listing the keys: 0xFFFFFFF5 RESULT_TOKEN_UNAVAILABLE.*No PIN was asked for"
         INPUT 135790 Qw8e7R Qw8e7R HIDDEN "PIN: ")
