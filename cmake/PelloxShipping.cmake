# What is handed to integrators: install rules, the CMake package, the pkg-config file and, for
# Windows, the release archive (cmake --build --preset windows --target package).
# Installed: the library, its import libraries and .def, the header, keyassist, the package
# files and the documents. The simulator, the test modules and the tests never are.
include_guard(GLOBAL)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(pellox_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/PelloxAssistDll)

# The shipped binaries carry no debug information; it goes to files of their own (the `debug`
# component), installed beside the binaries. Windows: the PDB lld writes for each binary, named
# by the binary's CodeView record; the DWARF sections the runtime's static libraries bring are
# stripped. Linux: a GNU debug link in each stripped binary names its debug file, where gdb
# looks without settings. The build tree keeps the unstripped binaries the tests use.
target_compile_options(keyassist PRIVATE -g)
set(release_dir ${CMAKE_BINARY_DIR}/release)
if(WIN32)
    set(pellox_library_file PelloxAssistDll.dll)
    set(pellox_keyassist_file keyassist.exe)
    find_program(PELLOX_LLVM_OBJCOPY NAMES llvm-objcopy llvm-objcopy-14 REQUIRED)
else()
    set(pellox_library_file libPelloxAssistDll.so.${PROJECT_VERSION})
    set(pellox_keyassist_file keyassist)
endif()
set(release_files "")
foreach(target PelloxAssistDll keyassist)
    if(target STREQUAL "keyassist")
        set(file ${pellox_keyassist_file})
    else()
        set(file ${pellox_library_file})
    endif()
    # Paths in full and no working directory: make, unlike Ninja, changes into a custom
    # command's working directory before any of its commands could make it.
    if(WIN32)
        set(debug_file ${target}.pdb)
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
    # Programs in bin/; the library beside them on Windows, in lib/ on Linux.
    set(destination ${CMAKE_INSTALL_BINDIR})
    if(NOT WIN32 AND target STREQUAL "PelloxAssistDll")
        set(destination ${CMAKE_INSTALL_LIBDIR})
    endif()
    install(PROGRAMS ${release_dir}/${file} DESTINATION ${destination} COMPONENT main)
    install(FILES ${release_dir}/${debug_file} DESTINATION ${destination} COMPONENT debug)
endforeach()
add_custom_target(pellox_release_binaries ALL DEPENDS ${release_files})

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
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${pellox_docs_dir} COMPONENT main)
install(FILES ${PROJECT_SOURCE_DIR}/docs/integrating.md ${PROJECT_SOURCE_DIR}/docs/keyassist.md
              ${PROJECT_SOURCE_DIR}/docs/tokentrace.md
              ${PROJECT_SOURCE_DIR}/docs/keyassist.schema.json
        DESTINATION ${pellox_docs_dir}/docs COMPONENT main)

# keyassist's man page (Linux), made by help2man from keyassist --help and --version, with the
# sections the help lacks from docs/keyassist.h2m. Only where keyassist runs on the build
# machine. keyassist runs by its bare name so the page's synopsis names no build path.
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
    find_program(PELLOX_HELP2MAN help2man)
    if(PELLOX_HELP2MAN)
        set(man_page ${CMAKE_BINARY_DIR}/keyassist.1)
        add_custom_command(OUTPUT ${man_page}
            COMMAND ${CMAKE_COMMAND} -E env "PATH=$<TARGET_FILE_DIR:keyassist>:$ENV{PATH}"
                    ${PELLOX_HELP2MAN} --no-info
                    "--name=ask the bank's USB security keys what PelloxAssistDll can tell"
                    --include=${PROJECT_SOURCE_DIR}/docs/keyassist.h2m --output=${man_page}
                    keyassist
            DEPENDS keyassist ${PROJECT_SOURCE_DIR}/docs/keyassist.h2m
            COMMENT "Making keyassist.1 with help2man"
            VERBATIM)
        add_custom_target(pellox_man_page ALL DEPENDS ${man_page})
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

if(WIN32)
    # The release archive: PelloxAssistDll-<version>-win64.zip holds the installed tree;
    # PelloxAssistDll-<version>-win64-debug.zip the PDBs, to unpack over it.
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_NAME PelloxAssistDll)
    set(CPACK_PACKAGE_VENDOR "${PELLOX_AUTHORS}")
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_FILE_NAME PelloxAssistDll-${PROJECT_VERSION}-win64)
    set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL main debug)
    set(CPACK_ARCHIVE_MAIN_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
    set(CPACK_ARCHIVE_DEBUG_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-debug)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_VERBATIM_VARIABLES ON)
    include(CPack)
endif()
