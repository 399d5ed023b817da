#!/usr/bin/env bash
# Installs a build tree into a fresh prefix and checks it holds exactly what integrators get:
# the library, its import libraries and .def, the header, keyassist, the CMake package, the
# pkg-config file (Linux), the documents and, where help2man made it, keyassist's man page;
# never the simulator, a test module or a test.
#   check_install.sh BUILD_DIR (so|dll) VERSION (man|no-man)
set -euo pipefail
build=$1 kind=$2 version=$3 man=${4:-no-man}
major=${version%%.*}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work" >/dev/null
actual=$(cd "$work" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
package="lib/cmake/PelloxAssistDll/PelloxAssistDllConfig.cmake
lib/cmake/PelloxAssistDll/PelloxAssistDllConfigVersion.cmake"
case $kind in
so)
    want="bin/keyassist
include/PelloxAssistDll.h
lib/PelloxAssistDll.def
$package
lib/libPelloxAssistDll.so
lib/libPelloxAssistDll.so.$major
lib/libPelloxAssistDll.so.$version
lib/pkgconfig/PelloxAssistDll.pc
share/doc/PelloxAssistDll/CHANGELOG.md
share/doc/PelloxAssistDll/CONTRIBUTING.md
share/doc/PelloxAssistDll/LICENSE
share/doc/PelloxAssistDll/README.md
share/doc/PelloxAssistDll/THIRD-PARTY-NOTICES
share/doc/PelloxAssistDll/docs/integrating.md
share/doc/PelloxAssistDll/docs/keyassist.md"
    if [ "$man" = man ]; then
        want="$want
share/man/man1/keyassist.1"
    fi
    ;;
dll)
    want="CHANGELOG.md
CONTRIBUTING.md
LICENSE
README.md
THIRD-PARTY-NOTICES
bin/PelloxAssistDll.dll
bin/PelloxAssistDll.dll.debug
bin/keyassist.exe
bin/keyassist.exe.debug
include/PelloxAssistDll.h
lib/PelloxAssistDll.def
lib/PelloxAssistDll.lib
$package
lib/libPelloxAssistDll.dll.a
docs/integrating.md
docs/keyassist.md"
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
if [ "$kind" = so ]; then
    soname=$(readelf -d "$work/lib/libPelloxAssistDll.so.$version" |
        sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    if [ "$soname" != "libPelloxAssistDll.so.$major" ]; then
        echo "FAIL: SONAME is '$soname', not libPelloxAssistDll.so.$major"
        fail=1
    else
        echo "ok: SONAME $soname"
    fi
fi
if [ "$man" = man ]; then
    # help2man's page of keyassist: its options, the exit statuses and the sections of
    # docs/keyassist.h2m, and no build path in the synopsis.
    page=$work/share/man/man1/keyassist.1
    for want_line in '.SH SYNOPSIS' '.SS "Exit status:"' '.SH FILES' '.SH "SEE ALSO"' \
        'docs/keyassist.md' "\"keyassist $version\""; do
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
