# The build identity keyassist --version gives: the commit the source tree is checked out at,
# or "unknown" when the source folder is not the top of a git checkout (a release tarball, even
# one unpacked inside another checkout) or git is missing. Read at configure time; the files
# git moves on a new commit or checkout are returned for CMAKE_CONFIGURE_DEPENDS.
#   pellox_build_commit(COMMIT_VAR FILES_VAR SOURCE_DIR)
function(pellox_build_commit commit_var files_var source_dir)
    set(commit unknown)
    set(files "")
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
            endif()
            execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_dir} rev-parse --symbolic-full-name HEAD
                            OUTPUT_VARIABLE ref OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            foreach(path HEAD packed-refs ${ref})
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
endfunction()
