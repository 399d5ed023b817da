#!/usr/bin/env bash
# Checks the built library against the single list of export names: the .def, the library's
# export table and, for the DLL, the MSVC import library agree with the list, and the library
# depends on nothing beyond the system.
#   check_exports.sh LIST DEF LIBRARY (so|dll) [IMPORT_LIB] [sanitized]
set -euo pipefail
list=$1 def=$2 lib=$3 kind=$4 implib=${5:-} sanitized=${6:-}
fail=0
want=$(grep -E '^[A-Za-z_][A-Za-z0-9_]*$' "$list" | sort)

compare() {  # what, actual names
    if [ "$want" != "$2" ]; then
        echo "FAIL: $1 differs from $list"
        diff <(echo "$want") <(echo "$2") || true
        fail=1
    else
        echo "ok: $1 lists exactly: $(echo $want)"
    fi
}

compare "$def" "$(sed -n '/^EXPORTS/,$p' "$def" | tail -n +2 | awk 'NF {print $1}' | sort)"

case $kind in
so)
    compare "dynamic symbols of $lib" \
        "$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWiDdBbRr]$/ {print $3}' | sort)"
    if [ -z "$sanitized" ]; then
        needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
        extra=$(echo "$needed" | grep -vE '^(libc\.so\.6|libdl\.so\.2|libm\.so\.6|ld-linux-x86-64\.so\.2)$' || true)
        if [ -n "$extra" ]; then
            echo "FAIL: $lib needs more than the C library: $extra"
            fail=1
        else
            echo "ok: needs only: $(echo $needed)"
        fi
    fi
    ;;
dll)
    objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
    table=$("$objdump" -p "$lib")
    compare "export table of $lib" \
        "$(echo "$table" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
            sed -n 's/^\s*\[\s*[0-9]*\]\s*\([A-Za-z_][A-Za-z0-9_]*\)\s*$/\1/p' | sort)"
    imports=$(echo "$table" | sed -n 's/^\s*DLL Name: //p' | sort -u)
    extra=$(echo "$imports" | grep -viE '^(KERNEL32|ADVAPI32|SETUPAPI|HID|CFGMGR32|msvcrt)\.dll$' || true)
    if [ -n "$extra" ]; then
        echo "FAIL: $lib imports non-system DLLs: $extra"
        fail=1
    else
        echo "ok: imports only: $(echo $imports)"
    fi
    if [ -n "$implib" ]; then
        nm=${NM:-x86_64-w64-mingw32-nm}
        compare "import library $implib" \
            "$("$nm" "$implib" 2>/dev/null | sed -n 's/.* __imp_\([A-Za-z_][A-Za-z0-9_]*\)$/\1/p' | sort -u)"
    fi
    ;;
esac
exit $fail
