# keyassist with text outside ASCII: a serial typed as an argument and a --dir folder name
# reach the library as typed, and a console shows UTF-8 text as written (under Wine: the
# console's code page is not UTF-8, and the program's arguments arrive in it unless taken from
# the wide command line). The console is a pseudo-terminal made by script(1), which Wine turns
# into a console.
# -D: KEYASSIST (the program), EMULATOR (empty natively), SIM_DIR, WORK_DIR.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/run_case.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

set(serial "PXЖ€1")
file(WRITE ${WORK_DIR}/serial.json "{\"keys\": [{\"serial\": \"${serial}\", \"pin\": \"135790\"}]}\n")
host_dir(scenario ${WORK_DIR}/serial.json)

run_case(NAME "a serial outside ASCII, typed as an argument, names the key" STATUS 2
         LIBPATH ${SIM_DIR} ENV VXSIM_SCENARIO=${scenario} ARGS init ${serial} INPUT no
         MATCH "Key ${serial} matches ${serial}\\.\n" "Initialising key ${serial} erases"
               "Not initialised")

# A folder whose name is outside ASCII, holding the simulator under the token library's name.
set(folder "${WORK_DIR}/папка Ж€")
file(GLOB library ${SIM_DIR}/*VxPelloxEBankCspV2.dll ${SIM_DIR}/*VxPelloxEBankCspV2.so)
file(MAKE_DIRECTORY ${folder})
file(COPY ${library} DESTINATION ${folder})
host_dir(host_folder ${folder})
run_case(NAME "--dir with a folder name outside ASCII" STATUS 0 ARGS doctor --dir ${host_folder}
         MATCH "as a program in [^\n]*папка Ж€ would\n"
               "the folder asked for \\(--dir\\): [^\n]*папка Ж€\n"
               "Load: loaded [^\n]*папка Ж€[/\\\\][^\n]*VxPelloxEBankCspV2" "Usable")

# The report on a console: the serial shows as UTF-8, not as its bytes read in the console's
# code page. The console's cursor codes are taken out before the output is looked at.
find_program(script_program script REQUIRED)
if(EMULATOR)
    set(env "WINEPATH=Z:${SIM_DIR}")
else()
    set(env "LD_LIBRARY_PATH=${SIM_DIR}")
endif()
execute_process(COMMAND ${script_program} -qec
                        "env '${env}' 'VXSIM_SCENARIO=${scenario}' ${EMULATOR} '${KEYASSIST}'"
                        /dev/null
                INPUT_FILE /dev/null OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc
                TIMEOUT 120)
string(ASCII 27 esc)
string(ASCII 7 bel)
string(REGEX REPLACE "${esc}\\[[0-9;?]*[A-Za-z]" "" shown "${out}")
string(REGEX REPLACE "${esc}\\][^${bel}]*${bel}" "" shown "${shown}")
if(NOT rc STREQUAL "0" OR NOT shown MATCHES "serial: *${serial}\r?\n")
    message(SEND_ERROR "the report on a console: exit status ${rc}, expected 0 and the serial "
                       "${serial} as written; the console showed:\n${shown}${err}")
else()
    message(STATUS "ok: the report on a console")
endif()
