#!/usr/bin/env bash
# Checks that no part of the C++ runtime's exception machinery is linked into the library:
# no exception allocation (with its emergency pool, allocated at load and never freed), no
# throw, no personality routine. The library's own symbol table is read, so it must not be
# stripped; with READER "pdb", the public symbols of the PDB beside the library (a DLL linked
# with a PDB has no symbol table of its own).
#   check_no_exception_runtime.sh LIBRARY [NM|pdb]
set -euo pipefail
lib=$1 nm=${2:-nm}
if [ "$nm" = pdb ]; then
    symbols=$(llvm-pdbutil dump -publics "${lib%.*}.pdb" | sed -n 's/.* S_PUB32 .*`\(.*\)`$/ \1/p')
else
    symbols=$("$nm" "$lib")
fi
if ! grep -qE '[[:space:]]GetKeySN$' <<<"$symbols"; then
    echo "FAIL: $lib has no symbol table to check (stripped?)"
    exit 1
fi
found=$(echo "$symbols" | awk '{print $NF}' |
    grep -E '^_*(__cxa_allocate_exception|__cxa_throw|__cxa_begin_catch|__gxx_personality_(v0|seh0|sj0)|_ZN12_GLOBAL__N_114emergency_poolE|_Unwind_RaiseException)$' |
    sort -u || true)
if [ -n "$found" ]; then
    echo "FAIL: $lib holds the exception runtime: $(echo $found)"
    exit 1
fi
echo "ok: $lib holds no exception runtime"
