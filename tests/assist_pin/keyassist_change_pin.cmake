# keyassist change-pin SERIAL driven through standard input, against the simulator's built-in
# demo key (serial PX2026000001, 10 tries). Each case gives the input lines, the exit status
# and a pattern the output must match; no output may contain a PIN of the input (HIDDEN).
# -D: KEYASSIST (the program), EMULATOR (empty natively), SIM_DIR, WORK_DIR.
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
         MATCH "The PIN could not be read from standard input \\(system error [0-9]+: [^\n]+\\)\\. Nothing was sent to the key\\.")
