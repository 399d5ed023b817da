# Read by CPack before it makes each archive: every member carries the commit's time, so that
# the archives of one commit are the same bytes whenever they are made.
if(NOT CPACK_PELLOX_SOURCE_DATE_EPOCH STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_PELLOX_SOURCE_DATE_EPOCH}")
endif()
