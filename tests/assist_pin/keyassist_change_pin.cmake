# keyassist change-pin SERIAL driven through standard input, against the simulator's built-in
# demo key (serial PX2026000001, 10 tries). Each case gives the input lines, the exit status
# and a pattern the output must match; no output may contain a PIN of the input (HIDDEN).
# The scripted token library (tests/modules/scripted.cpp) gives the answers the simulator
# cannot, and its log shows what reached a key.
# -D: KEYASSIST (the program), EMULATOR (empty natively), SIM_DIR, NO_LIBRARY_DIR (a folder
# without the token library), SCRIPTED_DIR (the scripted module's folder), SCENARIO_DIR (this
# folder), WORK_DIR.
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
         MATCH "^Changing the PIN of key PX2026000001 \\(slot 1\\)\\.\n" "Old PIN \\(10 tries left\\): "
               "OK .*The PIN was changed\\. Tries left: 10\\."
         INPUT 135790 Qw8e7R Qw8e7R HIDDEN 135790 Qw8e7R Qw8e7R)
# The runs docs/keyassist.md shows, word for word (standard output, then standard error).
run_case(NAME "a serial prefix selects the key" STATUS 0 ARGS PX2026
         MATCH "^Changing the PIN of key PX2026000001 \\(slot 1\\)\\.\nChangePIN: 0x00000000 OK \\(success\\)\nThe PIN was changed\\. Tries left: 10\\.\nOld PIN \\(10 tries left\\): New PIN: New PIN again: $"
         INPUT 135790 Qw8e7R Qw8e7R HIDDEN 135790 Qw8e7R Qw8e7R)
run_case(NAME "the documented wrong old PIN" STATUS 1 ARGS PX2026
         MATCH "^Changing the PIN of key PX2026000001 \\(slot 1\\)\\.\nChangePIN: 0x8009FF06 RESULT_PIN_INCORRECT \\(the old PIN is wrong\\)\nThe old PIN is wrong; the PIN was not changed\\. Tries left: 9\\.\nOld PIN \\(10 tries left\\): New PIN: New PIN again: $"
         INPUT 864209 Qw8e7R Qw8e7R)
run_case(NAME "the documented weak new PIN" STATUS 2 ARGS PX2026
         MATCH "^Changing the PIN of key PX2026000001 \\(slot 1\\)\\.\nThe new PIN holds six characters counting up or down \\(such as 123456 or fedcba\\)\\. Nothing was sent to the key\\.\nA PIN has 6 to 16 characters from 0-9, a-z and A-Z, with no six characters counting up or down, no six equal characters and no three pairs counting up or down\\.\nOld PIN \\(10 tries left\\): New PIN: $"
         INPUT 135790 123456)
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
# Without --force nothing is asked for, since whether this is the last try is not known.
run_case(NAME "tries unreadable: no PIN asked for" STATUS 1 ARGS PXTRIES01
         ENV VXSIM_SCENARIO=${scenario}
         MATCH "The tries left could not be read from key PXTRIES01 \\(PinGetInfo: 0xE0603999[^\n]*\\), so whether this is its last try is not known\\. No PIN was asked for; nothing was sent to the key\\. To go on anyway, run the command again with --force\\."
         INPUT 135790 Qw8e7R Qw8e7R HIDDEN "PIN (")
run_case(NAME "changed, tries unreadable" STATUS 0 ARGS PXTRIES01 --force
         ENV VXSIM_SCENARIO=${scenario}
         MATCH "Old PIN \\(tries left not known\\): "
               "OK .*The PIN was changed\\. The tries left could not be read from the key\\."
         INPUT 135790 Qw8e7R Qw8e7R HIDDEN 135790 Qw8e7R)
run_case(NAME "wrong old PIN, tries unreadable" STATUS 1 ARGS PXTRIES01 --force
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

# ChangePIN reads its count with handle 0 when ApplicationOpen fails, and handle 0 is the slot
# of another key here (open-fails.json: PXZERO in slot 0 with 7 tries). That count is never
# shown: the tool reads the count again itself, and says so when it cannot.
foreach(fault IN ITEMS once always)
    if(fault STREQUAL "once")
        set(shown "The PIN was changed\\. Tries left: 10\\. ChangePIN's own read of the tries gave 7, which the key does not confirm\\.")
    else()
        set(shown "The PIN was changed\\. The tries left could not be read from the key\\.")
    endif()
    host_dir(scenario ${SCENARIO_DIR}/open-fails-${fault}.json)
    run_case(NAME "ApplicationOpen fails for ChangePIN (${fault})" STATUS 0 ARGS PXA1 --force
             ENV VXSIM_SCENARIO=${scenario} MATCH "${shown}" INPUT 135790 Qw8e7R Qw8e7R
             HIDDEN "Tries left: 7")
endforeach()

# The scripted token library: PXA1 in slot 1 unless a case lists other keys; TRIES are the
# answers of the successive PinGetInfo calls (the tool's own read, ChangePIN's, the tool's
# again), CODE what PinChange answers. Each case gives the status, the pattern of the output
# and the pattern of the log of what reached a key (NOTHING_SENT: nothing did).
set(lines 135790 Qw8e7R Qw8e7R)
# pin_case(NAME what STATUS n [KEYS hex,...] [TRIES answers] [CODE hex] [ARGS more] MATCH
#          patterns [LOG pattern | NOTHING_SENT] [INPUT lines] [ENV more] [HIDDEN texts]):
#          change-pin of PXA1 (or ARGS). With NOTHING_SENT no prompt may show either, unless
#          ASKED (the PINs are asked for, then nothing is sent).
function(pin_case)
    cmake_parse_arguments(P "NOTHING_SENT;ASKED" "NAME;STATUS;KEYS;TRIES;CODE;LOG"
                          "ARGS;MATCH;INPUT;ENV;HIDDEN" ${ARGN})
    if(NOT P_KEYS)
        set(P_KEYS 50584131)
    endif()
    if(NOT P_ARGS)
        set(P_ARGS PXA1)
    endif()
    if(NOT DEFINED P_INPUT)
        set(P_INPUT ${lines})
    endif()
    set(sent "")
    if(P_NOTHING_SENT)
        set(sent NOTHING_SENT)
        if(NOT P_ASKED)
            list(APPEND P_HIDDEN "Old PIN")
        endif()
    elseif(P_LOG)
        set(sent LOG "${P_LOG}")
    endif()
    scripted_case(NAME "${P_NAME}" STATUS ${P_STATUS} LIBPATH ${SCRIPTED_DIR} ${sent}
                  ARGS ${P_ARGS}
                  ENV SCRIPTED_KEYS=${P_KEYS} SCRIPTED_TRIES=${P_TRIES} SCRIPTED_PIN_CHANGE=${P_CODE}
                      ${P_ENV}
                  MATCH ${P_MATCH} INPUT ${P_INPUT} HIDDEN 135790 Qw8e7R ${P_HIDDEN})
endfunction()

set(changed "^PinChange slot=1 old=6\n$")
pin_case(NAME "changed" STATUS 0 TRIES 10 LOG "${changed}"
         MATCH "Old PIN \\(10 tries left\\): " "The PIN was changed\\. Tries left: 10\\.\n")
# A result from 1 to 5 is a count only when it is the count ChangePIN left.
foreach(n RANGE 1 5)
    pin_case(NAME "ChangePIN answers the count ${n}" STATUS 1 TRIES 10,${n} LOG "${changed}"
             MATCH "ChangePIN: 0x0000000${n}" "\nTries left: ${n}\\. With five tries or fewer left the library reports only the count, not whether the PIN was changed")
    pin_case(NAME "the token library answers ${n} with 10 tries left" STATUS 1 TRIES 10
             CODE ${n} LOG "${changed}"
             MATCH "The token library answered the change with code ${n}, not a count of tries: whether the PIN was changed is not known\\. Tries left: 10\\.")
endforeach()
pin_case(NAME "a failing PinGetInfo writes 0 after a change" STATUS 1 TRIES 10,0!,10
         LOG "${changed}" HIDDEN "was not changed" "contact the bank"
         MATCH "ChangePIN read the tries left as 0 \\(a locked PIN\\), but the key now reports 10 tries left: whether the PIN was changed is not known")
pin_case(NAME "a failing PinGetInfo writes 0, the count unreadable again" STATUS 1
         TRIES 10,0!,! LOG "${changed}" HIDDEN "was not changed" "contact the bank"
         MATCH "but the tries left could not be read again from the key: whether the PIN was changed is not known")
pin_case(NAME "locked by the change" STATUS 1 TRIES 2,0 CODE E0603007 LOG "${changed}"
         MATCH "The PIN is locked: no tries are left\\. The PIN was not changed\\.\nTo have the PIN unlocked, contact the bank and quote the key's serial number, PXA1\\.")
pin_case(NAME "locked by PinChange's answer" STATUS 1 TRIES 10 CODE E0616983 LOG "${changed}"
         MATCH "The key reports the PIN locked[;] the PIN was not changed\\.\nTo have the PIN unlocked, contact the bank")
pin_case(NAME "a wrong old PIN" STATUS 1 TRIES 10,9 CODE E0603007 LOG "${changed}"
         MATCH "RESULT_PIN_INCORRECT.*The old PIN is wrong[;] the PIN was not changed\\. Tries left: 9\\.")
pin_case(NAME "the key refused the new PIN" STATUS 1 TRIES 10 CODE E0603008 LOG "${changed}"
         MATCH "RESULT_PIN_INVALID.*The key refused the PIN[;] it was not changed\\. Tries left: 10\\.")

# The tries left before any PIN: one try or none left, or a count that cannot be read, stop
# the command unless --force is given.
pin_case(NAME "one try left" STATUS 2 TRIES 1 NOTHING_SENT
         MATCH "^Changing the PIN of key PXA1 \\(slot 1\\)\\.\nKey PXA1 has 1 try left: a wrong old PIN now locks its PIN\\. No PIN was asked for[;] nothing was sent to the key\\. To go on anyway, run the command again with --force\\.\n$")
pin_case(NAME "one try left, --force" STATUS 1 TRIES 1 ARGS PXA1 --force LOG "${changed}"
         MATCH "Going on, as --force was given\\.\n" "Old PIN \\(1 try left\\): " "Tries left: 1\\.")
pin_case(NAME "two tries left" STATUS 0 TRIES 2,10 LOG "${changed}"
         MATCH "Old PIN \\(2 tries left\\): " "The PIN was changed\\. Tries left: 10\\.")
pin_case(NAME "no tries left" STATUS 2 TRIES 0 NOTHING_SENT
         MATCH "The PIN of key PXA1 is locked: no tries are left\\. No PIN was asked for[;] nothing was sent to the key\\..*\nTo have the PIN unlocked, contact the bank and quote the key's serial number, PXA1\\.\n$")
pin_case(NAME "no tries left, --force" STATUS 1 TRIES 0 CODE E0616983 ARGS PXA1 --force
         LOG "${changed}" MATCH "Old PIN \\(0 tries left\\): " "The PIN is locked: no tries are left")
pin_case(NAME "the tries unreadable" STATUS 1 TRIES ! NOTHING_SENT
         MATCH "The tries left could not be read from key PXA1 \\(PinGetInfo: 0xE0603002")
pin_case(NAME "ApplicationOpen fails for the tries" STATUS 1 TRIES 10 NOTHING_SENT
         ENV SCRIPTED_OPEN=fail MATCH "\\(ApplicationOpen: 0xE0603002")

# Which key: the first listed key the text begins must have the text as its serial, or be the
# only key the text begins (ChangePIN itself takes the first one).
pin_case(NAME "two keys begin with the text" STATUS 2 KEYS 50584131,50584132 ARGS PXA
         NOTHING_SENT
         MATCH "^PXA begins the serial numbers of 2 keys present:\n  PXA1 \\(slot 1\\)\n  PXA2 \\(slot 2\\)\nChangePIN would change the first of them, key PXA1 \\(slot 1\\)\\.\nGive the whole serial number of the key to change\\. No PIN was asked for[;] nothing was sent to any key\\.\n$")
pin_case(NAME "the whole serial of a key listed after one it begins" STATUS 2
         KEYS 5058413132,50584131 NOTHING_SENT
         MATCH "ChangePIN would change the first of them, key PXA12 \\(slot 1\\)\\.\nKey PXA1 \\(slot 2\\) cannot be named apart from key PXA12 \\(slot 1\\), listed before it: unplug that key to change this one\\.")
pin_case(NAME "two keys with the same serial" STATUS 2 KEYS 50584131,50584131 NOTHING_SENT
         MATCH "ChangePIN would change the first of them, key PXA1 \\(slot 1\\)\\.\nKey PXA1 \\(slot 2\\) cannot be named apart from key PXA1 \\(slot 1\\)")
pin_case(NAME "the whole serial of the first key it begins" STATUS 0 KEYS 50584131,5058413132
         LOG "${changed}" MATCH "Changing the PIN of key PXA1 \\(slot 1\\)")
pin_case(NAME "the beginning of one key only" STATUS 0 KEYS 505842,5058413132 ARGS PXA
         LOG "^PinChange slot=2 old=6\n$" MATCH "Changing the PIN of key PXA12 \\(slot 2\\)")
# The keys listed again right before ChangePIN: the key named must still be the one it takes.
set(moved 50584131)
set(preceded 5058413132,50584131)
set(gone 505842)
set(taken 5058413132)
set(taken_slot SCRIPTED_LATER_SLOT=1)
foreach(what IN ITEMS moved preceded gone taken)
    pin_case(NAME "the key named ${what} before ChangePIN" STATUS 2 NOTHING_SENT ASKED
             ENV SCRIPTED_KEYS_LATER=${${what}} SCRIPTED_SWITCH_AFTER=1 ${${what}_slot}
             MATCH "The keys present changed since key PXA1 \\(slot 1\\) was named: the first key matching its serial number is now [^\n]*\\. Nothing was sent to any key[;] run the command again\\.")
endforeach()

# PINs at the reader's limit, with LF and with CR LF line ends: 255 characters are read and
# sent whole, 256 are refused before anything is sent; CR LF is one line end.
string(REPEAT 7 255 pin255)
string(REPEAT 7 256 pin256)
foreach(end IN ITEMS "" "\r")
    if(end STREQUAL "")
        set(name LF)
    else()
        set(name "CR LF")
    endif()
    pin_case(NAME "a PIN of 255 characters, ${name}" STATUS 0 TRIES 10
             INPUT "${pin255}${end}" "Qw8e7R${end}" "Qw8e7R${end}"
             LOG "^PinChange slot=1 old=255\n$" MATCH "The PIN was changed")
    pin_case(NAME "a PIN of 256 characters, ${name}" STATUS 2 TRIES 10 NOTHING_SENT ASKED
             INPUT "${pin256}${end}" "Qw8e7R${end}" "Qw8e7R${end}"
             MATCH "The PIN is longer than 255 characters[;] nothing was sent to the key\\.")
    pin_case(NAME "every line ends in ${name}" STATUS 0 TRIES 10 LOG "${changed}"
             INPUT "135790${end}" "Qw8e7R${end}" "Qw8e7R${end}" MATCH "The PIN was changed")
endforeach()
# A CR inside a line is kept: the new PIN then breaks the policy.
pin_case(NAME "a CR inside a line" STATUS 2 NOTHING_SENT ASKED INPUT 135790 "Qw8\re7R" "Qw8\re7R"
         MATCH "other than 0-9")
