# Writes the release's bill of materials (CycloneDX 1.5, JSON): for each shipped binary, what is
# inside it, as THIRD-PARTY-NOTICES tells it from the linker's maps: the project's own sources at
# the commit and the runtime parts linked in statically, each with the version of the Debian
# package it was built from (read here, at build time) and its licence; on Linux also the shared
# libraries a binary needs, as dependencies rather than parts, read from its dynamic section.
# Run at build time:
#   cmake -DOUTPUT=FILE -DSYSTEM=Windows|Linux -DVERSION=TEXT -DCOMMIT=HASH -DEPOCH=SECONDS
#         -DRELEASE_DIR=DIR -DBINARIES=installed/path;... -DCXX=COMPILER -DREADELF=READELF
#         -P PelloxSbom.cmake
cmake_minimum_required(VERSION 3.25)

# The parts: name, Debian package, licence (an SPDX expression, or "name:" and a licence's name
# where SPDX has none), what it is.
set(gcc_licence "GPL-3.0-or-later WITH GCC-exception-3.1")
set(part_own "PelloxAssistDll|-|MIT|the project's own sources")
set(part_crt "mingw-w64 start-up code|mingw-w64-x86-64-dev|ZPL-2.1|crt2.o or dllcrt2.o")
set(part_mingw32 "libmingw32|mingw-w64-x86-64-dev|ZPL-2.1|the mingw-w64 runtime's start-up support")
set(part_mingwex "libmingwex|mingw-w64-x86-64-dev|ZPL-2.1|the mingw-w64 runtime's C library extensions and formatting")
set(part_msvcrt "libmsvcrt|mingw-w64-x86-64-dev|ZPL-2.1|the mingw-w64 runtime's C library functions in the msvcrt import library")
set(part_gdtoa "gdtoa|mingw-w64-x86-64-dev|name:Lucent Technologies and David M. Gay permission notice|number conversion, in libmingwex")
set(part_libgcc "libgcc|gcc-mingw-w64-x86-64-posix|${gcc_licence}|GCC's runtime support (the stack probe ___chkstk_ms among it)")
set(part_libgcc_eh "libgcc_eh|gcc-mingw-w64-x86-64-posix|${gcc_licence}|GCC's unwinder")
set(part_libstdcxx "libstdc++|g++-mingw-w64-x86-64-posix|${gcc_licence}|the GNU C++ library")
set(part_winpthreads "winpthreads|mingw-w64-x86-64-dev|MIT|POSIX threads for Windows")
set(part_cli11 "CLI11|libcli11-dev|BSD-3-Clause|command-line parser (header-only)")
set(part_json "nlohmann-json|nlohmann-json3-dev|MIT|JSON library (header-only)")
set(part_crtfiles "GCC start-up files|GCC|${gcc_licence}|crtbeginS.o and crtendS.o")

# What each binary holds, by the file name of its installed path.
set(windows_runtime own crt mingw32 mingwex msvcrt gdtoa libgcc)
set(inside_PelloxAssistDll.dll ${windows_runtime})
set(inside_keyassist.exe ${windows_runtime} libgcc_eh libstdcxx winpthreads cli11 json)
set(inside_VxPelloxEBankCspV2.dll ${windows_runtime} libgcc_eh libstdcxx winpthreads)
set(inside_libPelloxAssistDll.so own crtfiles)
set(inside_keyassist own cli11 json)

set(ENV{SOURCE_DATE_EPOCH} "${EPOCH}")
string(TIMESTAMP now "%Y-%m-%dT%H:%M:%SZ" UTC)

# The Debian package owning FILE, and its version; empty where dpkg knows neither.
function(owning_package file package_var)
    execute_process(COMMAND dpkg-query -S ${file} OUTPUT_VARIABLE owner ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX REPLACE "^([^:, ]+).*" "\\1" owner "${owner}")
    set(${package_var} "${owner}" PARENT_SCOPE)
endfunction()
function(package_version package version_var)
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${package} OUTPUT_VARIABLE version
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR version STREQUAL "")
        message(FATAL_ERROR "No version of the Debian package ${package} found")
    endif()
    set(${version_var} "${version}" PARENT_SCOPE)
endfunction()
function(purl package version out_var)
    string(REPLACE "%" "%25" version "${version}")
    string(REPLACE "+" "%2B" version "${version}")
    string(REPLACE ":" "%3A" version "${version}")
    set(${out_var} "pkg:deb/debian/${package}@${version}" PARENT_SCOPE)
endfunction()

# TEXT as a JSON string. Texts from outside (package versions, paths) are ASCII or UTF-8 by
# rule; a control character is refused rather than written.
string(ASCII 1 first_control)
string(ASCII 31 last_control)
function(json_text text out_var)
    if(text MATCHES "[${first_control}-${last_control}]")
        message(FATAL_ERROR "A control character in a text of the bill of materials: refused")
    endif()
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    set(${out_var} "\"${text}\"" PARENT_SCOPE)
endfunction()

# The licences member of a part.
function(json_licences licence out_var)
    if(licence MATCHES "^name:(.*)")
        json_text("${CMAKE_MATCH_1}" name)
        set(${out_var} "[{\"license\": {\"name\": ${name}}}]" PARENT_SCOPE)
    elseif(licence MATCHES " ")
        json_text("${licence}" expression)
        set(${out_var} "[{\"expression\": ${expression}}]" PARENT_SCOPE)
    else()
        json_text("${licence}" id)
        set(${out_var} "[{\"license\": {\"id\": ${id}}}]" PARENT_SCOPE)
    endif()
endfunction()

# The component of one part inside the binary at PATH.
function(json_part key path out_var)
    string(REPLACE "|" ";" fields "${part_${key}}")
    list(GET fields 0 name)
    list(GET fields 1 package)
    list(GET fields 2 licence)
    list(GET fields 3 description)
    if(package STREQUAL "-")
        set(version "${VERSION}")
        json_text("${COMMIT}" commit)
        set(extra ", \"properties\": [{\"name\": \"git:commit\", \"value\": ${commit}}]")
    else()
        if(package STREQUAL "GCC")
            execute_process(COMMAND ${CXX} -print-file-name=crtbeginS.o OUTPUT_VARIABLE crt
                            OUTPUT_STRIP_TRAILING_WHITESPACE)
            file(REAL_PATH "${crt}" crt)
            owning_package("${crt}" package)
            if(package STREQUAL "")
                message(FATAL_ERROR "No Debian package owns ${crt}")
            endif()
        endif()
        package_version(${package} version)
        purl(${package} "${version}" purl)
        json_text("${purl}" purl)
        set(extra ", \"purl\": ${purl}")
    endif()
    json_text("${path}#${name}" ref)
    json_text("${name}" name)
    json_text("${version}" version)
    json_text("${description}" description)
    json_licences("${licence}" licences)
    set(${out_var} "{\"type\": \"library\", \"bom-ref\": ${ref}, \"name\": ${name}, \"version\": ${version}, \"description\": ${description}, \"licenses\": ${licences}${extra}}" PARENT_SCOPE)
endfunction()

set(binaries "")
set(dependencies "")
set(needed_packages "")
foreach(path IN LISTS BINARIES)
    get_filename_component(file ${path} NAME)
    set(key ${file})
    if(file MATCHES "^(lib[^.]+\\.so)\\.")
        set(key ${CMAKE_MATCH_1})
    endif()
    if(NOT DEFINED inside_${key})
        message(FATAL_ERROR "The bill of materials knows nothing of ${path}")
    endif()
    set(parts "")
    foreach(part IN LISTS inside_${key})
        json_part(${part} ${path} json)
        list(APPEND parts "${json}")
    endforeach()
    list(JOIN parts ",\n        " parts)
    set(type library)
    if(file MATCHES "\\.exe$" OR NOT file MATCHES "\\.(dll|so)")
        set(type application)
    endif()
    json_text("${path}" ref)
    json_text("${file}" name)
    json_text("${VERSION}" version)
    list(APPEND binaries "{\"type\": \"${type}\", \"bom-ref\": ${ref}, \"name\": ${name}, \"version\": ${version}, \"properties\": [{\"name\": \"pellox:path\", \"value\": ${ref}}],\n      \"components\": [\n        ${parts}]}")
    # The shared libraries it needs, by the Debian packages that hold them.
    if(SYSTEM STREQUAL "Linux")
        execute_process(COMMAND ${READELF} -d ${RELEASE_DIR}/${file} OUTPUT_VARIABLE dynamic
                        RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "${READELF} could not read ${file}")
        endif()
        string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]+\\]" needed "${dynamic}")
        set(depends "")
        foreach(entry IN LISTS needed)
            string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" soname "${entry}")
            set(package "")
            foreach(dir /lib/${ARCH} /usr/lib/${ARCH} /lib64 /usr/lib64 /lib /usr/lib)
                if(package STREQUAL "" AND EXISTS ${dir}/${soname})
                    owning_package(${dir}/${soname} package)
                endif()
            endforeach()
            if(package STREQUAL "")
                message(FATAL_ERROR "No Debian package holds ${soname}, which ${file} needs")
            endif()
            list(APPEND depends "\"deb:${package}\"")
            list(APPEND needed_packages ${package})
        endforeach()
        list(JOIN depends ", " depends)
        list(APPEND dependencies "{\"ref\": ${ref}, \"dependsOn\": [${depends}]}")
    endif()
endforeach()
list(REMOVE_DUPLICATES needed_packages)
list(SORT needed_packages)
set(required "")
foreach(package IN LISTS needed_packages)
    package_version(${package} version)
    purl(${package} "${version}" purl)
    json_text("${purl}" purl)
    json_text("${version}" version)
    list(APPEND required "{\"type\": \"library\", \"bom-ref\": \"deb:${package}\", \"name\": \"${package}\", \"version\": ${version}, \"scope\": \"required\", \"description\": \"a shared library the binaries need, not shipped\", \"purl\": ${purl}}")
endforeach()

list(APPEND binaries ${required})
list(JOIN binaries ",\n    " components)
list(JOIN dependencies ",\n    " dependencies)
string(UUID serial NAMESPACE 6ba7b811-9dad-11d1-80b4-00c04fd430c8
       NAME "PelloxAssistDll ${SYSTEM} ${VERSION} ${COMMIT}" TYPE SHA1)
json_text("${VERSION}" version)
json_text("${COMMIT}" commit)
set(bom "{
  \"bomFormat\": \"CycloneDX\",
  \"specVersion\": \"1.5\",
  \"serialNumber\": \"urn:uuid:${serial}\",
  \"version\": 1,
  \"metadata\": {
    \"timestamp\": \"${now}\",
    \"component\": {\"type\": \"library\", \"bom-ref\": \"PelloxAssistDll\", \"name\": \"PelloxAssistDll\", \"version\": ${version}, \"licenses\": [{\"license\": {\"id\": \"MIT\"}}], \"properties\": [{\"name\": \"git:commit\", \"value\": ${commit}}]}
  },
  \"components\": [
    ${components}
  ],
  \"dependencies\": [
    ${dependencies}
  ]
}
")
string(JSON ignored ERROR_VARIABLE invalid TYPE "${bom}")
if(invalid)
    message(FATAL_ERROR "The bill of materials is not valid JSON: ${invalid}")
endif()
file(WRITE ${OUTPUT}.new "${bom}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
