#!/usr/bin/env bash
# Installs a build tree into a fresh prefix and checks it holds exactly what integrators get:
# the library, its import libraries and .def, the header, keyassist, the CMake package, the
# pkg-config file (Linux), the documents, the debug files and, where help2man made it,
# keyassist's man page; never the simulator, a test module or a test. On Linux also: the
# binaries stripped, their debug files found by gdb through their debug links, no debug file in
# the main component alone, and the newest glibc symbol version the binaries need no newer than
# MINIMUM_GLIBC (the library's exactly that). On Windows: each binary's CodeView record names
# its PDB, whose GUID and age match.
# VERSION_TEXT is the version the man page names (cmake/PelloxVersion.cmake).
#   check_install.sh BUILD_DIR (so|dll) VERSION (man|no-man) [MINIMUM_GLIBC [VERSION_TEXT]]
set -euo pipefail
build=$1 kind=$2 version=$3 man=${4:-no-man} minimum_glibc=${5:-} version_text=${6:-$3}
major=${version%%.*}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/tree" >/dev/null
cmake --install "$build" --prefix "$work/main" --component main >/dev/null
actual=$(cd "$work/tree" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
package="lib/cmake/PelloxAssistDll/PelloxAssistDllConfig.cmake
lib/cmake/PelloxAssistDll/PelloxAssistDllConfigVersion.cmake"
case $kind in
so)
    want="bin/keyassist
bin/keyassist.debug
include/PelloxAssistDll.h
lib/PelloxAssistDll.def
$package
lib/libPelloxAssistDll.so
lib/libPelloxAssistDll.so.$major
lib/libPelloxAssistDll.so.$version
lib/libPelloxAssistDll.so.$version.debug
lib/pkgconfig/PelloxAssistDll.pc
share/doc/PelloxAssistDll/CHANGELOG.md
share/doc/PelloxAssistDll/CONTRIBUTING.md
share/doc/PelloxAssistDll/LICENSE
share/doc/PelloxAssistDll/PelloxAssistDll.cdx.json
share/doc/PelloxAssistDll/README.md
share/doc/PelloxAssistDll/THIRD-PARTY-NOTICES
share/doc/PelloxAssistDll/docs/integrating.md
share/doc/PelloxAssistDll/docs/keyassist.md
share/doc/PelloxAssistDll/docs/keyassist.schema.json
share/doc/PelloxAssistDll/docs/tokentrace.md
share/doc/PelloxAssistDll/examples/CMakeLists.txt
share/doc/PelloxAssistDll/examples/list_keys.c"
    if [ "$man" = man ]; then
        want="$want
share/man/man1/keyassist.1"
    fi
    ;;
dll)
    want="CHANGELOG.md
CONTRIBUTING.md
LICENSE
PelloxAssistDll.cdx.json
README.md
THIRD-PARTY-NOTICES
bin/PelloxAssistDll.dll
bin/PelloxAssistDll.pdb
bin/keyassist.exe
bin/keyassist.pdb
include/PelloxAssistDll.h
lib/PelloxAssistDll.def
lib/PelloxAssistDll.lib
$package
lib/libPelloxAssistDll.dll.a
docs/integrating.md
docs/keyassist.md
docs/keyassist.schema.json
docs/tokentrace.md
examples/CMakeLists.txt
examples/list_keys.c
lib/pkgconfig/PelloxAssistDll.pc
trace/VxPelloxEBankCspV2.dll
trace/VxPelloxEBankCspV2.pdb"
    ;;
esac
want=$(echo "$want" | LC_ALL=C sort)
fail=0
if [ "$want" != "$actual" ]; then
    echo "FAIL: the installed tree differs (< wanted, > installed)"
    diff <(echo "$want") <(echo "$actual") || true
    fail=1
else
    echo "ok: installed exactly:"
    echo "$actual" | sed 's/^/    /'
fi
main_debug=$(cd "$work/main" && find . -name '*.debug' -o -name '*.pdb' | sed 's|^\./||')
if [ -n "$main_debug" ]; then
    echo "FAIL: the main component holds debug files: $main_debug"
    fail=1
fi
if [ "$kind" = dll ]; then
    for file in bin/PelloxAssistDll.dll bin/keyassist.exe trace/VxPelloxEBankCspV2.dll; do
        bash "$here/check_pdb.sh" "$work/tree/$file" "$work/tree/${file%.*}.pdb" || fail=1
    done
fi
if [ "$kind" = so ]; then
    tree=$work/tree
    lib=$tree/lib/libPelloxAssistDll.so.$version
    soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    if [ "$soname" != "libPelloxAssistDll.so.$major" ]; then
        echo "FAIL: SONAME is '$soname', not libPelloxAssistDll.so.$major"
        fail=1
    else
        echo "ok: SONAME $soname"
    fi
    for link in libPelloxAssistDll.so libPelloxAssistDll.so.$major; do
        if [ ! -L "$tree/lib/$link" ] || [ "$(realpath "$tree/lib/$link")" != "$(realpath "$lib")" ]; then
            echo "FAIL: lib/$link is not a link to libPelloxAssistDll.so.$version"
            fail=1
        fi
    done
    for binary in "$lib" "$tree/bin/keyassist"; do
        bash "$here/check_debug_link.sh" "$binary" "$binary.debug" objdump objcopy "$work" ||
            fail=1
    done
    # gdb, without settings, finds each debug file beside its binary and resolves a function
    # to its source line; the stripped binary alone has no line information. The library is
    # opened through its SONAME link, as a program's loader names it.
    for case in "lib/libPelloxAssistDll.so.$major GetKeySN assist/key_enum.cpp" \
                "bin/keyassist keyassist::ResultLine tools/result_text.cpp"; do
        read -r file function source <<<"$case"
        where=$(gdb -batch -nx -ex "info line $function" "$tree/$file" 2>&1 || true)
        if ! grep -qE "^Line [0-9]+ of \"[^\"]*$source\"" <<<"$where"; then
            echo "FAIL: gdb does not resolve $function in $file to $source:"
            echo "$where" | sed 's/^/    /'
            fail=1
        else
            echo "ok: gdb resolves $function in $file: $(grep -E '^Line' <<<"$where" | head -n 1)"
        fi
    done
    # The glibc each binary needs: the newest GLIBC_ version among its version needs.
    for binary in "$lib" "$tree/bin/keyassist"; do
        newest=$(readelf -V --wide "$binary" | sed -n 's/.*Name: GLIBC_\([0-9.]*\).*/\1/p' |
            sort -V | tail -n 1)
        name=$(basename "$binary")
        if [ -z "$newest" ]; then
            echo "FAIL: no glibc version needs read from $name"
            fail=1
        elif [ "$(printf '%s\n%s\n' "$newest" "$minimum_glibc" | sort -V | tail -n 1)" != "$minimum_glibc" ]; then
            echo "FAIL: $name needs glibc $newest, newer than the stated minimum $minimum_glibc"
            fail=1
        elif [ "$binary" = "$lib" ] && [ "$newest" != "$minimum_glibc" ]; then
            echo "FAIL: $name needs glibc $newest, the stated minimum is $minimum_glibc"
            fail=1
        else
            echo "ok: $name needs glibc $newest (stated minimum $minimum_glibc)"
        fi
    done
fi
if [ "$man" = man ]; then
    # help2man's page of keyassist: its options, the exit statuses and the sections of
    # docs/keyassist.h2m, and no build path in the synopsis.
    page=$work/tree/share/man/man1/keyassist.1
    for want_line in '.SH SYNOPSIS' '.SS "Exit status:"' '.SH FILES' '.SH "SEE ALSO"' \
        'docs/keyassist.md' "\"keyassist $version_text\""; do
        if ! grep -qF "$want_line" "$page"; then
            echo "FAIL: keyassist.1 lacks $want_line"
            fail=1
        fi
    done
    if grep -q "$build" "$page"; then
        echo "FAIL: keyassist.1 names the build tree"
        fail=1
    fi
    [ $fail -eq 0 ] && echo "ok: keyassist.1 made by help2man with its sections"
fi
exit $fail
