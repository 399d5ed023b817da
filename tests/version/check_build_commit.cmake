# The build identity and the version text (cmake/PelloxBuildCommit.cmake, PelloxVersion.cmake):
# - keyassist --version against the text made from what git says of the source tree now, in
#   the form help2man reads (the version line, then copyright and licence; no other line);
# - the reading on fresh repositories (as clean clones), tagged and not, on a folder without
#   .git inside a checkout (a tarball unpacked in a build tree) and outside any checkout, for
#   the build between releases and the release build, which needs the tag;
# - a project using the module, built with each generator: a commit, a checkout and a packed
#   branch ref are picked up by the next build without configuring by hand, and the release
#   build refuses to configure until HEAD carries the tag.
#   cmake -DKEYASSIST=... [-DEMULATOR=...] -DSOURCE_DIR=... -DVERSION=... -DRELEASE=...
#         -DWORK_DIR=... -P check_build_commit.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/PelloxBuildCommit.cmake)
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

function(git dir)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${dir} -c user.name=test
                            -c user.email=test@invalid ${ARGN}
                    OUTPUT_QUIET RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "git ${ARGN} failed in ${dir}")
    endif()
endfunction()

function(git_head out dir)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${dir} rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(${out} ${head} PARENT_SCOPE)
endfunction()

# The version text and error for DIR as the build would make them.
function(text_of text_var error_var dir release)
    pellox_build_commit(commit files ${dir} tags)
    pellox_version_text(text error ${VERSION} "${release}" ${commit} "${tags}")
    set(${text_var} ${text} PARENT_SCOPE)
    set(${error_var} "${error}" PARENT_SCOPE)
endfunction()

# The built program against what git says of the source tree now.
text_of(want error ${SOURCE_DIR} "${RELEASE}")
execute_process(COMMAND ${EMULATOR} ${KEYASSIST} --version OUTPUT_VARIABLE output
                RESULT_VARIABLE status)
string(REPLACE "\r" "" output "${output}")
expect("keyassist --version exit status" "${status}" 0)
string(REGEX MATCH "^[^\n]*" first "${output}")
expect("keyassist --version's first line" "${first}" "keyassist ${want}")
string(LENGTH "${first}\n" skip)
string(SUBSTRING "${output}" ${skip} -1 rest)
if(NOT rest MATCHES "^Copyright \\(c\\) [^\n]+\n[^\n]*License[^\n]*\n$")
    expect("keyassist --version after the first line" "${rest}" "the copyright and licence")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
# A fresh repository with one commit, as a clean clone is.
set(repo ${WORK_DIR}/clone)
file(MAKE_DIRECTORY ${repo})
file(WRITE ${repo}/CMakeLists.txt "")
git(${repo} init -q)
git(${repo} add CMakeLists.txt)
git(${repo} commit -q -m one)
git_head(head ${repo})
pellox_build_commit(commit files ${repo})
expect("a fresh repository" "${commit}" "${head}")
if(NOT files)
    expect("the files a new commit moves" "none" "HEAD and the branch")
endif()
file(MAKE_DIRECTORY ${repo}/unpacked)
set(outside ${WORK_DIR}/outside)
file(MAKE_DIRECTORY ${outside})
set(ENV{GIT_CEILING_DIRECTORIES} ${WORK_DIR})

# The version text, case by case: what HEAD carries, the build asked for, and the text or the
# beginning of the refusal.
#   folder | tag added first (- for none) | release | text | error
set(cases
    "clone|-|OFF|${VERSION}-dev+${head}|"
    "clone|-|ON||PELLOX_RELEASE=ON needs HEAD (${head}) to carry the tag v${VERSION}, but it carries no tag"
    "clone|v0.9.0|ON||PELLOX_RELEASE=ON needs HEAD (${head}) to carry the tag v${VERSION}, but it carries v0.9.0"
    "clone|-|OFF|${VERSION}-dev+${head}|"
    "clone|v${VERSION}|ON|${VERSION}|"
    "clone/unpacked|-|OFF|${VERSION}-dev+unknown|"
    "clone/unpacked|-|ON||PELLOX_RELEASE=ON needs a git checkout whose HEAD carries the tag v${VERSION}"
    "outside|-|OFF|${VERSION}-dev+unknown|")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 folder)
    list(GET fields 1 tag)
    list(GET fields 2 release)
    list(GET fields 3 want_text)
    list(GET fields 4 want_error)
    if(NOT tag STREQUAL "-")
        git(${repo} tag -a -m ${tag} ${tag})
    endif()
    text_of(text error ${WORK_DIR}/${folder} ${release})
    if(want_error)
        string(FIND "${error}" "${want_error}" at)
        if(NOT at EQUAL 0)
            expect("${folder}, release ${release}, tag ${tag}: refusal" "${error}" "${want_error}...")
        else()
            message(STATUS "ok: ${folder}, release ${release}, tag ${tag}: refused: ${error}")
        endif()
    else()
        expect("${folder}, release ${release}, tag ${tag}" "${text}${error}" "${want_text}")
    endif()
endforeach()
unset(ENV{GIT_CEILING_DIRECTORIES})

# A project using the module, built again after HEAD moves, without configuring by hand.
find_program(NINJA ninja)
set(generators "Unix Makefiles")
if(NINJA)
    list(APPEND generators Ninja)
endif()
foreach(generator IN LISTS generators)
    string(REPLACE " " "_" name "${generator}")
    set(project ${WORK_DIR}/project-${name})
    file(MAKE_DIRECTORY ${project})
    file(WRITE ${project}/CMakeLists.txt
         "cmake_minimum_required(VERSION 3.25)\n"
         "project(fixture VERSION ${VERSION} LANGUAGES NONE)\n"
         "include(${SOURCE_DIR}/cmake/PelloxVersion.cmake)\n"
         "file(WRITE \${CMAKE_BINARY_DIR}/version.txt \"\${PELLOX_VERSION_TEXT}\")\n"
         "add_custom_target(fixture ALL)\n")
    git(${project} init -q)
    git(${project} add CMakeLists.txt)
    git(${project} commit -q -m one)
    git_head(first ${project})
    # The branch's ref packed, as a clone leaves it: it has no file of its own until the next
    # commit writes one.
    git(${project} pack-refs --all)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${project}/build -G ${generator}
                    OUTPUT_QUIET RESULT_VARIABLE failed)
    expect("${generator}: configured" "${failed}" 0)
    foreach(step "commit -q --allow-empty -m two" "checkout -q --detach ${first}")
        separate_arguments(arguments UNIX_COMMAND "${step}")
        git(${project} ${arguments})
        git_head(now ${project})
        execute_process(COMMAND ${CMAKE_COMMAND} --build ${project}/build
                        OUTPUT_QUIET RESULT_VARIABLE failed)
        file(READ ${project}/build/version.txt text)
        expect("${generator}: the build after git ${step}" "${text}" "${VERSION}-dev+${now}")
    endforeach()
    # The release build: refused until HEAD carries the tag.
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${project}/release -G ${generator}
                            -DPELLOX_RELEASE=ON
                    OUTPUT_QUIET ERROR_VARIABLE log RESULT_VARIABLE failed)
    if(NOT failed OR NOT log MATCHES "needs HEAD \\(${first}\\) to carry the tag v${VERSION}")
        expect("${generator}: the release build of an untagged HEAD" "configured" "refused")
    endif()
    git(${project} tag v${VERSION})
    file(REMOVE_RECURSE ${project}/release)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${project}/release -G ${generator}
                            -DPELLOX_RELEASE=ON
                    OUTPUT_QUIET RESULT_VARIABLE failed)
    file(READ ${project}/release/version.txt text)
    expect("${generator}: the release build of a tagged HEAD" "${failed}:${text}" "0:${VERSION}")
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} build identity check(s) failed")
endif()
