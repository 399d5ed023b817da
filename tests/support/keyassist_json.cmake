# check_keyassist_json(name file): the file holds one keyassist JSON document, valid against
# the shipped schema (keyassist_schema.py, run by SCHEMA_PYTHON: the Python the tests run,
# which has jsonschema). A failure is a SEND_ERROR naming the case; json_valid tells the caller.
# Every test that makes keyassist write JSON checks it through here.
set(keyassist_schema_checker ${CMAKE_CURRENT_LIST_DIR}/keyassist_schema.py)
function(check_keyassist_json name file)
    set(json_valid FALSE PARENT_SCOPE)
    if(NOT SCHEMA_PYTHON)
        message(SEND_ERROR "${name}: no SCHEMA_PYTHON given to check the JSON with")
        return()
    endif()
    execute_process(COMMAND ${SCHEMA_PYTHON} ${keyassist_schema_checker} ${file}
                    OUTPUT_VARIABLE found ERROR_VARIABLE found RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(SEND_ERROR "${name}: the JSON is not valid against the schema:\n${found}")
        return()
    endif()
    set(json_valid TRUE PARENT_SCOPE)
endfunction()
