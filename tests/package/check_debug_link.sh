#!/usr/bin/env bash
# Checks a shipped binary and its debug file: the binary stripped (no symbol table, no debug
# sections), its debug link naming the debug file by its bare name with a checksum that
# matches it, and the debug file holding the debug information.
#   check_debug_link.sh BINARY DEBUG_FILE OBJDUMP OBJCOPY WORK_DIR
set -euo pipefail
binary=$1 debug=$2 objdump=$3 objcopy=$4 work=$5
file=$(basename "$binary")
sections=$("$objdump" -h "$binary")
symbols=$("$objdump" -t "$binary" 2>&1 || true)
if grep -q '\.debug_' <<<"$sections"; then
    echo "FAIL: $file still holds debug sections"
    exit 1
fi
if ! grep -q 'no symbols' <<<"$symbols"; then
    echo "FAIL: $file still holds a symbol table"
    exit 1
fi
# .gnu_debuglink: the file name, zero bytes to a 4-byte boundary, the CRC-32 (little end).
"$objcopy" --dump-section .gnu_debuglink="$work/link.bin" "$binary" "$work/copy.bin"
name=$(tr '\0' '\n' <"$work/link.bin" | head -n 1)
crc=$(tail -c 4 "$work/link.bin" | od -An -tx1 | tr -d ' \n')
rm -f "$work/link.bin" "$work/copy.bin"
if [ "$name" != "$(basename "$debug")" ]; then
    echo "FAIL: $file's debug link names '$name', not $(basename "$debug")"
    exit 1
fi
# gzip's trailer holds the CRC-32 of its input, little end first, as the debug link does.
want=$(gzip -c <"$debug" | tail -c 8 | head -c 4 | od -An -tx1 | tr -d ' \n')
if [ "$crc" != "$want" ]; then
    echo "FAIL: $file's debug link checksum $crc does not match $name ($want)"
    exit 1
fi
if ! "$objdump" -h "$debug" | grep -q '\.debug_info'; then
    echo "FAIL: $name holds no debug information"
    exit 1
fi
echo "ok: $file stripped, its debug link names $name (CRC-32 $crc)"
