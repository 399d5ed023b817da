# keyassist's report of the bank's provider under Wine, with providers registered by reg.exe
# in the test's own prefix: the bank's provider and a near miss, then neither.
# -D: KEYASSIST, EMULATOR, SIM_DIR.
cmake_minimum_required(VERSION 3.25)
set(ENV{WINEPATH} "Z:${SIM_DIR}")
set(key "HKLM\\SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider")
set(bank "Tarnwivel eBank CSP for Pellox")
set(miss "Tarnwivel eBank CSP for Kestrel Bank")

function(reg)
    execute_process(COMMAND ${EMULATOR} reg ${ARGN} OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE rc)
    set(rc ${rc} PARENT_SCOPE)
endfunction()

function(expect what args)
    execute_process(COMMAND ${EMULATOR} ${KEYASSIST} ${args} OUTPUT_VARIABLE out
                    ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(SEND_ERROR "${what}: exit status ${rc}\n${out}${err}")
    endif()
    foreach(pattern IN LISTS ARGN)
        string(FIND "${out}" "${pattern}" at)
        if(at EQUAL -1)
            message(SEND_ERROR "${what}: no \"${pattern}\" in\n${out}")
        endif()
    endforeach()
endfunction()

foreach(name IN ITEMS "${bank}" "${miss}")
    reg(delete "${key}\\${name}" /f /reg:64)
    reg(add "${key}\\${name}" /v Type /t REG_DWORD /d 1 /f /reg:64)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "reg add ${name}: ${rc}")
    endif()
endforeach()
expect("registered" ""
       "searched: the 64-bit registry view, HKLM\\SOFTWARE\\Microsoft\\Cryptography"
       "registered: yes, name: ${bank}"
       "named like the bank's provider but not matching: ${miss}")
expect("registered, JSON" "--json" "\"registered\": true" "\"name\": \"${bank}\""
       "\"nearMisses\": [\n      \"${miss}\"\n    ]")
foreach(name IN ITEMS "${bank}" "${miss}")
    reg(delete "${key}\\${name}" /f /reg:64)
    if(NOT rc EQUAL 0)
        message(SEND_ERROR "reg delete ${name}: ${rc}")
    endif()
endforeach()
expect("not registered" "" "registered: no")
expect("not registered, JSON" "--json" "\"registered\": false" "\"nearMisses\": []")
