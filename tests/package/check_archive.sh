#!/usr/bin/env bash
# Makes the release archives of a Windows build tree with CPack and checks them: the file list
# of each, the shipped binaries stripped, each naming its debug file by a debug link whose
# checksum matches that file, and the debug files holding the debug information.
#   check_archive.sh BUILD_DIR VERSION OUT_DIR
set -euo pipefail
build=$1 version=$2 out=$3
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
objcopy=${OBJCOPY:-x86_64-w64-mingw32-objcopy}
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
main=$out/PelloxAssistDll-$version-win64.zip
debug=$out/PelloxAssistDll-$version-win64-debug.zip
fail=0

check_list() {  # archive, the files it must hold (one per line)
    local actual want
    actual=$(cmake -E tar tf "$1" | grep -v '/$' | LC_ALL=C sort)
    want=$(echo "$2" | LC_ALL=C sort)
    if [ "$want" != "$actual" ]; then
        echo "FAIL: $(basename "$1") differs (< wanted, > in the archive)"
        diff <(echo "$want") <(echo "$actual") || true
        fail=1
    else
        echo "ok: $(basename "$1") holds exactly:"
        echo "$actual" | sed 's/^/    /'
    fi
}

for archive in "$main" "$debug"; do
    if [ ! -f "$archive" ]; then
        echo "FAIL: no $(basename "$archive")"
        exit 1
    fi
done
check_list "$main" "LICENSE
README.md
THIRD-PARTY-NOTICES
bin/PelloxAssistDll.dll
bin/keyassist.exe
include/PelloxAssistDll.h
lib/PelloxAssistDll.def
lib/PelloxAssistDll.lib
lib/cmake/PelloxAssistDll/PelloxAssistDllConfig.cmake
lib/cmake/PelloxAssistDll/PelloxAssistDllConfigVersion.cmake
lib/libPelloxAssistDll.dll.a
lib/pkgconfig/PelloxAssistDll.pc"
check_list "$debug" "bin/PelloxAssistDll.dll.debug
bin/keyassist.exe.debug"

tree=$out/unpacked
mkdir -p "$tree"
(cd "$tree" && cmake -E tar xf "$main" && cmake -E tar xf "$debug")
for file in PelloxAssistDll.dll keyassist.exe; do
    bash "$(dirname "$0")/check_debug_link.sh" "$tree/bin/$file" "$tree/bin/$file.debug" \
        "$objdump" "$objcopy" "$out" || fail=1
done
exit $fail
