# pellox_add_gtest(name SOURCES ... [LIBS ...] [LIBPATH dir] [ENV VAR=VALUE ...] [PREFIX text]
#                  [LABELS label ...])
# Builds a GoogleTest program and registers each of its cases as a CTest test, so every case
# runs in a process of its own (the library keeps process-wide state). LIBPATH names the one
# folder searched for the token library: LD_LIBRARY_PATH natively, WINEPATH under Wine. PREFIX
# goes before each case's name, so a second program built from the same sources has cases of
# its own. LABELS adds CTest labels to the program's name ("threads": the cases the
# ThreadSanitizer build runs).
include_guard(GLOBAL)
include(GoogleTest)

if(CMAKE_CROSSCOMPILING)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    add_library(pellox_gtest INTERFACE)
    target_link_libraries(pellox_gtest INTERFACE gtest_main gmock)
else()
    find_package(GTest REQUIRED)
    add_library(pellox_gtest INTERFACE)
    target_link_libraries(pellox_gtest INTERFACE GTest::gtest_main GTest::gmock)
endif()

function(pellox_add_gtest name)
    cmake_parse_arguments(T "" "LIBPATH;PREFIX" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} pellox_gtest pellox_warnings)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    set(env ${T_ENV})
    if(T_LIBPATH)
        if(CMAKE_CROSSCOMPILING)
            list(APPEND env "WINEPATH=Z:${T_LIBPATH}")
        else()
            list(APPEND env "LD_LIBRARY_PATH=${T_LIBPATH}")
        endif()
    else()
        # No token library reachable: an empty folder stands for the search path.
        set(empty ${CMAKE_BINARY_DIR}/no-token-library)
        file(MAKE_DIRECTORY ${empty})
        if(CMAKE_CROSSCOMPILING)
            list(APPEND env "WINEPATH=Z:${empty}")
        else()
            list(APPEND env "LD_LIBRARY_PATH=${empty}")
        endif()
    endif()
    if(PELLOX_SANITIZE)
        list(APPEND env "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
             "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    endif()
    if(PELLOX_TSAN)
        list(APPEND env "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
    endif()
    if(CMAKE_CROSSCOMPILING)
        # The one start-up fault of Wine that the runner tries again (cmake/wine-run.sh), each
        # retry written here for scripts/test.sh to show.
        list(APPEND env "PELLOX_WINE_RETRY_LOG=${CMAKE_BINARY_DIR}/wine-retries.log")
    endif()
    # The variables go in front of the program through env, not through the tests' ENVIRONMENT
    # property: gtest_discover_tests flattens a property's list, so only its first variable
    # would reach the tests.
    get_property(emulator TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR env ${env} ${emulator})
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         TEST_PREFIX "${T_PREFIX}" PROPERTIES LABELS "${name}")
    # The further labels after discovery, by a file of their own: gtest_discover_tests
    # flattens a property's list, so "LABELS name threads" would leave the name alone.
    if(T_LABELS)
        set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
        file(WRITE ${labels_file}
             "foreach(test IN LISTS ${name}_TESTS)\n"
             "    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${name};${T_LABELS}\")\n"
             "endforeach()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
    endif()
endfunction()
