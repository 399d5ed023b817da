# keyassist's report of the bank's provider under Wine, with providers registered by reg.exe
# in the test's own prefix: the bank's provider and a near miss, then neither, then a provider
# that cannot be read (a key without its Type value, listed first); names holding control
# characters; more providers than the search reads.
# Every JSON document is checked against the shipped schema.
# -D: KEYASSIST, EMULATOR, SIM_DIR, PYTHON (the tests' Python, with jsonschema), WORK_DIR.
cmake_minimum_required(VERSION 3.25)
set(SCHEMA_PYTHON ${PYTHON})
include(${CMAKE_CURRENT_LIST_DIR}/../support/keyassist_json.cmake)
set(ENV{WINEPATH} "Z:${SIM_DIR}")
set(key "HKLM\\SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider")
set(bank "Tarnwivel eBank CSP for Pellox")
set(miss "Tarnwivel eBank CSP for Kestrel Bank")

function(reg)
    execute_process(COMMAND ${EMULATOR} reg ${ARGN} OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE rc)
    set(rc ${rc} PARENT_SCOPE)
endfunction()

# expect(what status args patterns...): keyassist ARGS exits with status and prints each pattern.
function(expect what status args)
    execute_process(COMMAND ${EMULATOR} ${KEYASSIST} ${args} OUTPUT_VARIABLE out
                    ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc EQUAL status)
        message(SEND_ERROR "${what}: exit status ${rc}\n${out}${err}")
    endif()
    if(args STREQUAL "--json")
        file(MAKE_DIRECTORY ${WORK_DIR})
        file(WRITE ${WORK_DIR}/expect.json "${out}")
        check_keyassist_json("${what}" ${WORK_DIR}/expect.json)
    endif()
    foreach(pattern IN LISTS ARGN)
        string(FIND "${out}" "${pattern}" at)
        if(at EQUAL -1)
            message(SEND_ERROR "${what}: no \"${pattern}\" in\n${out}")
        endif()
    endforeach()
endfunction()

set(untyped "AAA Pellox Test Provider without Type")
reg(delete "${key}\\${untyped}" /f /reg:64)
foreach(name IN ITEMS "${bank}" "${miss}")
    reg(delete "${key}\\${name}" /f /reg:64)
    reg(add "${key}\\${name}" /v Type /t REG_DWORD /d 1 /f /reg:64)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "reg add ${name}: ${rc}")
    endif()
endforeach()
expect("registered" 0 ""
       "searched: the 64-bit registry view, HKLM\\SOFTWARE\\Microsoft\\Cryptography"
       "registered: yes, name: ${bank}"
       "named like the bank's provider but not matching: ${miss}")
expect("registered, JSON" 0 "--json" "\"registered\": true" "\"name\": \"${bank}\""
       "\"nearMisses\": [\n      \"${miss}\"\n    ]")
foreach(name IN ITEMS "${bank}" "${miss}")
    reg(delete "${key}\\${name}" /f /reg:64)
    if(NOT rc EQUAL 0)
        message(SEND_ERROR "reg delete ${name}: ${rc}")
    endif()
endforeach()
expect("not registered" 0 "" "registered: no")
expect("not registered, JSON" 0 "--json" "\"registered\": false" "\"nearMisses\": []")

reg(add "${key}\\${untyped}" /f /reg:64)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "reg add ${untyped}: ${rc}")
endif()
expect("unreadable" 1 "" "Provider (GetCSPName): 0xFFFFFFFF"
       "the provider at index 0 could not be read")
expect("unreadable, JSON" 1 "--json" "\"unreadableIndex\": 0")
reg(delete "${key}\\${untyped}" /f /reg:64)
if(NOT rc EQUAL 0)
    message(SEND_ERROR "reg delete ${untyped}: ${rc}")
endif()

# Names with control characters (provider_regs.py): shown escaped, in text and JSON, with no
# control character raw (tests/tools_text/raw_bytes.py).
execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/provider_regs.py ${WORK_DIR}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "provider_regs.py: ${rc}")
endif()
function(import name)
    reg(import "Z:${WORK_DIR}/${name}.reg")
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "reg import ${name}.reg: ${rc}")
    endif()
endfunction()
# raw_free(what args...): keyassist ARGS writes no control character raw (and, with --json,
# valid JSON).
function(raw_free what)
    execute_process(COMMAND ${EMULATOR} ${KEYASSIST} ${ARGN} OUTPUT_FILE ${WORK_DIR}/out.txt
                    ERROR_FILE ${WORK_DIR}/err.txt)
    set(json "")
    if("--json" IN_LIST ARGN)
        set(json --json)
    endif()
    execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/../tools_text/raw_bytes.py
                            ${json} ${WORK_DIR}/out.txt ${WORK_DIR}/err.txt
                    OUTPUT_VARIABLE found RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(SEND_ERROR "${what}: raw bytes or bad JSON:\n${found}")
    endif()
endfunction()
import(odd)
# One pattern holding "[" per call: in a list it would join the next element.
expect("names with control characters" 0 "" "registered as: ${bank}\\x1B[2J\\u{202E} v2\\x07")
expect("names with control characters, the near miss" 0 ""
       "named like the bank's provider but not matching: Tarnwivel\\x1B]0"
       "x\\x07\\u{009B}31m\\u{2066} Bank\\x09")
expect("names with control characters, JSON" 0 "--json" "\"${bank}\\u001b[2J\\u202e v2\\u0007\"")
expect("names with control characters, JSON, the near miss" 0 "--json"
       "\\u009b31m\\u2066 Bank\\t\"")
raw_free("names with control characters")
raw_free("names with control characters, JSON" --json)
import(unodd)

# More providers than the search reads: the report says where it stopped.
import(cap)
expect("the search's cap" 0 "" "registered: not among the first 1000 providers"
       "providers listed: 1000; the search stopped at its cap of 1000 indices")
expect("the search's cap, JSON" 0 "--json" "\"stoppedAtCap\": true" "\"listed\": 1000")
import(uncap)
expect("below the cap" 0 "" "registered: no")
expect("below the cap, JSON" 0 "--json" "\"stoppedAtCap\": false")
