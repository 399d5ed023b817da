# One version, one build: PELLOX_VERSION_TEXT is the version text of every version string a
# person or tool reads (the version resources' string fields, keyassist --version, the .pc
# file, the archive names). Between releases it is the next version with a pre-release mark
# and the commit, 1.1.0-dev+0123456789ab; with -DPELLOX_RELEASE=ON it is PROJECT_VERSION
# alone, and configuring fails unless HEAD carries the tag v${PROJECT_VERSION}. The numeric
# fields (the resources' binary version, the SONAME, the CMake package version) stay
# PROJECT_VERSION. PELLOX_BUILD_COMMIT is the commit alone ("unknown" outside a checkout).
# CMake configures again by itself when HEAD moves, so a build never names a stale commit.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/PelloxBuildCommit.cmake)

option(PELLOX_RELEASE
       "The release build: no pre-release mark; HEAD must carry the tag v<project version>" OFF)
pellox_build_commit(PELLOX_BUILD_COMMIT pellox_commit_files ${PROJECT_SOURCE_DIR}
                    pellox_head_tags)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${pellox_commit_files})
pellox_version_text(PELLOX_VERSION_TEXT pellox_version_error ${PROJECT_VERSION}
                    "${PELLOX_RELEASE}" ${PELLOX_BUILD_COMMIT} "${pellox_head_tags}")
if(pellox_version_error)
    message(FATAL_ERROR "${pellox_version_error}")
endif()
# The version resources' flags: a build between releases is a pre-release.
if(PELLOX_RELEASE)
    set(PELLOX_VERSION_FLAGS 0)
else()
    set(PELLOX_VERSION_FLAGS VS_FF_PRERELEASE)
endif()
message(STATUS "PelloxAssistDll version ${PELLOX_VERSION_TEXT}")
