#!/usr/bin/env bash
# Builds the integrator's program of project/ against an installed tree, outside the source
# tree, and runs it against the token library simulator: it must print the library's version
# and the simulator's demo key.
#   consume.sh HOW BUILD_DIR SIM_DIR VERSION [ARCHIVE]
# HOW: cmake (find_package, native), pkg-config (native), mingw (find_package with mingw-w64's
# gcc, as integrators with a GNU toolchain build, and mingw-w64's gcc with the tree's pkg-config file; both run under
# Wine), msvc-implib (the package's import library for MSVC and for GNU toolchains; the program
# linked the MSVC way, by lld-link against the MSVC import library PelloxAssistDll.lib with
# mingw-w64's C runtime in place of MSVC's, run under Wine). The tree is BUILD_DIR's
# `cmake --install`, or the release ARCHIVE unpacked when one is named.
set -euo pipefail
how=$1 build=$(realpath "$2") sim=$(realpath "$3") version=$4 archive=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

if [ -n "$archive" ]; then
    mkdir -p "$prefix"
    (cd "$prefix" && cmake -E tar xf "$(realpath "$archive")")
    echo "unpacked $archive"
else
    cmake --install "$build" --prefix "$prefix" >/dev/null
    echo "installed $build into a fresh prefix"
fi

case $how in
cmake)
    cmake -S "$here/project" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$work/build" >/dev/null
    programs=("$work/build/consumer")
    ;;
pkg-config)
    mkdir -p "$work/build"
    flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs PelloxAssistDll)
    echo "pkg-config: $flags"
    # shellcheck disable=SC2086
    cc -std=c99 -Wall -Wextra -Werror -o "$work/build/consumer" "$here/project/main.c" $flags
    programs=("$work/build/consumer")
    ;;
mingw)
    # The toolchain confines find_package to the mingw root, so the package is named directly.
    cmake -S "$here/project" -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-gcc.cmake" \
        -DPelloxAssistDll_DIR="$prefix/lib/cmake/PelloxAssistDll" >/dev/null
    cmake --build "$work/build" >/dev/null
    # The same program built with the tree's pkg-config file alone.
    flags=$(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" pkg-config --cflags --libs PelloxAssistDll)
    echo "pkg-config: $flags"
    # shellcheck disable=SC2086
    x86_64-w64-mingw32-gcc -std=c99 -Wall -Wextra -Werror -o "$work/build/consumer-pc.exe" \
        "$here/project/main.c" $flags
    programs=("$work/build/consumer.exe" "$work/build/consumer-pc.exe")
    ;;
msvc-implib)
    package="$prefix/lib/cmake/PelloxAssistDll"
    for toolchain in gnu msvc; do
        flags=()
        want=$prefix/lib/libPelloxAssistDll.dll.a
        if [ $toolchain = msvc ]; then
            flags=(-DMSVC=ON)
            want=$prefix/lib/PelloxAssistDll.lib
        fi
        got=$(cmake -S "$here/implib" -B "$work/implib-$toolchain" -DCMAKE_SYSTEM_NAME=Windows \
            -DPelloxAssistDll_DIR="$package" "${flags[@]}" | sed -n 's/^-- import library: //p')
        if [ "$got" != "$want" ]; then
            echo "FAIL: for $toolchain the package gives '$got', not $want"
            exit 1
        fi
        echo "ok: for $toolchain toolchains the package links $(basename "$want")"
    done
    mkdir -p "$work/build"
    x86_64-w64-mingw32-gcc -std=c99 -Wall -Wextra -Werror -c -o "$work/build/main.obj" \
        "$here/project/main.c" -I"$prefix/include"
    # No MSVC runtime exists here: mingw-w64's start-up code and C runtime take its place, the
    # image base under the name MSVC's linker gives it.
    runtime=()
    for part in crt2.o libmingw32.a libmingwex.a libmsvcrt.a libkernel32.a libgcc.a; do
        runtime+=("$(x86_64-w64-mingw32-gcc-posix -print-file-name=$part)")
    done
    programs=("$work/build/consumer.exe")
    lld-link /nologo /lldmingw /alternatename:__image_base__=__ImageBase /subsystem:console \
        /out:"${programs[0]}" "${runtime[0]}" "$work/build/main.obj" \
        "$prefix/lib/PelloxAssistDll.lib" "${runtime[@]:1}"
    ;;
*)
    echo "unknown way: $how" >&2
    exit 2
    ;;
esac

for program in "${programs[@]}"; do
    name=$(basename "$program")
    if [ "$how" = mingw ] || [ "$how" = msvc-implib ]; then
        imports=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p')
        grep -qx PelloxAssistDll.dll <<<"$imports" || {
            echo "FAIL: $name does not import PelloxAssistDll.dll"
            exit 1
        }
        output=$(WINEPATH="Z:$prefix/bin;Z:$sim" "$build/wine-run" "$program" | tr -d '\r')
    else
        needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
        grep -qx libPelloxAssistDll.so.1 <<<"$needed" || {
            echo "FAIL: $name does not record libPelloxAssistDll.so.1: $needed"
            exit 1
        }
        output=$(LD_LIBRARY_PATH="$prefix/lib:$sim" "$program")
    fi
    echo "$name:"
    echo "$output"
    for want in "PelloxAssistDll $version" "keys: PX2026000001"; do
        if ! grep -qxF "$want" <<<"$output"; then
            echo "FAIL: $name did not print \"$want\""
            exit 1
        fi
    done
done
echo "ok: $how"
