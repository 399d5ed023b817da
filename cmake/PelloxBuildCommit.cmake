# The build identity: the commit the source tree is checked out at, and the version text made
# from it. Functions only, so a script (cmake -P) can use them as the build does.

# The commit the source tree is checked out at, or "unknown" when the source folder is not the
# top of a git checkout (a release tarball, even one unpacked inside another checkout) or git
# is missing. FILES_VAR gets the files git moves on a new commit, checkout or reset (HEAD, the
# branch's ref, packed-refs, HEAD's log), for CMAKE_CONFIGURE_DEPENDS; TAGS_VAR the tags HEAD
# carries.
#   pellox_build_commit(COMMIT_VAR FILES_VAR SOURCE_DIR [TAGS_VAR])
function(pellox_build_commit commit_var files_var source_dir)
    set(commit unknown)
    set(files "")
    set(tags "")
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_dir} rev-parse --show-toplevel
                        OUTPUT_VARIABLE top RESULT_VARIABLE failed
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        file(REAL_PATH ${source_dir} source_real)
        if(NOT failed)
            file(REAL_PATH ${top} top_real)
        endif()
        if(NOT failed AND top_real STREQUAL source_real)
            execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_dir} rev-parse --short=12 HEAD
                            OUTPUT_VARIABLE head RESULT_VARIABLE failed
                            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            if(NOT failed AND head MATCHES "^[0-9a-f]+$")
                set(commit ${head})
                execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_dir} tag --points-at HEAD
                                OUTPUT_VARIABLE tags OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
                string(REPLACE "\n" ";" tags "${tags}")
            endif()
            execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_dir} rev-parse --symbolic-full-name HEAD
                            OUTPUT_VARIABLE ref OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            # A branch whose ref is packed has no file of its own until its next commit, so
            # HEAD's log stands for it (it moves on every commit, checkout and reset).
            foreach(path HEAD packed-refs logs/HEAD ${ref})
                execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_dir} rev-parse --path-format=absolute --git-path ${path}
                                OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
                if(EXISTS "${file}")
                    list(APPEND files ${file})
                endif()
            endforeach()
        endif()
    endif()
    set(${commit_var} ${commit} PARENT_SCOPE)
    set(${files_var} ${files} PARENT_SCOPE)
    if(ARGC GREATER 3)
        set(${ARGV3} "${tags}" PARENT_SCOPE)
    endif()
endfunction()

# The version text every version string a person or tool reads carries: VERSION-dev+COMMIT
# (VERSION-dev+unknown outside a checkout) between releases; VERSION alone for the release
# build, which needs HEAD to carry the tag vVERSION, else ERROR_VAR says why (and is empty
# when all is well).
#   pellox_version_text(TEXT_VAR ERROR_VAR VERSION RELEASE COMMIT TAGS)
function(pellox_version_text text_var error_var version release commit tags)
    set(error "")
    if(release)
        set(text ${version})
        if(commit STREQUAL "unknown")
            set(error "PELLOX_RELEASE=ON needs a git checkout whose HEAD carries the tag "
                      "v${version}, and this source tree is not the top of a git checkout")
        elseif(NOT "v${version}" IN_LIST tags)
            if(tags)
                list(JOIN tags ", " named)
                set(named "it carries ${named}")
            else()
                set(named "it carries no tag")
            endif()
            set(error "PELLOX_RELEASE=ON needs HEAD (${commit}) to carry the tag v${version}, "
                      "but ${named}. Tag the release commit, or configure without PELLOX_RELEASE.")
        endif()
    else()
        set(text ${version}-dev+${commit})
    endif()
    string(CONCAT error ${error})
    set(${text_var} ${text} PARENT_SCOPE)
    set(${error_var} "${error}" PARENT_SCOPE)
endfunction()
