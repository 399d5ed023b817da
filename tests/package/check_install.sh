#!/usr/bin/env bash
# Installs a build tree into a fresh prefix and checks it holds exactly what integrators get:
# the library, its import libraries and .def, the header, keyassist, the CMake package, the
# pkg-config file (Linux) and the documents; never the simulator, a test module or a test.
#   check_install.sh BUILD_DIR (so|dll) VERSION
set -euo pipefail
build=$1 kind=$2 version=$3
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
share/doc/PelloxAssistDll/LICENSE
share/doc/PelloxAssistDll/README.md
share/doc/PelloxAssistDll/THIRD-PARTY-NOTICES"
    ;;
dll)
    want="LICENSE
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
lib/libPelloxAssistDll.dll.a"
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
exit $fail
