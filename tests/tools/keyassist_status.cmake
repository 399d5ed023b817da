# keyassist's exit status and what it says, command by command: 0 success, 1 a result other
# than success, 2 declined or bad input, 3 usage error. Each case gives the folder the search
# finds (LIBPATH, or none), the input lines (or CLOSED), the arguments, the status and the
# patterns the output must match.
# -D: KEYASSIST (the program), EMULATOR (empty natively), SIM_DIR, EMPTY_DIR, WORK_DIR.
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${WORK_DIR})

function(run_case)
    cmake_parse_arguments(C "CLOSED" "NAME;STATUS;LIBPATH" "INPUT;ARGS;MATCH" ${ARGN})
    if(NOT C_LIBPATH)
        set(C_LIBPATH ${EMPTY_DIR})
    endif()
    if(EMULATOR)
        set(env "WINEPATH=Z:${C_LIBPATH}")
    else()
        set(env "LD_LIBRARY_PATH=${C_LIBPATH}")
    endif()
    set(input "")
    foreach(line IN LISTS C_INPUT)
        string(APPEND input "${line}\n")
    endforeach()
    file(WRITE ${WORK_DIR}/input.txt "${input}")
    # CLOSED: the program starts with its standard input closed.
    set(closer "")
    if(C_CLOSED)
        set(closer bash -c "exec \"$@\" <&-" keyassist)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${closer} ${EMULATOR} ${KEYASSIST}
                            ${C_ARGS}
                    INPUT_FILE ${WORK_DIR}/input.txt
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
    set(ok TRUE)
    if(NOT rc STREQUAL C_STATUS)
        message(SEND_ERROR "${C_NAME}: exit status ${rc}, expected ${C_STATUS}")
        set(ok FALSE)
    endif()
    foreach(pattern IN LISTS C_MATCH)
        if(NOT "${out}${err}" MATCHES "${pattern}")
            message(SEND_ERROR "${C_NAME}: the output does not match \"${pattern}\"")
            set(ok FALSE)
        endif()
    endforeach()
    if(ok)
        message(STATUS "ok: ${C_NAME}")
    else()
        message(STATUS "output of ${C_NAME}:\n${out}${err}")
    endif()
endfunction()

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
file(REMOVE ${WORK_DIR}/input.txt)
