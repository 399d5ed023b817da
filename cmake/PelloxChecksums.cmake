# Run by CPack once the archives are made (and their PE files signed): SHA256SUMS beside them,
# one line per archive in the form `sha256sum -c` reads.
# CPack runs this on the archives where it made them, before it moves them to the package folder.
set(sums "")
set(names "")
foreach(archive IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name ${archive} NAME)
    get_filename_component(dir ${archive} DIRECTORY)
    list(APPEND names ${name})
endforeach()
list(SORT names)
foreach(name IN LISTS names)
    file(SHA256 ${dir}/${name} hash)
    string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS "${sums}")
message(STATUS "SHA256SUMS of ${names} in ${CPACK_PACKAGE_DIRECTORY}")
