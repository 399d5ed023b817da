# keyassist's report of each key's certificates, as text and as JSON, against the simulator:
# its built-in demo key, and report.json (an expired certificate, one expiring within 30 days,
# one that cannot be decoded, one not valid yet, one without a common name, mismatching key
# pairs, a locked PIN, a serial that is the beginning of another's, an empty serial), read at
# chosen moments (--today) and at the system clock's.
# -D: KEYASSIST (the program), EMULATOR (empty natively), SIM_DIR, SCENARIO (report.json),
# FAULTS (faults.json), CASE (demo-text, demo-json, scenario-text, scenario-json,
# scenario-later, scenario-clock, faults, bad-today).
cmake_minimum_required(VERSION 3.25)

if(EMULATOR)
    set(ENV{WINEPATH} "Z:${SIM_DIR}")
    set(scenario "Z:${SCENARIO}")
    set(faults "Z:${FAULTS}")
else()
    set(ENV{LD_LIBRARY_PATH} "${SIM_DIR}")
    set(scenario "${SCENARIO}")
    set(faults "${FAULTS}")
endif()
unset(ENV{VXSIM_SCENARIO})

include(${CMAKE_CURRENT_LIST_DIR}/../tools/run_case.cmake)

set(failures 0)
# expect_text(pattern...): each pattern matches the output, in the order given.
function(expect_text)
    set(rest "${out}")
    foreach(pattern IN LISTS ARGN)
        string(REGEX MATCH "${pattern}" found "${rest}")
        if(found STREQUAL "")
            message(SEND_ERROR "the output does not match, after the earlier patterns: ${pattern}")
            math(EXPR n "${failures} + 1")
            set(failures ${n} PARENT_SCOPE)
            return()
        endif()
        string(FIND "${rest}" "${found}" at)
        string(LENGTH "${found}" length)
        math(EXPR at "${at} + ${length}")
        string(SUBSTRING "${rest}" ${at} -1 rest)
    endforeach()
endfunction()

# expect_json(expected path...): the value at path (members and indices) is expected. Numbers
# and text compare as text; true and false read as ON and OFF; NULL means null and MISSING
# means the member is absent.
function(expect_json expected)
    string(JSON type ERROR_VARIABLE error TYPE "${out}" ${ARGN})
    if(expected STREQUAL "MISSING")
        if(NOT error)
            message(SEND_ERROR "${ARGN}: present, expected absent")
            set(failures 1 PARENT_SCOPE)
        endif()
        return()
    endif()
    if(error)
        message(SEND_ERROR "${ARGN}: ${error}")
        set(failures 1 PARENT_SCOPE)
        return()
    endif()
    if(type STREQUAL "NULL")
        set(value NULL)
    else()
        string(JSON value GET "${out}" ${ARGN})
    endif()
    if(NOT value STREQUAL expected)
        message(SEND_ERROR "${ARGN}: \"${value}\", expected \"${expected}\"")
        set(failures 1 PARENT_SCOPE)
    endif()
endfunction()

# expect_length(n path...): the array at path holds n elements.
function(expect_length n)
    string(JSON length ERROR_VARIABLE error LENGTH "${out}" ${ARGN})
    if(error OR NOT length EQUAL n)
        message(SEND_ERROR "${ARGN}: length ${length} ${error}, expected ${n}")
        set(failures 1 PARENT_SCOPE)
    endif()
endfunction()

# The demo key answers every question (exit status 0); the scenarios' keys hold a certificate
# that cannot be decoded and no public key, and faults.json fails token calls, so GetKeyCertSN
# or GetKeyStatusInfo report a failure and the report exits 1.
if(CASE STREQUAL "demo-text")
    run_case(NAME "${CASE}" STATUS 0)
    expect_text("Certificates of key PX2026000001"
                "GetKeyCertSN: 0x00000000 OK" "serials: 2026000001\\|009A2026000002\n"
                "GetKeyStatusInfo: 0x00000000 OK" "PIN state: +normal\n" "PIN tries: +tries left\n"
                "certificates: the certificates belong to their key pairs\n"
                "container 0x2001: key states 7 \\(key type 1\\), 0 \\(key type 2\\)\n"
                "    key type 2: no certificate\n"
                "    key type 1 certificate:\n      serial: +2026000001\n"
                "      subject CN: \"PX2026000001 RSA\" \\(UTF8String\\)\n"
                "      issuer CN: +\"PX2026000001 RSA\" \\(UTF8String\\)\n"
                "      not before: 2026-12-22 17:00:32 UTC \\(UTCTime\\)\n"
                "      not after: +2046-12-17 17:00:32 UTC \\(UTCTime\\)\n"
                "      key: +RSA, 2048 bits\n" "      key pair: +matches the certificate\n"
                "container 0x2002: key states 0 \\(key type 1\\), 7 \\(key type 2\\)\n"
                "    key type 2 certificate:\n      serial: +009A2026000002\n"
                "      subject CN: \"PX2026000001 SM2\"" "      key: +SM2, 256 bits\n"
                "      key pair: +matches the certificate\n" "    key type 1: no certificate\n")
    if(out MATCHES "WARNING")
        message(SEND_ERROR "the demo key's certificates are valid for twenty years: no warning")
    endif()
elseif(CASE STREQUAL "demo-json")
    run_case(NAME "${CASE} --json" STATUS 0 ARGS --json)
    set(k keyCertificates 0)
    expect_json(PX2026000001 ${k} serial)
    expect_json(OK ${k} getKeyCertSN name)
    expect_json(2026000001 ${k} getKeyCertSN serials 0)
    expect_json(009A2026000002 ${k} getKeyCertSN serials 1)
    expect_json(0 ${k} getKeyStatusInfo result)
    expect_json(1 ${k} getKeyStatusInfo bPinState)
    expect_json(1 ${k} getKeyStatusInfo bPinTriesLeft)
    expect_json(1 ${k} getKeyStatusInfo bCertsMatch)
    expect_json(normal ${k} getKeyStatusInfo pinState)
    expect_json("tries left" ${k} getKeyStatusInfo pinTries)
    expect_length(2 ${k} containers)
    expect_json(0x2001 ${k} containers 0 id)
    expect_json(7 ${k} containers 0 keyState1)
    expect_json(2 ${k} containers 0 withoutCertificate 0)
    expect_length(2 ${k} certificates)
    set(c ${k} certificates 0)
    expect_json(0x2001 ${c} container)
    expect_json(1 ${c} keyType)
    expect_json(2026000001 ${c} serial)
    expect_json("PX2026000001 RSA" ${c} subject commonName)
    expect_json(UTF8String ${c} subject stringType)
    expect_json("PX2026000001 RSA" ${c} issuer commonName)
    expect_json("2026-12-22 17:00:32 UTC" ${c} validity notBefore time)
    expect_json(UTCTime ${c} validity notBefore form)
    expect_json(2428678832 ${c} validity notAfter unixSeconds)
    expect_json(RSA ${c} key algorithm)
    expect_json(2048 ${c} key bits)
    expect_json(ON ${c} matchesKeyPair)
    expect_json(NULL ${c} warning)
    set(c ${k} certificates 1)
    expect_json(0x2002 ${c} container)
    expect_json(2 ${c} keyType)
    expect_json(009A2026000002 ${c} serial)
    expect_json(SM2 ${c} key algorithm)
    expect_json(256 ${c} key bits)
    expect_json(ON ${c} matchesKeyPair)
elseif(CASE STREQUAL "scenario-text")
    set(ENV{VXSIM_SCENARIO} "${scenario}")
    run_case(NAME "${CASE} --today 2026-12-30T12:00:00Z" STATUS 1 ARGS --today 2026-12-30T12:00:00Z)
    expect_text("Certificates of key PXCERTS0001"
                "GetKeyCertSN: 0xE0600003 ERR_BAD_DATA" "GetKeyStatusInfo: 0x00000000 OK"
                "PIN tries: +tries left\n" "certificates: not confirmed"
                "container 0x3001" "serial: +1005\n" "subject CN: \"Expired Login\" \\(PrintableString\\)"
                "key pair: +matches the certificate\n"
                "WARNING: +expired 29 day\\(s\\) ago, on 2026-11-30 23:59:59 UTC\n"
                "container 0x3002" "serial: +1006\n" "subject CN: \"Expiring Login\" \\(UTF8String\\)"
                "key: +EC P-256, 256 bits\n" "key pair: +does NOT match the certificate\n"
                "WARNING: +expires within 30 days: in 4 day\\(s\\), on 2027-01-03 12:00:00 UTC\n"
                "container 0x3003: key states 7 \\(key type 1\\), 7 \\(key type 2\\)\n"
                "    key type 2 certificate:\n      cannot be decoded: 0xE0600003 ERR_BAD_DATA"
                "    key type 1 certificate:\n      serial: +1007\n"
                "key pair: +matches the certificate\n"
                "Certificates of key PXCERTS0002" "serials: 1007\\|1002\\|1003\n"
                "PIN state: +flagged by the key" "PIN tries: +no tries left: the PIN is locked\n"
                "container 0x3101" "key pair: +does NOT match the certificate\n"
                "container 0x3102" "subject CN: \"Jürgen Müller\" \\(BMPString\\)"
                "not before: 2050-01-01 00:00:00 UTC \\(GeneralizedTime\\)\n"
                "not after: +2099-12-31 23:59:59 UTC \\(GeneralizedTime\\)\n"
                "key pair: +not compared: 0xE0603107" "note: +not valid yet"
                "container 0x3103" "subject CN: \\(none: the name holds no common name\\)\n"
                "not after: +2055-12-01 12:00:00 UTC \\(GeneralizedTime\\)\n"
                "Certificates of key PXCERTS000 \\(slot 3\\)\n"
                "GetKeyCertSN: 0xE0600003 ERR_BAD_DATA"
                "note: the exports choose the first key listed whose serial begins with this text; "
                "their answers above are about the key in slot 1, not this one \\(slot 3\\)\n"
                "container 0x3201" "subject CN: \"First Name\" \\(PrintableString\\)\n"
                "Certificates of key  \\(slot 4\\)\n" "GetKeyCertSN: 0xE0600007 ERR_INVALID_ARG"
                "note: the exports choose the first key listed whose serial begins with this text; "
                "none does, so their answers above are not about this key\n" "  no container\n")
    string(REGEX MATCHALL "WARNING" warnings "${out}")
    list(LENGTH warnings n)
    if(NOT n EQUAL 2)
        message(SEND_ERROR "${n} warnings, expected 2 (the expired and the expiring certificate)")
    endif()
elseif(CASE STREQUAL "scenario-json")
    set(ENV{VXSIM_SCENARIO} "${scenario}")
    run_case(NAME "${CASE} --json --today 2026-12-24" STATUS 1 ARGS --json --today 2026-12-24)
    expect_json(1798070400 reportTime unixSeconds)
    set(k keyCertificates 0)
    expect_json(PXCERTS0001 ${k} serial)
    expect_json(1 ${k} slot)
    expect_json(ON ${k} exportsAboutThisKey)
    expect_json(ERR_BAD_DATA ${k} getKeyCertSN name)
    expect_length(0 ${k} getKeyCertSN serials)
    expect_json(0 ${k} getKeyStatusInfo bCertsMatch)
    expect_length(4 ${k} certificates)
    set(c ${k} certificates 0)
    expect_json(0x3001 ${c} container)
    expect_json(1005 ${c} serial)
    expect_json(expired ${c} validity state)
    expect_json(23 ${c} validity days)
    expect_json("expired 23 day(s) ago, on 2026-11-30 23:59:59 UTC" ${c} warning)
    expect_json(ON ${c} matchesKeyPair)
    set(c ${k} certificates 1)
    expect_json(0x3002 ${c} container)
    expect_json("Expiring Login" ${c} subject commonName)
    expect_json(expiresSoon ${c} validity state)
    expect_json(10 ${c} validity days)
    expect_json("EC P-256" ${c} key algorithm)
    expect_json(OFF ${c} matchesKeyPair)
    set(c ${k} certificates 2)
    expect_json(0x3003 ${c} container)
    expect_json(2 ${c} keyType)
    expect_json(0 ${c} read result)
    expect_json(ERR_BAD_DATA ${c} decode name)
    expect_json(MISSING ${c} serial)
    set(c ${k} certificates 3)
    expect_json(0x3003 ${c} container)
    expect_json(1 ${c} keyType)
    expect_json(1007 ${c} serial)
    expect_json(valid ${c} validity state)
    expect_json(NULL ${c} warning)
    set(k keyCertificates 1)
    expect_json(PXCERTS0002 ${k} serial)
    expect_json(1007 ${k} getKeyCertSN serials 0)
    expect_json(0 ${k} getKeyStatusInfo bPinState)
    expect_json(0 ${k} getKeyStatusInfo bPinTriesLeft)
    expect_json(0 ${k} getKeyStatusInfo bCertsMatch)
    expect_json("no tries left: the PIN is locked" ${k} getKeyStatusInfo pinTries)
    expect_json(OFF ${k} certificates 0 matchesKeyPair)
    set(c ${k} certificates 1)
    expect_json("Jürgen Müller" ${c} subject commonName)
    expect_json(BMPString ${c} subject stringType)
    expect_json(GeneralizedTime ${c} validity notBefore form)
    expect_json(notYetValid ${c} validity state)
    expect_json(NULL ${c} matchesKeyPair)
    expect_json(0xE0603107 ${c} keyPairMatch code)
    set(c ${k} certificates 2)
    expect_json(NULL ${c} subject commonName)
    expect_json(ON ${c} subject readable)
    expect_json(GeneralizedTime ${c} validity notAfter form)
    # A key whose serial begins another key's listed before it: the exports answer about that
    # one, the details are its own.
    set(k keyCertificates 2)
    expect_json(PXCERTS000 ${k} serial)
    expect_json(3 ${k} slot)
    expect_json(OFF ${k} exportsAboutThisKey)
    expect_json(1 ${k} exportsSlot)
    expect_json(ERR_BAD_DATA ${k} getKeyCertSN name)
    expect_length(1 ${k} certificates)
    expect_json(0x3201 ${k} certificates 0 container)
    expect_json("First Name" ${k} certificates 0 subject commonName)
    # A key with an empty serial: the exports refuse the empty text, and the lookup they would
    # make finds no key (an empty text is no prefix of a serial), not the first one listed.
    set(k keyCertificates 3)
    expect_json("" ${k} serial)
    expect_json(4 ${k} slot)
    expect_json(ERR_INVALID_ARG ${k} getKeyCertSN name)
    expect_json(OFF ${k} exportsAboutThisKey)
    expect_json(NULL ${k} exportsSlot)
elseif(CASE STREQUAL "scenario-later")
    # Half a day after the expiring certificate's end, both warn of expiry.
    set(ENV{VXSIM_SCENARIO} "${scenario}")
    run_case(NAME "${CASE} --today 2027-01-04" STATUS 1 ARGS --today 2027-01-04)
    expect_text("container 0x3001" "WARNING: +expired 34 day\\(s\\) ago" "container 0x3002"
                "WARNING: +expired less than a day ago, on 2027-01-03 12:00:00 UTC\n")
elseif(CASE STREQUAL "scenario-clock")
    # Without --today the system clock decides: the certificate that ended on 2026-11-30 has
    # expired, and the one of 2050 is not valid yet, whenever this runs.
    set(ENV{VXSIM_SCENARIO} "${scenario}")
    run_case(NAME "${CASE}" STATUS 1)
    expect_text("container 0x3001" "WARNING: +expired [0-9]+ day\\(s\\) ago, on 2026-11-30"
                "container 0x3102" "note: +not valid yet")
elseif(CASE STREQUAL "faults")
    # faults.json: the first key's PinGetInfo fails, so its status is not written; the second
    # key's status fails later, after its PIN flags were written. Every certificate is still
    # shown, with the failing operation's code where a detail could not be read.
    set(ENV{VXSIM_SCENARIO} "${faults}")
    run_case(NAME "${CASE} --today 2026-12-24" STATUS 1 ARGS --today 2026-12-24)
    expect_text("Certificates of key PXFAULT01" "GetKeyStatusInfo: 0xE0603999 "
                "PIN state: +not reported\n" "PIN tries: +not reported\n"
                "certificates: not reported\n"
                "container 0x4001: key states cannot be read: 0xE0603997 "
                "key type 1 certificate:\n      serial: +1007\n"
                "key pair: +not compared: 0xE0603998 "
                "Certificates of key PXFAULT02" "GetKeyStatusInfo: 0xE0603997 "
                "PIN state: +normal\n" "PIN tries: +tries left\n" "certificates: not confirmed"
                "container 0x4101: key states cannot be read: 0xE0603997 " "serial: +1007\n")
    run_case(NAME "${CASE} --json --today 2026-12-24" STATUS 1 ARGS --json --today 2026-12-24)
    expect_json(NULL keyCertificates 0 getKeyStatusInfo bPinState)
    expect_json(NULL keyCertificates 0 getKeyStatusInfo bCertsMatch)
    expect_json(0xE0603997 keyCertificates 0 containers 0 keyStates code)
    expect_json(MISSING keyCertificates 0 containers 0 keyState1)
    expect_json(NULL keyCertificates 0 certificates 0 matchesKeyPair)
    expect_json(0xE0603998 keyCertificates 0 certificates 0 keyPairMatch code)
    expect_json(1 keyCertificates 1 getKeyStatusInfo bPinState)
    expect_json(0 keyCertificates 1 getKeyStatusInfo bCertsMatch)
elseif(CASE STREQUAL "bad-today")
    run_case(NAME "${CASE} --today 2026-02-30" STATUS 3 ARGS --today 2026-02-30)
    run_case(NAME "${CASE} --today yesterday" STATUS 3 ARGS --today yesterday)
else()
    message(FATAL_ERROR "unknown CASE ${CASE}")
endif()
if(failures)
    message(FATAL_ERROR "output:\n${out}")
endif()
