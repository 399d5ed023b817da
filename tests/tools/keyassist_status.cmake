# keyassist's exit status and what it says, command by command: 0 success, 1 a result other
# than success, 2 declined or bad input, 3 usage error. Each case gives the folder the search
# finds (LIBPATH, or none), the input lines (or CLOSED), the arguments, the status and the
# patterns the output must match.
# -D: KEYASSIST (the program), EMULATOR (empty natively), SIM_DIR, EMPTY_DIR, WORK_DIR.
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/run_case.cmake)

run_case(NAME "--help tells the exit statuses" STATUS 0 ARGS --help
         MATCH "doctor" "Exit status:\n  0  success\n  1  the library answered a result other"
               "\n  2  declined or bad input" "\n  3  usage error")
run_case(NAME "an unknown option is a usage error" STATUS 3 ARGS --no-such-option)
run_case(NAME "an unknown command is a usage error" STATUS 3 ARGS no-such-command)
run_case(NAME "init without a serial is a usage error" STATUS 3 ARGS init)
run_case(NAME "init names the key a prefix matched" STATUS 2 LIBPATH ${SIM_DIR}
         ARGS init PX2026 INPUT no
         MATCH "Key PX2026000001 matches PX2026\\.\n"
               "Initialising key PX2026000001 erases what it holds" "Not initialised")
run_case(NAME "init refused at the end of input" STATUS 2 LIBPATH ${SIM_DIR}
         ARGS init PX2026000001 MATCH "Not initialised")
run_case(NAME "init with standard input closed" STATUS 2 LIBPATH ${SIM_DIR} CLOSED
         ARGS init PX2026000001 MATCH "Not initialised")
run_case(NAME "a command's help tells the exit statuses too" STATUS 0 ARGS doctor --help
         MATCH "--dir" "Exit status:\n  0  success\n")
run_case(NAME "init confirmed" STATUS 0 LIBPATH ${SIM_DIR} ARGS init PX2026 INPUT yes
         MATCH "InitializeUSBKey\\(PX2026000001\\): 0x00000000 OK")
run_case(NAME "init of a key not present" STATUS 1 LIBPATH ${SIM_DIR} ARGS init QZ9 --yes
         MATCH "No key present has a serial number beginning with QZ9; nothing was initialised"
               "0xE0600006 ERR_KEY_NOT_FOUND")
run_case(NAME "init without the token library" STATUS 1 ARGS init PX2026 INPUT yes
         MATCH "Listing the keys: 0xFFFFFFF5 RESULT_TOKEN_UNAVAILABLE" "Not initialised")
run_case(NAME "the report without the token library" STATUS 1
         MATCH "0xFFFFFFF5 RESULT_TOKEN_UNAVAILABLE"
               "the token library cannot be used: run \"keyassist doctor\" to see why")
run_case(NAME "the report" STATUS 0 LIBPATH ${SIM_DIR} MATCH "serial: PX2026000001")
# wait: --timeout 0 checks once; values outside 0 to a week are usage errors that name the
# range in plain numbers. The test machine has no key of the bank's models.
run_case(NAME "wait --timeout 0 checks once" STATUS 1 ARGS wait --timeout 0
         MATCH "^No key is plugged in\\.\n$")
foreach(bad abc 9.3e9 604801 -1 inf)
    run_case(NAME "wait --timeout ${bad} is a usage error" STATUS 3 ARGS wait --timeout ${bad}
             MATCH "--timeout: [^\n]*a number of seconds from 0 to 604800 \\(")
endforeach()
run_case(NAME "wait --json" STATUS 1 ARGS wait --timeout 0 --json
         MATCH "^{\n  \"keyPluggedIn\": false,\n  \"timeoutSeconds\": 0\\.0\n}\n$")
run_case(NAME "wait, --json before the command" STATUS 1 ARGS --json wait --timeout 0.01
         MATCH "\"keyPluggedIn\": false" "\"timeoutSeconds\": 0\\.01")
run_case(NAME "devices --json" STATUS 0 ARGS devices --json
         MATCH "\"interfaces\": ." "\"keysCounted\": 0"
               "\"listedModels\": .\n *{\n *\"product\": \"7A15\",\n *\"vendor\": \"4C2B\""
               "\"usbWithoutHid\": .")
file(REMOVE ${WORK_DIR}/input.txt)
