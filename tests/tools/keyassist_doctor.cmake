# keyassist doctor against token libraries broken in each way it must tell apart. Each case
# gives the folder the search finds (LIBPATH, or none), extra variables for the simulator,
# the doctor's arguments (BEFORE: one before the command), its exit status and the patterns its output must match (WINE_MATCH
# only under Wine, where the system's codes are known).
# -D: KEYASSIST (the program), EMULATOR (empty natively), SIM_DIR, MODULES_DIR, EMPTY_DIR,
# WORK_DIR.
cmake_minimum_required(VERSION 3.25)

set(failures 0)

include(${CMAKE_CURRENT_LIST_DIR}/run_case.cmake)
set(RUN_CASE_COMMAND doctor)

run_case(NAME "the simulator on the search" STATUS 0 LIBPATH ${SIM_DIR}
         MATCH "Files named [^\n]* on the search: 1\n"
               "Load: loaded [^\n]*sim[/\\\\][^\n]*VxPelloxEBankCspV2[^\n]*\n  This is the copy at step [0-9]+ of the search \\((LD_LIBRARY_PATH|PATH)\\)\\.\n"
               "\nEntry \"SlotGetFunctionList\": found; its result: 0x00000000 OK"
               "LibInitialize \\(slot 0\\): 0x00000000 OK"
               "every slot the exports use is filled\n"
               "Slot listing \\(SlotEnumerate\\): 0x00000000 OK \\(success\\); 1 slot listed\nUsable")
host_dir(sim ${SIM_DIR})
run_case(NAME "--dir names the simulator's folder" STATUS 0 ARGS --dir ${sim}
         MATCH "as a program in [^\n]*sim would\n" "the folder asked for \\(--dir\\): [^\n]*sim\n"
               "Load: loaded [^\n]*sim[/\\\\][^\n]*VxPelloxEBankCspV2" "Usable")
host_dir(empty ${EMPTY_DIR})
run_case(NAME "--dir names a folder without it" STATUS 0 LIBPATH ${SIM_DIR} ARGS --dir ${empty}
         MATCH "no-token-library holds no [^\n]*VxPelloxEBankCspV2[^\n]*; the rest of the search"
               "Load: loaded [^\n]*sim[/\\\\][^\n]*VxPelloxEBankCspV2" "Usable")
run_case(NAME "no token library anywhere" STATUS 1
         MATCH "on the search: 0\nLoad: failed: " "Not usable: no file named [^\n]* lies on the search"
         WINE_MATCH "system error 126: " "beside the program that uses PelloxAssistDll")
run_case(NAME "no SlotGetFunctionList" STATUS 1 LIBPATH ${MODULES_DIR}/noentry
         MATCH "Load: loaded [^\n]*noentry" "Entry \"SlotGetFunctionList\": missing"
               "exports no \"SlotGetFunctionList\"")
host_dir(notalib ${MODULES_DIR}/notalib)
run_case(NAME "a file that is not a library" STATUS 1 ARGS --dir ${notalib}
         MATCH "notalib[^\n]*: not a library \\(neither a PE nor an ELF file\\)" "Load: failed: "
               "Not usable: [^\n]*is not a library"
         WINE_MATCH "system error 193: [^\n%]*notalib.VxPelloxEBankCspV2.dll[^\n%]*\n")
host_dir(empty_file ${MODULES_DIR}/empty)
run_case(NAME "an empty file" STATUS 1 ARGS --dir ${empty_file}
         MATCH "empty[^\n]*: not a library \\(an empty file\\)" "Load: failed: "
               "Not usable: [^\n]*is not a library \\(an empty file\\)")
host_dir(truncated ${MODULES_DIR}/truncated)
run_case(NAME "a library cut short" STATUS 1 ARGS --dir ${truncated}
         MATCH "truncated[^\n]*: 64-bit library \\([^\n]*\\), cut short: 1500 bytes of the [0-9]+ its"
               "Load: not tried: [^\n]*cut short" "Not usable: [^\n]*is damaged or incomplete")
host_dir(startfails ${MODULES_DIR}/startfails)
run_case(NAME "a library whose start-up routine refuses" STATUS 1 ARGS --dir ${startfails}
         MATCH "startfails[^\n]*: 64-bit library"
         WINE_MATCH "Load: failed: system error 1114: " "refused to start \\(error 1114\\)")
if(EXISTS ${MODULES_DIR}/foreign)
    host_dir(foreign ${MODULES_DIR}/foreign)
    run_case(NAME "a 32-bit library" STATUS 1 ARGS --dir ${foreign}
             MATCH "32-bit library \\((PE, i386, 32-bit, machine field 0x014C|ELFCLASS32, i386)\\)"
                   "Load: failed: " "which this x86-64 program cannot load"
             WINE_MATCH "system error 193: [^\n%]*foreign.VxPelloxEBankCspV2.dll[^\n%]*\n")
    run_case(NAME "a 32-bit library, in JSON" STATUS 1 ARGS --dir ${foreign} --json
             WINE_MATCH "\"systemCode\": 193,\n *\"systemText\": \"[^\"%]*foreign[^\"%]*VxPelloxEBankCspV2.dll[^\"%]*\"")
else()
    message(SEND_ERROR "the 32-bit module was not built")
endif()
run_case(NAME "a library whose own dependency is missing" STATUS 1
         LIBPATH ${MODULES_DIR}/depmissing
         MATCH "depmissing[^\n]*: 64-bit library \\((PE, x86-64|ELFCLASS64, x86-64)"
               "Load: failed: " "is a 64-bit library \\([^)]*\\), yet the system could not load it"
         WINE_MATCH "system error 126: ")
run_case(NAME "the entry refuses" STATUS 1 LIBPATH ${SIM_DIR} ENV VXSIM_ENTRY_RESULT=0xE0603001
         MATCH "SlotGetFunctionList\": found; its result: 0xE0603001" "refused to hand over")
run_case(NAME "LibInitialize fails" STATUS 1 LIBPATH ${SIM_DIR} ENV VXSIM_LIBINIT_FAILURES=1
         MATCH "LibInitialize \\(slot 0\\): 0x[0-9A-F]+ " "failed to initialise")
run_case(NAME "slot 0 empty" STATUS 1 LIBPATH ${SIM_DIR} ENV VXSIM_EMPTY_SLOT=0
         MATCH "LibInitialize \\(slot 0\\): empty")
run_case(NAME "slot 7 empty" STATUS 1 LIBPATH ${SIM_DIR} ENV VXSIM_EMPTY_SLOT=7
         MATCH "slot 7 \\(TokenGetInfo\\) is empty; needed by GetKeySN" "Not usable: [^\n]*lacks")
run_case(NAME "slot 36 empty" STATUS 1 LIBPATH ${SIM_DIR} ENV VXSIM_EMPTY_SLOT=36
         MATCH "slot 36 \\(PinChange\\) is empty; needed by ChangePIN\n")
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/listing-fails.json [=[
{"keys": [{"serial": "PX1", "pin": "135790"}],
 "faults": [{"operation": "SlotEnumerate", "code": "0xE0603999", "onceOnly": false}]}
]=])
host_dir(scenario ${WORK_DIR}/listing-fails.json)
run_case(NAME "the slot listing fails" STATUS 1 LIBPATH ${SIM_DIR} ENV VXSIM_SCENARIO=${scenario}
         MATCH "every slot the exports use is filled\n"
               "Slot listing \\(SlotEnumerate\\): 0xE0603999 " "fails to list its slots")
run_case(NAME "JSON findings of a usable library" STATUS 0 LIBPATH ${SIM_DIR} ARGS --json
         MATCH "\"load\": {\n *\"listed\": true,\n *\"loaded\": true,\n *\"path\": \"[^\"]*VxPelloxEBankCspV2"
               "\"libInitialize\": {\n *\"present\": true,\n *\"result\": {\n *\"code\": \"0x00000000\",\n *\"name\": \"OK\","
               "\"slots\": 1" "\"usable\": true")
run_case(NAME "JSON findings, asked before the command" STATUS 1 LIBPATH ${SIM_DIR}
         ENV VXSIM_EMPTY_SLOT=7 BEFORE --json
         MATCH "\"emptySlots\": .\n *{\n *\"neededBy\": \"GetKeySN[^\"]*\",\n *\"operation\": \"TokenGetInfo\",\n *\"slot\": 7"
               "\"usable\": false")
run_case(NAME "JSON findings of a failed load" STATUS 1 ARGS --json
         MATCH "\"loaded\": false,\n *\"systemCode\": [0-9]+,\n *\"systemText\": \"[^\"]+\""
               "\"usable\": false" "\"verdict\": \"no file named")

# The loader splits LD_LIBRARY_PATH at ';' as at ':'; an empty element is the current folder.
# run_shell_case: as run_case, with the environment setting SETTING given whole (a ';' in it
# is kept) and the program started in the folder DIR.
function(run_shell_case)
    cmake_parse_arguments(PARSE_ARGV 0 C "" "NAME;STATUS;DIR" "SETTING;ARGS;MATCH;HIDDEN")
    string(REPLACE "|" ";" setting "${C_SETTING}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E chdir ${C_DIR} ${CMAKE_COMMAND} -E env "${setting}"
                            ${EMULATOR} ${KEYASSIST} doctor ${C_ARGS}
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
    case_status(ok "${C_NAME}" "${rc}" "${C_STATUS}")
    case_output(ok "${C_NAME}" "${out}${err}" "${C_MATCH}" "${C_HIDDEN}")
    case_report("${C_NAME}" ${ok} "${out}${err}")
    set(out "${out}" PARENT_SCOPE)
endfunction()

# What the token library's answers let the exports do: a listing that claims more slots
# than it was given room for, or a slot it cannot describe, leaves every key export failing.
file(WRITE ${WORK_DIR}/four-billion-slots.json [=[
{"keys": [{"serial": "PX1", "pin": "135790"}],
 "overstatements": [{"operation": "SlotEnumerate", "extra": 3999998976}]}
]=])
host_dir(scenario ${WORK_DIR}/four-billion-slots.json)
run_case(NAME "a listing of 4000000000 slots" STATUS 1 LIBPATH ${SIM_DIR}
         ENV VXSIM_SCENARIO=${scenario}
         MATCH "; 4000000000 slots listed\n"
               "Not usable: the token library reports 4000000000 slots, more than the 1024 "
               "a fault of the token library")
run_case(NAME "a listing of 4000000000 slots, in JSON" STATUS 1 LIBPATH ${SIM_DIR}
         ENV VXSIM_SCENARIO=${scenario} ARGS --json
         MATCH "\"slots\": 4000000000" "\"usable\": false")
file(WRITE ${WORK_DIR}/info-fails.json [=[
{"keys": [{"serial": "PX1", "pin": "135790"}],
 "faults": [{"operation": "TokenGetInfo", "code": "0xE0603777", "onceOnly": false}]}
]=])
host_dir(scenario ${WORK_DIR}/info-fails.json)
run_case(NAME "a listed slot that TokenGetInfo cannot describe" STATUS 1 LIBPATH ${SIM_DIR}
         ENV VXSIM_SCENARIO=${scenario}
         MATCH "Key information \\(TokenGetInfo\\) of slot [0-9]+: 0xE0603777 "
               "Not usable: the token library fails to describe a slot it listed")

# Where the copy that loads lies: a folder of the user's own with no copy in the system
# folders is what a planted library looks like.
run_case(NAME "the copy that loads lies in a folder the user can write to" STATUS 0
         LIBPATH ${SIM_DIR}
         MATCH "\nWarning: the copy that loads, [^\n]*sim[^\n]*VxPelloxEBankCspV2[^\n]*, lies in a "
               "lies in (a folder you can write to|a folder of PATH), and no system folder holds a copy\\.")
set(cwd ${WORK_DIR}/current)
file(MAKE_DIRECTORY ${cwd})
if(EMULATOR)
    file(COPY ${SIM_DIR}/VxPelloxEBankCspV2.dll DESTINATION ${cwd})
    set(current_setting "WINEPATH=")
else()
    file(COPY ${SIM_DIR}/libVxPelloxEBankCspV2.so DESTINATION ${cwd})
    set(current_setting "LD_LIBRARY_PATH=${EMPTY_DIR}|")
endif()
run_shell_case(NAME "a copy in the current folder loads" STATUS 0 DIR ${cwd}
               SETTING ${current_setting}
               MATCH "This is the copy at step [0-9]+ of the search \\([^\n]*the current folder\\)"
                     "\nWarning: the copy that loads, [^\n]*current[^\n]*, lies in the current folder"
                     "no system folder holds a copy")
if(NOT EMULATOR)
    # ';' splits as ':' does: each half is a folder of LD_LIBRARY_PATH, not a system folder.
    run_shell_case(NAME "';' in LD_LIBRARY_PATH" STATUS 1 DIR ${WORK_DIR}
                   SETTING "LD_LIBRARY_PATH=${EMPTY_DIR}|${WORK_DIR}"
                   MATCH "  1\\. LD_LIBRARY_PATH: [^\n]*no-token-library\n"
                         "  2\\. LD_LIBRARY_PATH: [^\n]*keyassist_doctor\n"
                         "Not usable: no file named"
                   HIDDEN "system folder (${EMPTY_DIR}")
    run_shell_case(NAME "';' in LD_LIBRARY_PATH before the simulator" STATUS 0 DIR ${WORK_DIR}
                   SETTING "LD_LIBRARY_PATH=${EMPTY_DIR}|${SIM_DIR}"
                   MATCH "  2\\. LD_LIBRARY_PATH: [^\n]*sim\n" "Usable")
    # Files of the library's name that are no library file: never opened, never loaded (the
    # loader would wait on the FIFO without end).
    foreach(kind fifo folder)
        set(dir ${WORK_DIR}/${kind})
        file(REMOVE_RECURSE ${dir})
        file(MAKE_DIRECTORY ${dir})
        if(kind STREQUAL fifo)
            execute_process(COMMAND mkfifo ${dir}/libVxPelloxEBankCspV2.so)
            set(text "a FIFO")
        else()
            file(MAKE_DIRECTORY ${dir}/libVxPelloxEBankCspV2.so)
            set(text "a folder")
        endif()
        run_shell_case(NAME "${text} named like the library, before the simulator" STATUS 1
                       DIR ${WORK_DIR} SETTING "LD_LIBRARY_PATH=${dir}:${SIM_DIR}"
                       MATCH "${kind}/libVxPelloxEBankCspV2.so: not a regular file \\(${text}\\)\n"
                             "Files named [^\n]* on the search: 2\n"
                             "Load: not tried: [^\n]*${kind}/libVxPelloxEBankCspV2.so is not a regular file"
                             "Not usable: [^\n]*Remove it\\.")
    endforeach()
endif()

# The loaded copy's Authenticode signer under Wine: a copy signed with a throwaway certificate
# made here, and the same copy unsigned. (Wine's verdict on trust is not judged here.)
if(EMULATOR)
    find_program(OPENSSL openssl REQUIRED)
    find_program(OSSLSIGNCODE osslsigncode REQUIRED)
    set(sign ${WORK_DIR}/sign)
    file(REMOVE_RECURSE ${sign})
    file(MAKE_DIRECTORY ${sign}/signed ${sign}/unsigned)
    execute_process(COMMAND ${OPENSSL} req -x509 -newkey rsa:2048 -nodes -keyout ${sign}/key.pem
                            -out ${sign}/cert.pem -days 2 -subj "/CN=Pellox Throwaway Signer/O=Tests"
                    RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND ${OPENSSL} pkcs12 -export -out ${sign}/signer.p12 -inkey ${sign}/key.pem
                            -in ${sign}/cert.pem -passout pass:throwaway
                    RESULT_VARIABLE exported OUTPUT_QUIET ERROR_QUIET)
    file(COPY ${SIM_DIR}/VxPelloxEBankCspV2.dll DESTINATION ${sign}/unsigned)
    execute_process(COMMAND ${OSSLSIGNCODE} sign -pkcs12 ${sign}/signer.p12 -pass throwaway
                            -h sha256 -in ${sign}/unsigned/VxPelloxEBankCspV2.dll
                            -out ${sign}/signed/VxPelloxEBankCspV2.dll
                    RESULT_VARIABLE signed OUTPUT_QUIET ERROR_QUIET)
    if(NOT made EQUAL 0 OR NOT exported EQUAL 0 OR NOT signed EQUAL 0)
        message(SEND_ERROR "the signed copy could not be made (${made} ${exported} ${signed})")
    endif()
    host_dir(signed_dir ${sign}/signed)
    run_case(NAME "a signed copy names its signer" STATUS 0 ARGS --dir ${signed_dir}
             MATCH "Load: loaded [^\n]*signed.VxPelloxEBankCspV2.dll\n"
                   "\n  Signed by: Pellox Throwaway Signer \\(WinVerifyTrust: 0x[0-9A-F]+ ")
    run_case(NAME "a signed copy, in JSON" STATUS 0 ARGS --dir ${signed_dir} --json
             MATCH "\"signature\": {\n *\"signed\": true,\n *\"subject\": \"Pellox Throwaway Signer\",")
    host_dir(unsigned_dir ${sign}/unsigned)
    run_case(NAME "an unsigned copy is told so" STATUS 0 ARGS --dir ${unsigned_dir}
             MATCH "\n  Not signed \\(no Authenticode signature\\)\n"
             HIDDEN "Signed by")
    # The bundle's environment names the signer of the token library that loaded, as doctor does.
    set(RUN_CASE_COMMAND bundle)
    run_case(NAME "the bundle names the loaded copy's signer" STATUS 0 LIBPATH ${sign}/signed
             ARGS -o - MATCH "\"signer\": \"Pellox Throwaway Signer\"")
    run_case(NAME "the bundle tells an unsigned copy" STATUS 0 LIBPATH ${sign}/unsigned
             ARGS -o - MATCH "\"signer\": \"not signed\"")
    set(RUN_CASE_COMMAND doctor)
endif()
