# What is handed to integrators: install rules, the CMake package, the pkg-config file, the bill
# of materials and the release archives (the package target), signed when a key is configured.
# Installed: the library, its import libraries and .def, the header, keyassist, the package
# files and the documents. The simulator, the test modules and the tests never are.
include_guard(GLOBAL)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(pellox_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/PelloxAssistDll)

# Every date a release carries (archive members, the man page) is the commit's time, so that a
# build of one commit gives the same bytes whenever it runs: SOURCE_DATE_EPOCH when the
# environment sets it at configure time, else the time of the commit checked out. Without either
# (a source tree outside git), dates are the build's own. The commit in full goes into the bill
# of materials.
set(PELLOX_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
set(pellox_commit unknown)
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%H%n%ct
                    OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(head MATCHES "^([0-9a-f]+)\n([0-9]+)$")
        set(pellox_commit ${CMAKE_MATCH_1})
        if(PELLOX_SOURCE_DATE_EPOCH STREQUAL "")
            set(PELLOX_SOURCE_DATE_EPOCH ${CMAKE_MATCH_2})
        endif()
    endif()
endif()
if(NOT PELLOX_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(STATUS "No commit time found: the archives carry the time they are made")
    set(PELLOX_SOURCE_DATE_EPOCH "")
endif()

# The shipped binaries carry no debug information; it goes to files of their own (the `debug`
# component), installed beside the binaries. Windows: the PDB lld writes for each binary, named
# by the binary's CodeView record; the DWARF sections the runtime's static libraries bring are
# stripped. Linux: a GNU debug link in each stripped binary names its debug file, where gdb
# looks without settings. The build tree keeps the unstripped binaries the tests use.
# keyassist and the tool's own libraries it is linked from (every target of tools/), so its
# debug file covers all of it.
get_property(pellox_tool_targets DIRECTORY ${PROJECT_SOURCE_DIR}/tools PROPERTY BUILDSYSTEM_TARGETS)
foreach(target IN LISTS pellox_tool_targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "EXECUTABLE|LIBRARY" AND NOT type STREQUAL "INTERFACE_LIBRARY")
        target_compile_options(${target} PRIVATE -g)
    endif()
endforeach()
set(release_dir ${CMAKE_BINARY_DIR}/release)
# The shipped binaries: target, file, folder of the installed tree. On Windows the call trace
# module ships too, in trace/ (never beside the library), stripped and with its PDB like the rest.
if(WIN32)
    set(pellox_library_file PelloxAssistDll.dll)
    set(pellox_shipped
        "PelloxAssistDll PelloxAssistDll.dll ${CMAKE_INSTALL_BINDIR}"
        "keyassist keyassist.exe ${CMAKE_INSTALL_BINDIR}"
        "tokentrace VxPelloxEBankCspV2.dll trace")
    find_program(PELLOX_LLVM_OBJCOPY NAMES llvm-objcopy llvm-objcopy-14 REQUIRED)
else()
    set(pellox_library_file libPelloxAssistDll.so.${PROJECT_VERSION})
    set(pellox_shipped
        "PelloxAssistDll ${pellox_library_file} ${CMAKE_INSTALL_LIBDIR}"
        "keyassist keyassist ${CMAKE_INSTALL_BINDIR}")
endif()
set(release_files "")
foreach(entry IN LISTS pellox_shipped)
    separate_arguments(entry UNIX_COMMAND "${entry}")
    list(GET entry 0 target)
    list(GET entry 1 file)
    list(GET entry 2 destination)
    # The linker's map of each shipped binary: what THIRD-PARTY-NOTICES and the bill of
    # materials say is inside it is checked against it (package.link_map).
    target_link_options(${target} PRIVATE -Wl,-Map=${CMAKE_BINARY_DIR}/link-maps/${file}.map)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/link-maps)
    # Paths in full and no working directory: make, unlike Ninja, changes into a custom
    # command's working directory before any of its commands could make it.
    if(WIN32)
        get_target_property(output_name ${target} OUTPUT_NAME)
        if(NOT output_name)
            set(output_name ${target})
        endif()
        set(debug_file ${output_name}.pdb)
        add_custom_command(OUTPUT ${release_dir}/${file} ${release_dir}/${debug_file}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${release_dir}
            COMMAND ${PELLOX_LLVM_OBJCOPY} --strip-debug $<TARGET_FILE:${target}>
                    ${release_dir}/${file}
            COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE_DIR:${target}>/${debug_file}
                    ${release_dir}/${debug_file}
            DEPENDS ${target} $<TARGET_FILE:${target}>
            COMMENT "Stripping ${file}, its PDB beside it")
    else()
        # The debug link records the debug file's bare name.
        set(debug_file ${file}.debug)
        add_custom_command(OUTPUT ${release_dir}/${file} ${release_dir}/${debug_file}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${release_dir}
            COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}>
                    ${release_dir}/${debug_file}
            COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${release_dir}/${debug_file}
                    $<TARGET_FILE:${target}> ${release_dir}/${file}
            DEPENDS ${target} $<TARGET_FILE:${target}>
            COMMENT "Stripping ${file}, its debug information into ${debug_file}")
    endif()
    list(APPEND release_files ${release_dir}/${file} ${release_dir}/${debug_file})
    install(PROGRAMS ${release_dir}/${file} DESTINATION ${destination} COMPONENT main)
    install(FILES ${release_dir}/${debug_file} DESTINATION ${destination} COMPONENT debug)
endforeach()

# The bill of materials of the shipped binaries (cmake/PelloxSbom.cmake), in the main component
# beside the notices.
set(pellox_sbom ${CMAKE_BINARY_DIR}/PelloxAssistDll.cdx.json)
set(sbom_binaries "")
foreach(entry IN LISTS pellox_shipped)
    separate_arguments(entry UNIX_COMMAND "${entry}")
    list(GET entry 1 file)
    list(GET entry 2 destination)
    list(APPEND sbom_binaries ${destination}/${file})
endforeach()
find_program(PELLOX_READELF NAMES readelf llvm-readelf)
add_custom_command(OUTPUT ${pellox_sbom}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${pellox_sbom} -DSYSTEM=${CMAKE_SYSTEM_NAME}
            -DVERSION=${PELLOX_VERSION_TEXT} -DCOMMIT=${pellox_commit}
            -DEPOCH=${PELLOX_SOURCE_DATE_EPOCH} -DRELEASE_DIR=${release_dir}
            "-DBINARIES=${sbom_binaries}" -DCXX=${CMAKE_CXX_COMPILER} -DREADELF=${PELLOX_READELF}
            -DARCH=${CMAKE_LIBRARY_ARCHITECTURE}
            -P ${CMAKE_CURRENT_LIST_DIR}/PelloxSbom.cmake
    DEPENDS ${release_files} ${CMAKE_CURRENT_LIST_DIR}/PelloxSbom.cmake
    COMMENT "Writing the bill of materials PelloxAssistDll.cdx.json"
    VERBATIM)
add_custom_target(pellox_release_binaries ALL DEPENDS ${release_files} ${pellox_sbom})

if(WIN32)
    install(FILES $<TARGET_LINKER_FILE:PelloxAssistDll>
                  $<TARGET_FILE_DIR:PelloxAssistDll>/PelloxAssistDll.lib
                  ${PROJECT_SOURCE_DIR}/assist/PelloxAssistDll.def
            DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT main)
    set(pellox_docs_dir .)
else()
    # The SONAME link and the link for linking, copied as links from the build tree.
    install(FILES $<TARGET_SONAME_FILE:PelloxAssistDll>
                  $<TARGET_FILE_DIR:PelloxAssistDll>/libPelloxAssistDll.so
                  ${PROJECT_SOURCE_DIR}/assist/PelloxAssistDll.def
            DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT main)
    set(pellox_docs_dir ${CMAKE_INSTALL_DOCDIR})
endif()

# pkg-config, with paths relative to the file so the tree may be moved. On Windows it serves
# mingw-w64 consumers: -lPelloxAssistDll finds libPelloxAssistDll.dll.a.
file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/PelloxAssistDll.pc.in
               ${CMAKE_BINARY_DIR}/PelloxAssistDll.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/PelloxAssistDll.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT main)

install(FILES ${PROJECT_SOURCE_DIR}/include/PelloxAssistDll.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT main)
# The documents, one per reader: the README, the contributor's guide and the change history,
# and in docs/ beside them the integrator's guide and keyassist's guide, so the links between
# them hold in the installed tree as in the sources.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${pellox_sbom}
        DESTINATION ${pellox_docs_dir} COMPONENT main)
install(FILES ${PROJECT_SOURCE_DIR}/docs/integrating.md ${PROJECT_SOURCE_DIR}/docs/keyassist.md
              ${PROJECT_SOURCE_DIR}/docs/tokentrace.md
              ${PROJECT_SOURCE_DIR}/docs/keyassist.schema.json
        DESTINATION ${pellox_docs_dir}/docs COMPONENT main)
# The example program, as source to build against the installed tree (docs/integrating.md).
install(FILES ${PROJECT_SOURCE_DIR}/examples/list_keys.c ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
        DESTINATION ${pellox_docs_dir}/examples COMPONENT main)

# keyassist's man page (Linux), made by help2man from keyassist --help and --version, with the
# sections the help lacks from docs/keyassist.h2m. Only where keyassist runs on the build
# machine. keyassist runs by its bare name so the page's synopsis names no build path.
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
    find_program(PELLOX_HELP2MAN help2man)
    if(PELLOX_HELP2MAN)
        set(man_page ${CMAKE_BINARY_DIR}/keyassist.1)
        # Every command with its options, from each command's --help (tools/keyassist_man.cmake).
        set(man_include ${CMAKE_BINARY_DIR}/keyassist.h2m)
        add_custom_command(OUTPUT ${man_page}
            COMMAND ${CMAKE_COMMAND} -DKEYASSIST=$<TARGET_FILE:keyassist>
                    -DINCLUDE=${PROJECT_SOURCE_DIR}/docs/keyassist.h2m -DOUTPUT=${man_include}
                    -P ${PROJECT_SOURCE_DIR}/tools/keyassist_man.cmake
            COMMAND ${CMAKE_COMMAND} -E env "PATH=$<TARGET_FILE_DIR:keyassist>:$ENV{PATH}"
                    "SOURCE_DATE_EPOCH=${PELLOX_SOURCE_DATE_EPOCH}" ${PELLOX_HELP2MAN} --no-info
                    "--name=ask the bank's USB security keys what PelloxAssistDll can tell"
                    --include=${man_include} --output=${man_page}
                    keyassist
            DEPENDS keyassist ${PROJECT_SOURCE_DIR}/docs/keyassist.h2m
                    ${PROJECT_SOURCE_DIR}/tools/keyassist_man.cmake
            COMMENT "Making keyassist.1 with help2man"
            VERBATIM)
        add_custom_target(pellox_man_page ALL DEPENDS ${man_page})
        add_dependencies(pellox_release_binaries pellox_man_page)
        install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT main)
    endif()
endif()

# The CMake package: find_package(PelloxAssistDll CONFIG) gives PelloxAssistDll::PelloxAssistDll.
if(WIN32)
    set(PELLOX_PACKAGE_LIBRARY ${CMAKE_INSTALL_BINDIR}/PelloxAssistDll.dll)
else()
    set(PELLOX_PACKAGE_LIBRARY
        ${CMAKE_INSTALL_LIBDIR}/libPelloxAssistDll.so.${PROJECT_VERSION_MAJOR})
endif()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/PelloxAssistDllConfig.cmake.in
    ${CMAKE_BINARY_DIR}/PelloxAssistDllConfig.cmake
    INSTALL_DESTINATION ${pellox_package_dir}
    PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR PELLOX_PACKAGE_LIBRARY)
# Same major version, same pointer size.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/PelloxAssistDllConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/PelloxAssistDllConfig.cmake
              ${CMAKE_BINARY_DIR}/PelloxAssistDllConfigVersion.cmake
        DESTINATION ${pellox_package_dir} COMPONENT main)

# The release archives, made by the package target: the installed tree without its debug files,
# and the debug files alone, to unpack over it. Windows: PelloxAssistDll-<version>-win64.zip and
# PelloxAssistDll-<version>-win64-debug.zip; Linux: PelloxAssistDll-<version>-linux-x86_64.tar.gz
# and its -debug.tar.gz. Members are sorted and carry the commit's time (cmake/PelloxCPack.cmake,
# read by CPack when it runs); SHA256SUMS beside them lists them.
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(pellox_archive_system win64)
else()
    set(CPACK_GENERATOR TGZ)
    set(pellox_archive_system linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_NAME PelloxAssistDll)
set(CPACK_PACKAGE_VENDOR "${PELLOX_AUTHORS}")
set(CPACK_PACKAGE_VERSION ${PELLOX_VERSION_TEXT})
set(CPACK_PACKAGE_FILE_NAME PelloxAssistDll-${PELLOX_VERSION_TEXT}-${pellox_archive_system})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL main debug)
set(CPACK_ARCHIVE_MAIN_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
set(CPACK_ARCHIVE_DEBUG_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-debug)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PELLOX_SOURCE_DATE_EPOCH "${PELLOX_SOURCE_DATE_EPOCH}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PelloxCPack.cmake)
# Signing (Windows): the PE files of the staged trees, before they are zipped.
set(PELLOX_SIGN_PKCS12 "" CACHE FILEPATH
    "PKCS#12 file with the code-signing key and its chain; empty: nothing is signed")
set(PELLOX_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the PKCS#12 file's password")
set(PELLOX_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for the signatures")
set(CPACK_PELLOX_SIGN_PKCS12 "")
if(WIN32 AND NOT PELLOX_SIGN_PKCS12 STREQUAL "")
    if(PELLOX_SIGN_PASSWORD_FILE STREQUAL "")
        message(FATAL_ERROR "PELLOX_SIGN_PKCS12 needs PELLOX_SIGN_PASSWORD_FILE")
    endif()
    find_program(PELLOX_OSSLSIGNCODE osslsigncode REQUIRED)
    set(CPACK_PELLOX_OSSLSIGNCODE ${PELLOX_OSSLSIGNCODE})
    file(REAL_PATH ${PELLOX_SIGN_PKCS12} CPACK_PELLOX_SIGN_PKCS12 BASE_DIRECTORY ${CMAKE_BINARY_DIR})
    file(REAL_PATH ${PELLOX_SIGN_PASSWORD_FILE} CPACK_PELLOX_SIGN_PASSWORD_FILE
         BASE_DIRECTORY ${CMAKE_BINARY_DIR})
    set(CPACK_PELLOX_SIGN_TIMESTAMP_URL "${PELLOX_SIGN_TIMESTAMP_URL}")
endif()
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PelloxSign.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PelloxChecksums.cmake)
include(CPack)
