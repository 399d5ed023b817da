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
               "Load: loaded [^\n]*sim[/\\\\][^\n]*VxPelloxEBankCspV2[^\n]*\nEntry \"SlotGetFunctionList\": found; its result: 0x00000000 OK"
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
