# keyassist bundle: one document valid against the shipped schema, holding the parts as their
# own commands give them and the environment (the token library's SHA-256 and size checked
# against CMake's own); the default file name and the line that names it; --redact leaving no
# key or certificate serial in any form, over the demo key and over hostile serials; a file
# that cannot be written.
# -D: KEYASSIST, EMULATOR, SIM_DIR, SCRIPTED_DIR, EMPTY_DIR (no token library), CERT (the
# hostile certificate),
# SCHEMA_PYTHON, WORK_DIR.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/run_case.cmake)
set(serials_checker ${CMAKE_CURRENT_LIST_DIR}/bundle_serials.py)

# json_get(out document path...): the value at path, or MISSING.
function(json_get out document)
    string(JSON value ERROR_VARIABLE error GET "${document}" ${ARGN})
    if(error)
        set(value MISSING)
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# expect_members(name document "expected|path,to,member"...): each member holds its value.
function(expect_members name document)
    foreach(check IN LISTS ARGN)
        string(REPLACE "|" ";" check "${check}")
        string(REPLACE "," ";" check "${check}")
        list(POP_FRONT check expected)
        json_get(value "${document}" ${check})
        if(NOT value STREQUAL expected)
            message(SEND_ERROR "${name}: ${check} is ${value}, expected ${expected}")
        endif()
    endforeach()
endfunction()

# no_serials(name file hex...): the bundle names none of these serials in any form.
function(no_serials name file)
    execute_process(COMMAND ${SCHEMA_PYTHON} ${serials_checker} ${file} ${ARGN}
                    OUTPUT_VARIABLE found RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(SEND_ERROR "${name}: the redacted bundle names a serial:\n${found}")
    else()
        message(STATUS "ok: ${name}: no serial in any form")
    endif()
endfunction()

# The whole bundle on standard output.
run_case(NAME "bundle -o -" STATUS 0 LIBPATH ${SIM_DIR} ARGS bundle -o -)
file(WRITE ${WORK_DIR}/plain.json "${out}")
check_keyassist_json("bundle -o -" ${WORK_DIR}/plain.json)
if(EMULATOR)
    set(library ${SIM_DIR}/VxPelloxEBankCspV2.dll)
else()
    set(library ${SIM_DIR}/libVxPelloxEBankCspV2.so)
endif()
file(SHA256 ${library} sha256)
file(SIZE ${library} size)
expect_members("bundle -o -" "${out}"
    "${sha256}|environment,tokenLibrary,sha256" "${size}|environment,tokenLibrary,size"
    "OFF|bundle,redacted" "0|exitStatus,report" "OFF|environment,trace,active"
    "PX2026000001|report,keys,0,serial" "4C2B|devices,listedModels,0,vendor"
    "OK|provider,getCSPName,name" "ON|doctor,usable")
json_get(text "${out}" textReport)
if(NOT text MATCHES "^Key plugged in \\(CheckKeyInsert\\): .*\n  serial: PX2026000001\n")
    message(SEND_ERROR "bundle -o -: textReport is not the text report:\n${text}")
endif()

# The default name, in the current folder, and the line that says where.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${SIM_DIR} WINEPATH=Z:${SIM_DIR}
                        ${EMULATOR} ${KEYASSIST} bundle
                WORKING_DIRECTORY ${WORK_DIR} OUTPUT_VARIABLE said RESULT_VARIABLE rc)
file(GLOB written RELATIVE ${WORK_DIR} ${WORK_DIR}/keyassist-bundle-*.json)
set(d "[0-9]")
if(NOT rc EQUAL 0 OR NOT written MATCHES "^keyassist-bundle-${d}${d}${d}${d}${d}${d}${d}${d}-${d}${d}${d}${d}${d}${d}\\.json$" OR
   NOT said MATCHES "^Bundle written to [^\n]*[/\\\\]${written} \\(it holds the keys' and")
    message(SEND_ERROR "bundle: status ${rc}, wrote \"${written}\", said: ${said}")
else()
    check_keyassist_json("bundle, the default file" ${WORK_DIR}/${written})
    message(STATUS "ok: bundle writes ${written} and says so")
endif()

# Redacted: the demo key's serial and its two certificates' serials.
run_case(NAME "bundle --redact" STATUS 0 LIBPATH ${SIM_DIR} ARGS bundle --redact -o -
         MATCH "\"redacted\": true" "\"serial\": \"redacted-[0-9a-f]+\"")
file(WRITE ${WORK_DIR}/redacted.json "${out}")
check_keyassist_json("bundle --redact" ${WORK_DIR}/redacted.json)
string(HEX "PX2026000001" demo_serial)
no_serials("bundle --redact" ${WORK_DIR}/redacted.json ${demo_serial} 2026000001 009A2026000002)

# Redacted: hostile serials (escape sequences, bytes that are not UTF-8, C1 controls) from the
# scripted token library, each key holding a certificate with a hostile name.
set(hostile 4B1B5D303B70776E6564071B5B324AC29BE280AE410A73657269616C3A2046414B45097F
            4BFFFE31 4B9B324A)
string(REPLACE ";" "," hostile_list "${hostile}")
host_dir(cert ${CERT})
run_case(NAME "bundle --redact, hostile serials" STATUS 1 LIBPATH ${SCRIPTED_DIR}
         ENV SCRIPTED_KEYS=${hostile_list} SCRIPTED_CERT=${cert} ARGS bundle --redact -o -)
file(WRITE ${WORK_DIR}/hostile.json "${out}")
check_keyassist_json("bundle --redact, hostile serials" ${WORK_DIR}/hostile.json)
json_get(cert_serial "${out}" report keyCertificates 0 certificates 0 serial)
if(NOT cert_serial MATCHES "^redacted-")
    message(SEND_ERROR "bundle --redact, hostile serials: the certificate serial is ${cert_serial}")
endif()
no_serials("bundle --redact, hostile serials" ${WORK_DIR}/hostile.json ${hostile})

# Without a token library: the parts say so, the bundle is written all the same, status 1.
run_case(NAME "bundle without the token library" STATUS 1 ARGS bundle -o -)
file(WRITE ${WORK_DIR}/no-library.json "${out}")
check_keyassist_json("bundle without the token library" ${WORK_DIR}/no-library.json)
expect_members("bundle without the token library" "${out}"
    "OFF|environment,tokenLibrary,loaded" "1|exitStatus,doctor" "1|exitStatus,report"
    "OFF|doctor,usable")

# A file that cannot be written is keyassist's own failure.
run_case(NAME "bundle -o into a folder that does not exist" STATUS 4 LIBPATH ${SIM_DIR}
         ARGS bundle -o ${WORK_DIR}/no/such/folder/b.json
         MATCH "keyassist: internal error: the bundle could not be written to [^\n]*b\\.json")
