# keyassist --version's build identity: the commit git gives for the source tree when it is the
# top of a checkout, else "unknown"; and the reading itself on a fresh repository (as a clean
# clone), on a folder without .git inside a checkout (a tarball unpacked in a build tree) and
# on a folder outside any checkout.
#   cmake -DKEYASSIST=... [-DEMULATOR=...] -DSOURCE_DIR=... -DWORK_DIR=... -P check_build_commit.cmake
include(${SOURCE_DIR}/tools/build_commit.cmake)
find_package(Git REQUIRED)
set(failures 0)

macro(expect what got want)
    if("${got}" STREQUAL "${want}")
        message(STATUS "ok: ${what}: ${got}")
    else()
        message(STATUS "FAIL: ${what}: '${got}', not '${want}'")
        math(EXPR failures "${failures} + 1")
    endif()
endmacro()

function(git_head out dir)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${dir} rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(${out} ${head} PARENT_SCOPE)
endfunction()

# The built program against what git says of the source tree now.
pellox_build_commit(want files ${SOURCE_DIR})
execute_process(COMMAND ${EMULATOR} ${KEYASSIST} --version OUTPUT_VARIABLE output
                RESULT_VARIABLE status)
string(REPLACE "\r" "" output "${output}")
expect("keyassist --version exit status" "${status}" 0)
expect("keyassist --version" "${output}" "keyassist ${VERSION}\ncommit: ${want}\n")

file(REMOVE_RECURSE ${WORK_DIR})
# A fresh repository with one commit, as a clean clone is.
set(repo ${WORK_DIR}/clone)
file(MAKE_DIRECTORY ${repo})
file(WRITE ${repo}/CMakeLists.txt "")
execute_process(COMMAND ${GIT_EXECUTABLE} init -q ${repo})
execute_process(COMMAND ${GIT_EXECUTABLE} -C ${repo} add CMakeLists.txt)
execute_process(COMMAND ${GIT_EXECUTABLE} -C ${repo} -c user.name=test -c user.email=test@invalid
                        commit -q -m one)
git_head(head ${repo})
pellox_build_commit(commit files ${repo})
expect("a fresh repository" "${commit}" "${head}")
if(NOT files)
    expect("the files a new commit moves" "none" "HEAD and the branch")
endif()
# A tarball's tree unpacked inside that checkout: no commit of its own.
file(MAKE_DIRECTORY ${repo}/unpacked)
pellox_build_commit(commit files ${repo}/unpacked)
expect("a tree without .git inside a checkout" "${commit}" unknown)
# Outside any checkout.
set(outside ${WORK_DIR}/outside)
file(MAKE_DIRECTORY ${outside})
set(ENV{GIT_CEILING_DIRECTORIES} ${WORK_DIR})
pellox_build_commit(commit files ${outside})
expect("a tree outside any checkout" "${commit}" unknown)
file(REMOVE_RECURSE ${WORK_DIR})

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} build identity check(s) failed")
endif()
