#!/usr/bin/env bash
# Makes the release archives of a Windows build tree with CPack and checks them: the file list
# of each, the shipped binaries without DWARF, each naming its PDB (in the debug archive) by a
# CodeView record whose GUID and age are the PDB's; SHA256SUMS beside them checks both.
#   check_archive.sh BUILD_DIR VERSION OUT_DIR
set -euo pipefail
build=$1 version=$2 out=$3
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
PelloxAssistDll.cdx.json
README.md
THIRD-PARTY-NOTICES
docs/integrating.md
docs/keyassist.md
docs/keyassist.schema.json
docs/tokentrace.md
examples/CMakeLists.txt
examples/list_keys.c
bin/PelloxAssistDll.dll
bin/keyassist.exe
include/PelloxAssistDll.h
lib/PelloxAssistDll.def
lib/PelloxAssistDll.lib
lib/cmake/PelloxAssistDll/PelloxAssistDllConfig.cmake
lib/cmake/PelloxAssistDll/PelloxAssistDllConfigVersion.cmake
lib/libPelloxAssistDll.dll.a
lib/pkgconfig/PelloxAssistDll.pc
trace/VxPelloxEBankCspV2.dll"
check_list "$debug" "bin/PelloxAssistDll.pdb
bin/keyassist.pdb
trace/VxPelloxEBankCspV2.pdb"

if (cd "$out" && sha256sum -c SHA256SUMS) && [ "$(wc -l <"$out/SHA256SUMS")" = 2 ]; then
    echo "ok: SHA256SUMS checks both archives"
else
    echo "FAIL: SHA256SUMS does not check the two archives"
    fail=1
fi
tree=$out/unpacked
mkdir -p "$tree"
(cd "$tree" && cmake -E tar xf "$main" && cmake -E tar xf "$debug")
for file in bin/PelloxAssistDll.dll bin/keyassist.exe trace/VxPelloxEBankCspV2.dll; do
    bash "$(dirname "$0")/check_pdb.sh" "$tree/$file" "$tree/${file%.*}.pdb" || fail=1
done
exit $fail
