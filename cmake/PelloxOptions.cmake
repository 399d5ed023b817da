# Compiler settings shared by every target of the project.
include_guard(GLOBAL)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

option(PELLOX_SANITIZE "Build with AddressSanitizer, UBSan and LeakSanitizer" OFF)
option(PELLOX_TSAN "Build with ThreadSanitizer (the tests labelled threads are the ones to run)" OFF)
option(PELLOX_FUZZ "Build the libFuzzer targets (clang only)" OFF)
option(PELLOX_BENCH "Build the benchmarks (needs OpenSSL and mbedTLS)" OFF)
option(PELLOX_TESTS "Build the tests" ON)

# The oldest glibc the shipped Linux library and keyassist run on: the newest glibc symbol
# version they need (dlopen and dlsym joined libc proper in 2.34). package.install reads it
# from the built binaries, so a change that needs a newer glibc must change it here.
set(PELLOX_MINIMUM_GLIBC 2.34)

# The version text of the release archives' names (and their tests); a build that is not the
# release build may set it to a pre-release text.
if(NOT DEFINED PELLOX_VERSION_TEXT)
    set(PELLOX_VERSION_TEXT ${PROJECT_VERSION})
endif()

# No build path in any binary or debug file: the sources are named relative to the source tree
# (and the build tree, where it lies elsewhere, as "build"), so that a build of one commit gives
# the same bytes in any folder.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${PROJECT_BINARY_DIR}" NORMALIZE pellox_build_inside)
if(NOT pellox_build_inside)
    add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
endif()

add_library(pellox_warnings INTERFACE)
target_compile_options(pellox_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Werror)

if(PELLOX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
if(PELLOX_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

if(CMAKE_CROSSCOMPILING AND WIN32)
    # Programs run under Wine with a prefix of this build tree's own.
    set(wrapper ${CMAKE_BINARY_DIR}/wine-run)
    file(WRITE ${wrapper} "#!/bin/sh\nPELLOX_WINEPREFIX=\"\${PELLOX_WINEPREFIX:-${CMAKE_BINARY_DIR}/wineprefix}\" exec ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh \"$@\"\n")
    file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${wrapper})
endif()

if(WIN32)
    # Static C++ runtime and winpthread: the DLL and every program import system DLLs only.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        add_link_options(-static)
    else()
        add_link_options(-static -static-libgcc -static-libstdc++)
    endif()
    add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
endif()

# Header-only libraries from Debian's packages, reachable by the cross build too without
# putting the host's whole include directory on its path.
function(pellox_host_headers target)
    set(dir ${CMAKE_BINARY_DIR}/host-headers)
    foreach(sub nlohmann CLI)
        if(EXISTS /usr/include/${sub} AND NOT EXISTS ${dir}/${sub})
            file(MAKE_DIRECTORY ${dir})
            file(CREATE_LINK /usr/include/${sub} ${dir}/${sub} SYMBOLIC)
        endif()
    endforeach()
    target_include_directories(${target} SYSTEM PRIVATE ${dir})
endfunction()
