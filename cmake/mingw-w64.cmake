# Cross-compiles for 64-bit Windows with clang and lld, against Debian's mingw-w64 runtime and
# the C++ library of its posix-thread g++. Every binary gets a CodeView record naming its PDB,
# written by lld beside it, by a bare file name (no build path).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELLOX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${PELLOX_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${PELLOX_MINGW_TRIPLE})
set(CMAKE_RC_COMPILER ${PELLOX_MINGW_TRIPLE}-windres)
set(CMAKE_SYSROOT /usr/${PELLOX_MINGW_TRIPLE})

# The posix g++'s C++ library: its headers (clang does not find that compiler's folder by
# itself) and its library folder, which also holds libgcc.
execute_process(COMMAND ${PELLOX_MINGW_TRIPLE}-g++-posix -print-file-name=libstdc++.a
                OUTPUT_VARIABLE pellox_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(pellox_gcc_dir ${pellox_libstdcxx} DIRECTORY)
if(NOT EXISTS ${pellox_gcc_dir}/include/c++)
    message(FATAL_ERROR "no C++ headers of ${PELLOX_MINGW_TRIPLE}-g++-posix in ${pellox_gcc_dir}")
endif()
set(CMAKE_CXX_FLAGS_INIT
    "-isystem ${pellox_gcc_dir}/include/c++ -isystem ${pellox_gcc_dir}/include/c++/${PELLOX_MINGW_TRIPLE}")
set(CMAKE_C_FLAGS_INIT "")
string(APPEND CMAKE_C_FLAGS_INIT " -gcodeview")
string(APPEND CMAKE_CXX_FLAGS_INIT " -gcodeview")
# The C++ library named here, after the objects and before the C runtime clang adds, with the
# posix threads it is built on (clang's own -lstdc++ would come after -lpthread); then the
# system libraries CMake gives every Windows program.
set(CMAKE_CXX_STANDARD_LIBRARIES "-lstdc++ -lpthread -lkernel32 -luser32 -lgdi32 -lwinspool -lshell32 -lole32 -loleaut32 -luuid -lcomdlg32 -ladvapi32"
    CACHE STRING "Libraries linked into every C++ binary")
# lld writes NAME.pdb beside each binary; the CodeView record names it by its bare name.
# (-Qunused-arguments: the compile flags clang is handed again when it links.)
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT
        "-fuse-ld=lld -nostdlib++ -Qunused-arguments -L${pellox_gcc_dir} -Wl,--pdb= -Wl,--Xlink=-pdbaltpath:%_PDB% -Wl,--Xlink=-Brepro -Wl,--Xlink=-pdbsourcepath:C:/src")
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${PELLOX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
