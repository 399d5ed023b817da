#!/usr/bin/env bash
# Makes the release archives of a Windows build tree with CPack and checks them: the file list
# of each, the shipped binaries stripped, each naming its debug file by a debug link whose
# checksum matches that file, and the debug files holding the debug information.
#   check_archive.sh BUILD_DIR VERSION OUT_DIR
set -euo pipefail
build=$1 version=$2 out=$3
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
nm=${NM:-x86_64-w64-mingw32-nm}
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
check_list "$main" "CHANGELOG.md
CONTRIBUTING.md
LICENSE
README.md
THIRD-PARTY-NOTICES
docs/integrating.md
docs/keyassist.md
bin/PelloxAssistDll.dll
bin/keyassist.exe
include/PelloxAssistDll.h
lib/PelloxAssistDll.def
lib/PelloxAssistDll.lib
lib/cmake/PelloxAssistDll/PelloxAssistDllConfig.cmake
lib/cmake/PelloxAssistDll/PelloxAssistDllConfigVersion.cmake
lib/libPelloxAssistDll.dll.a"
check_list "$debug" "bin/PelloxAssistDll.dll.debug
bin/keyassist.exe.debug"

tree=$out/unpacked
mkdir -p "$tree"
(cd "$tree" && cmake -E tar xf "$main" && cmake -E tar xf "$debug")
for file in PelloxAssistDll.dll keyassist.exe; do
    binary=$tree/bin/$file
    symbols=$("$nm" "$binary" 2>&1 || true)
    if ! grep -q 'no symbols' <<<"$symbols"; then
        echo "FAIL: $file is not stripped"
        fail=1
    fi
    if "$objdump" -h "$binary" | grep -q '\.debug_'; then
        echo "FAIL: $file still holds debug sections"
        fail=1
    fi
    # .gnu_debuglink: the file name, zero bytes to a 4-byte boundary, the CRC-32 (little end).
    "$objcopy" --dump-section .gnu_debuglink="$out/link.bin" "$binary" "$out/copy.bin"
    name=$(tr '\0' '\n' <"$out/link.bin" | head -n 1)
    crc=$(tail -c 4 "$out/link.bin" | od -An -tx1 | tr -d ' \n')
    if [ "$name" != "$file.debug" ]; then
        echo "FAIL: $file's debug link names '$name', not $file.debug"
        fail=1
        continue
    fi
    # gzip's trailer holds the CRC-32 of its input, little end first, as the debug link does.
    want=$(gzip -c <"$tree/bin/$file.debug" | tail -c 8 | head -c 4 | od -An -tx1 | tr -d ' \n')
    if [ "$crc" != "$want" ]; then
        echo "FAIL: $file's debug link checksum $crc does not match $file.debug ($want)"
        fail=1
    elif ! "$objdump" -h "$tree/bin/$file.debug" | grep -q '\.debug_info'; then
        echo "FAIL: $file.debug holds no debug information"
        fail=1
    else
        echo "ok: $file stripped, its debug link names $file.debug (CRC-32 $crc)"
    fi
done
exit $fail
