# keyassist's exit status and what it says, command by command: 0 every question answered
# (init: the key known to be initialised), 1 a failure reported by the library or the token
# library (init: not known to be done), 2 declined or bad input, 3 usage error. Each case gives
# the folder the search finds (LIBPATH, or none), extra variables (ENV), the input lines (or
# CLOSED), the arguments, the status, the patterns the output must match and, for the scripted
# token library, the pattern its log of key changes must match (LOG; NOTHING_SENT: no change).
# -D: KEYASSIST (the program), EMULATOR (empty natively), SIM_DIR, EMPTY_DIR, SCRIPTED_DIR
# (tests/modules/scripted.cpp), SCENARIO_DIR (this folder), WORK_DIR.
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/run_case.cmake)

run_case(NAME "--help tells the exit statuses" STATUS 0 ARGS --help
         MATCH "doctor" "Exit status:\n  0  every question was answered"
               "\n  1  the library or the token library reported a failure anywhere in the run"
               "\n  2  declined or bad input" "\n  3  usage error" "\n  4  internal error")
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
         MATCH "--dir" "Exit status:\n  0  every question was answered")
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
run_case(NAME "the report as JSON without the token library" STATUS 1 ARGS --json
         MATCH "\"keyList\": {\n *\"ambiguous\": false,\n *\"state\": \"notChecked\"")
run_case(NAME "the report" STATUS 0 LIBPATH ${SIM_DIR} MATCH "serial: PX2026000001")
# wait: --timeout 0 checks once; values outside 0 to a week are usage errors that name the
# range in plain numbers. The test machine has no key of the bank's models.
run_case(NAME "wait --timeout 0 checks once" STATUS 1 ARGS wait --timeout 0
         MATCH "^No key is plugged in\\.\n$")
run_case(NAME "wait --ready --timeout 0 checks once" STATUS 1 LIBPATH ${SIM_DIR}
         ARGS wait --ready --timeout 0
         MATCH "^No key is plugged in and listed by the token library\\.\n$")
foreach(bad abc 9.3e9 604801 -1 inf)
    run_case(NAME "wait --timeout ${bad} is a usage error" STATUS 3 ARGS wait --timeout ${bad}
             MATCH "--timeout: [^\n]*a number of seconds from 0 to 604800 \\(")
endforeach()
run_case(NAME "wait --json" STATUS 1 ARGS wait --timeout 0 --json
         MATCH "^{\n  \"keyPluggedIn\": false,\n  \"schemaVersion\": 1,\n  \"timeoutSeconds\": 0\\.0\n}\n$")
run_case(NAME "wait, --json before the command" STATUS 1 ARGS --json wait --timeout 0.01
         MATCH "\"keyPluggedIn\": false" "\"timeoutSeconds\": 0\\.01")
run_case(NAME "devices --json" STATUS 0 ARGS devices --json
         MATCH "\"interfaces\": ." "\"keysCounted\": 0"
               "\"listedModels\": .\n *{\n *\"product\": \"7A15\",\n *\"vendor\": \"4C2B\""
               "\"usbWithoutHid\": .")
run_case(NAME "the report: no key plugged in is an answer" STATUS 0 LIBPATH ${SIM_DIR}
         MATCH "Key plugged in \\(CheckKeyInsert\\): no" "serial: PX2026000001")
host_dir(tries ${SCENARIO_DIR}/../assist_pin/tries-unreadable.json)
run_case(NAME "the report when GetKeyStatusInfo fails" STATUS 1 LIBPATH ${SIM_DIR}
         ENV VXSIM_SCENARIO=${tries} MATCH "GetKeyStatusInfo: 0xE0603999")
host_dir(read_fails ${SCENARIO_DIR}/cert-read-fails.json)
run_case(NAME "the report when a certificate read fails" STATUS 1 LIBPATH ${SIM_DIR}
         ENV VXSIM_SCENARIO=${read_fails} MATCH "GetKeyCertSN: 0xE0603998")
run_case(NAME "the report as JSON when a certificate read fails" STATUS 1 LIBPATH ${SIM_DIR}
         ENV VXSIM_SCENARIO=${read_fails} ARGS --json MATCH "\"code\": \"0xE0603998\"")
run_case(NAME "devices" STATUS 0 ARGS devices MATCH "HID interfaces seen by the scan: ")

# The key list as it is: GetKeySN's text alone reads one key with an empty serial as no key,
# and a serial holding "|" as two keys; the report tells them from the slot listing.
file(WRITE ${WORK_DIR}/empty-serial.json "{\"keys\": [{\"slot\": 3, \"serial\": \"\", \"pin\": \"135790\"}]}")
file(WRITE ${WORK_DIR}/bar-serial.json "{\"keys\": [{\"slot\": 4, \"serial\": \"PXA|PXB\", \"pin\": \"135790\"}]}")
host_dir(empty_serial ${WORK_DIR}/empty-serial.json)
host_dir(bar_serial ${WORK_DIR}/bar-serial.json)
run_case(NAME "the report: the only key has an empty serial" STATUS 1 LIBPATH ${SIM_DIR}
         ENV VXSIM_SCENARIO=${empty_serial}
         MATCH "Keys \\(GetKeySN\\): 0x00000000 OK \\(success\\)\n  serial: \\(empty\\)\n")
run_case(NAME "the report as JSON: the only key has an empty serial" STATUS 1 LIBPATH ${SIM_DIR}
         ENV VXSIM_SCENARIO=${empty_serial} ARGS --json
         MATCH "\"keys\": \\[\n *{\n *\"holdsSeparator\": false,\n *\"serial\": \"\",\n *\"slot\": 3\n *}\n *\\]"
               "\"state\": \"stable\"")
run_case(NAME "the report: a serial holding the separator" STATUS 0 LIBPATH ${SIM_DIR}
         ENV VXSIM_SCENARIO=${bar_serial}
         MATCH "\n  serial: PXA\\|PXB\n    this serial holds \"\\|\", GetKeySN's separator: [^\n]*ambiguous\nProvider")
run_case(NAME "the report as JSON: a serial holding the separator" STATUS 0 LIBPATH ${SIM_DIR}
         ENV VXSIM_SCENARIO=${bar_serial} ARGS --json
         MATCH "\"ambiguous\": true" "\"holdsSeparator\": true,\n *\"serial\": \"PXA\\|PXB\",\n *\"slot\": 4")
# The scripted token library's list changes after GetKeySN's two listings: read again, the
# report shows the list as it now is.
run_case(NAME "the report: the key list changed while it was read" STATUS 0
         LIBPATH ${SCRIPTED_DIR}
         ENV SCRIPTED_KEYS=50584131 SCRIPTED_KEYS_LATER=50584131,505842 SCRIPTED_SWITCH_AFTER=2
         MATCH "Keys \\(GetKeySN\\): 0x00000000 OK \\(success\\)\n  serial: PXA1\n  serial: PXB\n")

# Output that cannot be written is keyassist's own failure (4), for every command, and said on
# standard error: standard output on a full device, or closed.
foreach(command "" "--json" "devices" "devices;--json" "wait;--timeout;0" "wait;--timeout;0;--json"
                "doctor" "doctor;--json" "init;PX2026000001" "change-pin;NOSUCHKEY" "--help"
                "bundle;-o;-" "--version")
    foreach(stdout full closed)
        run_case(NAME "keyassist ${command} with standard output ${stdout}" STATUS 4
                 LIBPATH ${SIM_DIR} STDOUT ${stdout} ARGS ${command} INPUT no
                 MATCH "^keyassist: internal error: the output could not be written completely\n$")
    endforeach()
endforeach()

# init: --yes only with a whole serial; the key confirmed is the key erased.
run_case(NAME "init --yes with the beginning of a serial" STATUS 2 LIBPATH ${SIM_DIR}
         ARGS init PX2026 --yes MATCH "With --yes the key's whole serial number is needed")
run_case(NAME "init --yes with a whole serial" STATUS 0 LIBPATH ${SIM_DIR}
         ARGS init PX2026000001 --yes MATCH "InitializeUSBKey\\(PX2026000001\\): 0x00000000 OK"
               "Key PX2026000001 was initialised")
# The scripted token library: PXA1 in slot 1, then, from the second listing on (the check
# right before InitializeUSBKey), the list of LATER.
set(moved 50584131)               # PXA1 again, in slot 11
set(preceded 5058413132,50584131) # PXA12 in slot 11, listed before PXA1
set(gone 505842)                  # PXB alone
set(taken 5058413132)             # PXA12 in slot 1, where PXA1 was
set(taken_slot SCRIPTED_LATER_SLOT=1)
foreach(what IN ITEMS moved preceded gone taken)
    scripted_case(NAME "init refused: the key confirmed ${what} before the call" STATUS 2
                  LIBPATH ${SCRIPTED_DIR} ARGS init PXA1 INPUT yes NOTHING_SENT
                  ENV SCRIPTED_KEYS=50584131 SCRIPTED_KEYS_LATER=${${what}} SCRIPTED_SWITCH_AFTER=1
                      ${${what}_slot}
                  MATCH "Initialising key PXA1 erases"
                        "The keys present changed since key PXA1 was confirmed"
                        "Nothing was sent to any key")
endforeach()
scripted_case(NAME "init of the key confirmed, the list unchanged" STATUS 0
              LIBPATH ${SCRIPTED_DIR} ARGS init PXA1 INPUT yes ENV SCRIPTED_KEYS=505842,50584131
              MATCH "Key PXA1 matches PXA1" "InitializeUSBKey\\(PXA1\\): 0x00000000 OK"
              LOG "^TokenInitialize slot=2\n$")
file(REMOVE ${WORK_DIR}/input.txt)
