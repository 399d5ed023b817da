#!/usr/bin/env bash
# Checks a shipped Windows binary and its PDB: the binary holds no DWARF sections and one
# CodeView record naming the PDB by its bare file name, and the PDB's GUID and age are the
# record's, so a debugger or crash-dump tool accepts the PDB for the binary.
#   check_pdb.sh BINARY PDB
set -euo pipefail
binary=$1 pdb=$2
file=$(basename "$binary") pdb_name=$(basename "$pdb")
if llvm-objdump -h "$binary" | grep -q '\.debug_'; then
    echo "FAIL: $file still holds DWARF sections"
    exit 1
fi
record=$(llvm-readobj --coff-debug-directory "$binary")
if [ "$(grep -c 'Type: CodeView' <<<"$record")" != 1 ]; then
    echo "FAIL: $file holds no single CodeView record:"
    echo "$record" | sed 's/^/    /'
    exit 1
fi
named=$(sed -n 's/^ *PDBFileName: //p' <<<"$record")
if [ "$named" != "$pdb_name" ]; then
    echo "FAIL: $file's CodeView record names '$named', not the bare $pdb_name"
    exit 1
fi
# The record's GUID bytes as the PDB prints its GUID: the first three fields little end first.
read -r -a b <<<"$(sed -n 's/^ *PDBGUID: (\(.*\))/\1/p' <<<"$record")"
if [ ${#b[@]} != 16 ]; then
    echo "FAIL: no GUID read from $file's CodeView record"
    exit 1
fi
guid="${b[3]}${b[2]}${b[1]}${b[0]}-${b[5]}${b[4]}-${b[7]}${b[6]}-${b[8]}${b[9]}-${b[*]:10}"
guid=${guid// /}
age=$(sed -n 's/^ *PDBAge: //p' <<<"$record")
summary=$(llvm-pdbutil dump -summary "$pdb")
pdb_guid=$(sed -n 's/^ *GUID: {\(.*\)}/\1/p' <<<"$summary")
pdb_age=$(sed -n 's/^ *Age: //p' <<<"$summary")
if [ "${guid^^}" != "${pdb_guid^^}" ] || [ "$age" != "$pdb_age" ]; then
    echo "FAIL: $file's record ({$guid}, age $age) is not $pdb_name's ({$pdb_guid}, age $pdb_age)"
    exit 1
fi
if ! grep -q 'Has Debug Info: true' <<<"$summary"; then
    echo "FAIL: $pdb_name holds no debug information"
    exit 1
fi
echo "ok: $file names $pdb_name, GUID {$pdb_guid} age $pdb_age as the PDB's"
