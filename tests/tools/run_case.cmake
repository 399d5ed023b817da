# run_case: runs keyassist once, as the cmake-driven keyassist tests do, and checks its exit
# status and output. Included by those scripts; a failing case is a SEND_ERROR (the script
# goes on, and ends failed) followed by the output.
#   NAME        what the case checks, named in the messages
#   STATUS      the exit status expected
#   LIBPATH     the folder the search for the token library finds; without it EMPTY_DIR when
#               the script has one (no token library), else the environment's own search
#   ENV         more VAR=value settings for the program
#   BEFORE      arguments before RUN_CASE_COMMAND (the script's command word, when it sets one)
#   ARGS        arguments after it
#   INPUT       the lines on standard input (written in WORK_DIR; none: empty when the script
#               has a WORK_DIR, else the script's own); CLOSED: standard input closed
#   STDOUT      full: standard output is /dev/full (every write fails); closed: it is closed
#   MATCH       patterns that standard output and error, together, must each match;
#   WINE_MATCH  more of them, only under Wine (where the system's codes are known)
#   HIDDEN      texts that must not appear in either (the PINs of the input)
# A case with --json that ends with status 0 or 1 must write one document valid against the
# shipped schema (check_keyassist_json; the script gives SCHEMA_PYTHON).
# Leaves standard output in out, standard error in err and the status in rc.
# The script gives KEYASSIST (the program) and EMULATOR (empty natively).
include(${CMAKE_CURRENT_LIST_DIR}/../support/keyassist_json.cmake)

# host_dir(out path): the path as the program names it (under Wine, through drive Z:).
function(host_dir out path)
    if(EMULATOR)
        set(${out} "Z:${path}" PARENT_SCOPE)
    else()
        set(${out} "${path}" PARENT_SCOPE)
    endif()
endfunction()

# case_status(ok_var name status expected): the first check of a case, its exit status;
# sets ok_var to whether it holds (a SEND_ERROR when not).
function(case_status ok_var name status expected)
    set(${ok_var} TRUE PARENT_SCOPE)
    if(NOT status STREQUAL expected)
        message(SEND_ERROR "${name}: exit status ${status}, expected ${expected}")
        set(${ok_var} FALSE PARENT_SCOPE)
    endif()
endfunction()

# case_report(name ok output): the last line of a case: "ok: name", or the output it gave.
function(case_report name ok output)
    if(ok)
        message(STATUS "ok: ${name}")
    else()
        message(STATUS "output of ${name}:\n${output}")
    endif()
endfunction()

# case_output(ok_var name output matches hidden): the output of a case must match every pattern
# of the list matches and hold no text of the list hidden (a PIN, say: the message does not
# repeat it); clears ok_var when one does not hold.
function(case_output ok_var name output matches hidden)
    foreach(pattern IN LISTS matches)
        if(NOT "${output}" MATCHES "${pattern}")
            message(SEND_ERROR "${name}: the output does not match \"${pattern}\"")
            set(${ok_var} FALSE PARENT_SCOPE)
        endif()
    endforeach()
    foreach(text IN LISTS hidden)
        string(FIND "${output}" "${text}" at)
        if(NOT text STREQUAL "" AND at GREATER -1)
            message(SEND_ERROR "${name}: the output holds a text it must not show")
            set(${ok_var} FALSE PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

# wine_retry_env(out): under Wine, the settings by which the Wine runner tries again a start
# that Wine itself ended at once (cmake/wine-run.sh), the program's streams left as they are;
# the retries go to the build tree's wine-retries.log, which scripts/test.sh shows.
function(wine_retry_env out)
    set(${out} "" PARENT_SCOPE)
    if(EMULATOR)
        get_filename_component(build ${EMULATOR} DIRECTORY)
        set(${out} "PELLOX_WINE_RETRY_STREAMS=keep" "PELLOX_WINE_RETRY_LOG=${build}/wine-retries.log"
            PARENT_SCOPE)
    endif()
endfunction()

function(run_case)
    # PARSE_ARGV keeps empty arguments: an empty INPUT line is a line.
    cmake_parse_arguments(PARSE_ARGV 0 C "CLOSED" "NAME;STATUS;LIBPATH;STDOUT"
                          "INPUT;ARGS;BEFORE;MATCH;WINE_MATCH;ENV;HIDDEN")
    if(NOT C_LIBPATH AND EMPTY_DIR)
        set(C_LIBPATH ${EMPTY_DIR})
    endif()
    wine_retry_env(env)
    if(C_LIBPATH AND EMULATOR)
        list(APPEND env "WINEPATH=Z:${C_LIBPATH}")
    elseif(C_LIBPATH)
        list(APPEND env "LD_LIBRARY_PATH=${C_LIBPATH}")
    endif()
    set(input_file "")
    if(DEFINED C_INPUT OR WORK_DIR)
        set(input "")
        foreach(line IN LISTS C_INPUT)
            string(APPEND input "${line}\n")
        endforeach()
        file(MAKE_DIRECTORY ${WORK_DIR})
        file(WRITE ${WORK_DIR}/input.txt "${input}")
        set(input_file INPUT_FILE ${WORK_DIR}/input.txt)
    endif()
    # CLOSED: the program starts with its standard input closed.
    set(closer "")
    if(C_CLOSED)
        set(closer bash -c "exec \"$@\" <&-" keyassist)
    elseif(C_STDOUT STREQUAL "full")
        set(closer bash -c "exec \"$@\" >/dev/full" keyassist)
    elseif(C_STDOUT STREQUAL "closed")
        set(closer bash -c "exec \"$@\" >&-" keyassist)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${C_ENV} ${closer} ${EMULATOR}
                            ${KEYASSIST} ${C_BEFORE} ${RUN_CASE_COMMAND} ${C_ARGS}
                    ${input_file}
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
    if(input_file)
        file(REMOVE ${WORK_DIR}/input.txt)
    endif()
    case_status(ok "${C_NAME}" "${rc}" "${C_STATUS}")
    set(patterns "${C_MATCH}")
    if(EMULATOR AND C_WINE_MATCH)
        list(APPEND patterns "${C_WINE_MATCH}")
    endif()
    case_output(ok "${C_NAME}" "${out}${err}" "${patterns}" "${C_HIDDEN}")
    if(NOT C_STDOUT AND ("--json" IN_LIST C_BEFORE OR "--json" IN_LIST C_ARGS OR
                         "--json" IN_LIST RUN_CASE_COMMAND))
        if(C_STATUS STREQUAL "0" OR C_STATUS STREQUAL "1")
            # A name of its own: scripts without a WORK_DIR may run side by side in one folder.
            string(RANDOM LENGTH 12 tag)
            set(json_file ${CMAKE_CURRENT_BINARY_DIR}/run_case-${tag}.json)
            if(WORK_DIR)
                set(json_file ${WORK_DIR}/run_case-${tag}.json)
            endif()
            file(WRITE ${json_file} "${out}")
            check_keyassist_json("${C_NAME}" ${json_file})
            if(NOT json_valid)
                set(ok FALSE)
            else()
                file(REMOVE ${json_file})
            endif()
        endif()
    endif()
    case_report("${C_NAME}" ${ok} "${out}${err}")
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
    set(rc "${rc}" PARENT_SCOPE)
endfunction()

# scripted_case: run_case against the scripted token library, which writes what reached a key
# (TokenInitialize, PinChange) to sent.log; NOTHING_SENT: nothing may have; LOG: the pattern
# the log must match.
function(scripted_case)
    cmake_parse_arguments(S "NOTHING_SENT" "NAME;LOG" "" ${ARGN})
    file(REMOVE ${WORK_DIR}/sent.log)
    host_dir(log ${WORK_DIR}/sent.log)
    set(ENV{SCRIPTED_LOG} ${log})
    run_case(NAME ${S_NAME} ${S_UNPARSED_ARGUMENTS})
    unset(ENV{SCRIPTED_LOG})
    set(sent "")
    if(EXISTS ${WORK_DIR}/sent.log)
        file(READ ${WORK_DIR}/sent.log sent)
    endif()
    if(S_NOTHING_SENT AND NOT sent STREQUAL "")
        message(SEND_ERROR "${S_NAME}: a key was changed: ${sent}")
    endif()
    if(S_LOG AND NOT sent MATCHES "${S_LOG}")
        message(SEND_ERROR "${S_NAME}: the token library's log \"${sent}\" does not match \"${S_LOG}\"")
    endif()
endfunction()
