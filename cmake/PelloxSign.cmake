# Run by CPack on the staged trees before it zips them: Authenticode-signs, with SHA-256, every
# PE file shipped (the library, keyassist, the trace module) with the code-signing key of a
# PKCS#12 file, whose password osslsigncode reads from a file (never from its command line), and
# an RFC 3161 time stamp when a time-stamp server is named. Nothing is done when no key is named.
if(CPACK_PELLOX_SIGN_PKCS12 STREQUAL "")
    return()
endif()
file(GLOB_RECURSE pe_files LIST_DIRECTORIES false
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.dll ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe)
if(NOT pe_files)
    message(FATAL_ERROR "No PE file to sign in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
set(timestamp "")
if(NOT CPACK_PELLOX_SIGN_TIMESTAMP_URL STREQUAL "")
    set(timestamp -ts ${CPACK_PELLOX_SIGN_TIMESTAMP_URL})
endif()
foreach(file IN LISTS pe_files)
    file(RELATIVE_PATH name ${CPACK_TEMPORARY_INSTALL_DIRECTORY} ${file})
    file(REMOVE ${file}.signed)
    execute_process(COMMAND ${CPACK_PELLOX_OSSLSIGNCODE} sign
                            -pkcs12 ${CPACK_PELLOX_SIGN_PKCS12}
                            -readpass ${CPACK_PELLOX_SIGN_PASSWORD_FILE}
                            -h sha256 ${timestamp} -in ${file} -out ${file}.signed
                    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(failed)
        file(REMOVE ${file}.signed)
        message(FATAL_ERROR "Signing ${name} failed:\n${output}")
    endif()
    file(RENAME ${file}.signed ${file})
    message(STATUS "Signed ${name}")
endforeach()
