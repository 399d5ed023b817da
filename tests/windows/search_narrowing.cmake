# The search for the token library under Wine, in a prefix of its own (its system folder is
# changed): a copy in the current folder loads by the standard search when the system folder
# holds none; after SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) it is not loaded,
# while the system folder's copy still is. keyassist doctor names the copy that loads and warns
# of one outside the system folder that differs from the system folder's.
# -D: EMULATOR, HOST (search_host.exe, PelloxAssistDll.dll beside it), SIM (the simulator's
# DLL), OTHER (another DLL of the token library's name), KEYASSIST, PREFIX, WORK_DIR.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../tools/run_case.cmake)  # case_output, case_report

set(current ${WORK_DIR}/current)
set(other_dir ${WORK_DIR}/other)
set(same_dir ${WORK_DIR}/same)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${current} ${other_dir} ${same_dir})
file(COPY ${SIM} DESTINATION ${current})
file(COPY ${SIM} DESTINATION ${same_dir})
file(COPY ${OTHER} DESTINATION ${other_dir})

# case(NAME ... COMMAND ... MATCH ... HIDDEN ...): runs COMMAND in the current folder, in the
# prefix, with no WINEPATH; its output must match every MATCH and hold no HIDDEN text.
function(case)
    cmake_parse_arguments(PARSE_ARGV 0 C "" "NAME" "COMMAND;MATCH;HIDDEN")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=WINEPATH PELLOX_WINEPREFIX=${PREFIX}
                            ${EMULATOR} ${C_COMMAND}
                    WORKING_DIRECTORY ${current}
                    OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
    set(ok TRUE)
    case_output(ok "${C_NAME}" "${out}${err}" "${C_MATCH}" "${C_HIDDEN}")
    case_report("${C_NAME}" ${ok} "${out}${err}")
endfunction()

set(system32 ${PREFIX}/drive_c/windows/system32)
file(REMOVE ${system32}/VxPelloxEBankCspV2.dll)
case(NAME "standard search, no system copy: the current folder's copy loads"
     COMMAND ${HOST}
     MATCH "GetKeySN: 0x00000000\n" "token library: [^\n]*current.VxPelloxEBankCspV2.dll\n")
case(NAME "narrowed search, no system copy: the current folder's copy is not loaded"
     COMMAND ${HOST} narrow
     MATCH "GetKeySN: 0xFFFFFFF5\n" "token library: none\n")
file(COPY ${SIM} DESTINATION ${system32})
case(NAME "narrowed search: the system folder's copy loads"
     COMMAND ${HOST} narrow
     MATCH "GetKeySN: 0x00000000\n"
           "token library: C:.windows.system32.VxPelloxEBankCspV2.dll\n")
case(NAME "doctor: the system folder's copy loads, no warning"
     COMMAND ${KEYASSIST} doctor
     MATCH "This is the copy at step [0-9]+ of the search \\(the system folder\\)"
     HIDDEN "Warning:")
case(NAME "doctor: a copy like the system folder's in a folder of the user's, no warning"
     COMMAND ${KEYASSIST} doctor --dir Z:${same_dir}
     MATCH "This is the copy at step 1 of the search \\(the folder asked for"
     HIDDEN "Warning:")
case(NAME "doctor: another copy in a folder of the user's wins over the system folder's"
     COMMAND ${KEYASSIST} doctor --dir Z:${other_dir}
     MATCH "This is the copy at step 1 of the search \\(the folder asked for"
           "\nWarning: the copy that loads, [^\n]*other.VxPelloxEBankCspV2.dll, lies in a folder you can write to, and the system folder's copy, C:.windows.system32.VxPelloxEBankCspV2.dll, differs\\.")
file(REMOVE ${system32}/VxPelloxEBankCspV2.dll)
