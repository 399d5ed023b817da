# Outside text through every command: the scripted token library (tests/modules/scripted.cpp)
# lists keys whose serials hold an escape sequence that changes the window title and erases the
# screen, BEL, the C1 control CSI, the right-to-left override, a line end that forges a line,
# a tab and DEL; bytes that are not UTF-8; a raw 0x9B byte; each key holds a certificate whose
# names hold most of these (hostile-cn.der). The doctor is also shown folders with such names.
# No case's standard output or error may hold any of them raw (raw_bytes.py), every --json
# output must parse, and each field must show up escaped.
# -D: KEYASSIST, EMULATOR, PYTHON, MODULE_DIR (the scripted module's folder), CERT, WORK_DIR.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(checker ${CMAKE_CURRENT_LIST_DIR}/raw_bytes.py)

# The serials, as hex of their bytes, and how each must be shown.
set(title_serial 4B1B5D303B70776E6564071B5B324AC29BE280AE410A73657269616C3A2046414B45097F)
set(title_shown "K\\x1B{RB}0{SC}pwned\\x07\\x1B{LB}2J\\u{009B}\\u{202E}A\\x0Aserial: FAKE\\x09\\x7F")
set(bytes_shown "K\\xFF\\xFE1")
set(csi_shown "K\\x9B2J")
set(cn_shown "Evil\\x1B{RB}0{SC}pwned\\x07\\x1B{LB}2J\\u{009B}31m\\u{202E}RTL\\x09END")
include(${CMAKE_CURRENT_LIST_DIR}/../tools/run_case.cmake)  # host_dir, case_status, case_report, wine_retry_env
host_dir(cert ${CERT})
host_dir(module_dir ${MODULE_DIR})
# Z1 followed by a zero-width space, a byte order mark, a soft hyphen, a line separator and
# the Arabic letter mark: it looks like Z1 unless they are shown.
set(invisible_serial 5A31E2808BEFBBBFC2ADE280A8D89C)
set(invisible_shown "Z1\\u{200B}\\u{FEFF}\\u{00AD}\\u{2028}\\u{061C}")
set(key_env "SCRIPTED_KEYS=${title_serial},4BFFFE31,4B9B324A,${invisible_serial}"
            "SCRIPTED_CERT=${cert}")

set(failures 0)
# raw_case(NAME what STATUS n [LIBPATH dirs] [JSON] [INPUT lines] [SHELL mode] ARGS args
#          FIND texts): runs keyassist (with SHELL, through odd.sh below) and checks its
#          status, the raw bytes of its output and the texts it must hold. Unlike the shared
#          run_case (tests/tools/run_case.cmake) it keeps the output in files, byte for byte,
#          for raw_bytes.py, and looks for literal texts rather than patterns.
function(raw_case)
    cmake_parse_arguments(C "JSON" "NAME;STATUS;LIBPATH;SHELL" "INPUT;ARGS;FIND" ${ARGN})
    # A "[" would join list elements and a ";" split them: the cases write "[", "]" and ";"
    # as {LB}, {RB} and {SC}.
    string(REPLACE "{LB}" "[" C_ARGS "${C_ARGS}")
    string(REPLACE "{SC}" "\\;" C_LIBPATH "${C_LIBPATH}")
    string(REPLACE "{LB}" "[" C_LIBPATH "${C_LIBPATH}")
    if(NOT C_LIBPATH)
        set(C_LIBPATH ${module_dir})
    endif()
    wine_retry_env(env)
    if(EMULATOR)
        list(APPEND env "WINEPATH=${C_LIBPATH}")
    else()
        list(APPEND env "LD_LIBRARY_PATH=${C_LIBPATH}")
    endif()
    set(input "")
    foreach(line IN LISTS C_INPUT)
        string(APPEND input "${line}\n")
    endforeach()
    file(WRITE ${WORK_DIR}/input.txt "${input}")
    set(shell "")
    if(C_SHELL)
        set(shell bash ${WORK_DIR}/odd.sh ${C_SHELL})
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${key_env} ${shell} ${EMULATOR}
                            ${KEYASSIST} ${C_ARGS}
                    INPUT_FILE ${WORK_DIR}/input.txt OUTPUT_FILE ${WORK_DIR}/out.txt
                    ERROR_FILE ${WORK_DIR}/err.txt RESULT_VARIABLE rc TIMEOUT 120)
    file(READ ${WORK_DIR}/out.txt out)
    file(READ ${WORK_DIR}/err.txt err)
    case_status(ok "${C_NAME}" "${rc}" "${C_STATUS}")
    set(json "")
    if(C_JSON)
        set(json --json)
    endif()
    execute_process(COMMAND ${PYTHON} ${checker} ${json} ${WORK_DIR}/out.txt ${WORK_DIR}/err.txt
                    OUTPUT_VARIABLE found RESULT_VARIABLE checked)
    if(NOT checked STREQUAL "0")
        message(SEND_ERROR "${C_NAME}: raw bytes or bad JSON:\n${found}")
        set(ok FALSE)
    endif()
    foreach(text IN LISTS C_FIND)
        string(REPLACE "{LB}" "[" text "${text}")
        string(REPLACE "{RB}" "]" text "${text}")
        string(REPLACE "{SC}" ";" text "${text}")
        string(FIND "${out}${err}" "${text}" at)
        if(at EQUAL -1)
            message(SEND_ERROR "${C_NAME}: the output does not hold \"${text}\"")
            set(ok FALSE)
        endif()
    endforeach()
    if(NOT ok)
        math(EXPR n "${failures} + 1")
        set(failures ${n} PARENT_SCOPE)
    endif()
    case_report("${C_NAME}" ${ok} "${out}${err}")
endfunction()

# Every GetCSPName, GetKeyCertSN and GetKeyStatusInfo answer is an answer here, but no public
# key can be exported: the status export fails (1).
raw_case(NAME "the report" STATUS 1
         FIND "serial: ${title_shown}\n" "serial: ${bytes_shown}\n" "serial: ${csi_shown}\n"
              "Certificates of key ${title_shown} (slot 1)" "Certificates of key ${bytes_shown}"
              "subject CN: \"${cn_shown}\" (UTF8String)" "issuer CN:  \"${cn_shown}\"")
raw_case(NAME "the report as JSON" STATUS 1 JSON ARGS --json
         FIND "\"serialHex\": \"4BFFFE31\"" "\"serialHex\": \"4B9B324A\""
              "\"serial\": \"K\\u001b{RB}0{SC}pwned\\u0007\\u001b{LB}2J\\u009b\\u202eA\\nserial: FAKE\\t\\u007f\""
              "\"commonName\": \"Evil\\u001b{RB}0{SC}pwned")
raw_case(NAME "init: the match and the erase prompt" STATUS 2 ARGS init K INPUT no
         FIND "Key ${title_shown} matches K.\n" "Initialising key ${title_shown} erases")
raw_case(NAME "init: a serial with invisible characters" STATUS 2 ARGS init Z INPUT no
         FIND "Key ${invisible_shown} matches Z.\n" "Initialising key ${invisible_shown} erases")
raw_case(NAME "init --yes with the beginning of a serial" STATUS 2 ARGS init K --yes
         FIND "Key ${title_shown} matches K.\n" "whole serial number is needed")
string(ASCII 27 esc)
raw_case(NAME "change-pin: a serial given with an escape" STATUS 1 ARGS change-pin "Q${esc}{LB}2J"
         FIND "beginning with Q\\x1B{LB}2J;")
raw_case(NAME "init: a serial given with an escape" STATUS 1 ARGS init "Q${esc}{LB}2J"
         FIND "beginning with Q\\x1B{LB}2J;")
raw_case(NAME "devices" STATUS 0 ARGS devices FIND "HID interfaces seen by the scan")
raw_case(NAME "a usage error quoting an argument" STATUS 3 ARGS init K "Q${esc}{LB}2J"
         FIND "Q\\x1B{LB}2J" "Run with --help for more information.")
raw_case(NAME "a usage error quoting a folder" STATUS 3 ARGS doctor --dir "no${esc}{LB}2Jdir"
         FIND "no\\x1B{LB}2Jdir")

# Folder names: with an escape sequence, BEL and a tab (Windows allows none of them in a
# name, so only the search path holds them there), and natively also with bytes that are not
# UTF-8 and the right-to-left override.
if(EMULATOR)
    set(odd "Z:/tmp/esc${esc}{LB}2Jdir")
    raw_case(NAME "doctor: a search folder named with an escape" STATUS 0
             LIBPATH "${odd}{SC}${module_dir}" ARGS doctor FIND "esc\\x1B{LB}2Jdir")
    raw_case(NAME "doctor --json: that folder" STATUS 0 JSON
             LIBPATH "${odd}{SC}${module_dir}" ARGS doctor --json FIND "esc\\u001b{LB}2Jdir")
else()
    # odd.sh MODE PROGRAM ARGS...: makes the folder, then runs the program with it first on the
    # search path (path) or as --dir (dir).
    file(WRITE ${WORK_DIR}/odd.sh
         "d=$(printf '${WORK_DIR}/odd\\377\\033[2J\\342\\200\\256\\tdir')\n"
         "mkdir -p \"$d\"\n"
         "mode=$1\nshift\n"
         "if [ \"$mode\" = path ]; then\n"
         "    LD_LIBRARY_PATH=\"$d:$LD_LIBRARY_PATH\" exec \"$@\"\n"
         "fi\n"
         "exec \"$@\" --dir \"$d\"\n")
    set(shown "${WORK_DIR}/odd\\xFF\\x1B{LB}2J\\u{202E}\\x09dir")
    raw_case(NAME "doctor: a search folder with an odd name" STATUS 0 SHELL path ARGS doctor
             FIND "${shown}\n")
    raw_case(NAME "doctor --json: a search folder with an odd name" STATUS 0 JSON SHELL path
             ARGS doctor --json FIND "odd�\\u001b{LB}2J\\u202e\\tdir" "\"folderHex\": \"")
    raw_case(NAME "doctor --dir: a folder with an odd name" STATUS 0 SHELL dir ARGS doctor
             FIND "as a program in ${shown} would")
    raw_case(NAME "doctor --dir --json: a folder with an odd name" STATUS 0 JSON SHELL dir
             ARGS doctor --json FIND "\"dirHex\": \"")
endif()
if(failures GREATER 0)
    message(FATAL_ERROR "${failures} case(s) failed")
endif()
