# keyassist's report of the bank's provider under Wine, with providers registered by reg.exe
# in the test's own prefix: the bank's provider and a near miss, then neither, then a provider
# that cannot be read (a key without its Type value, listed first).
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

# expect(what status args patterns...): keyassist ARGS exits with status and prints each pattern.
function(expect what status args)
    execute_process(COMMAND ${EMULATOR} ${KEYASSIST} ${args} OUTPUT_VARIABLE out
                    ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc EQUAL status)
        message(SEND_ERROR "${what}: exit status ${rc}\n${out}${err}")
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
