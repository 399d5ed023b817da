#!/usr/bin/env bash
# The public header refuses every build that is not 64-bit, with its sentence, and takes the
# 64-bit ones; C and C++, each compiler as an integrator would call it. A compiler that is not
# installed is reported and skipped; the 32-bit mingw-w64 one must be there.
#   check_pointer_size.sh INCLUDE_DIR
set -euo pipefail
include=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#include "PelloxAssistDll.h"\nint main(void) { return 0; }\n' >"$work/app.c"
cp "$work/app.c" "$work/app.cpp"
sentence='PelloxAssistDll is for 64-bit processes only'
fail=0
# want | compiler and its options (gcc's own stdint.h with -ffreestanding, as no 32-bit C
# library is installed)
cases=(
    "refused|i686-w64-mingw32-gcc-posix"
    "refused|clang++ --target=i686-w64-mingw32 --sysroot=/usr/i686-w64-mingw32"
    "refused|clang --target=i686-w64-mingw32 --sysroot=/usr/i686-w64-mingw32"
    "refused|gcc -m32 -ffreestanding"
    "refused|gcc -mx32 -ffreestanding"
    "taken|x86_64-w64-mingw32-gcc-posix"
    "taken|clang --target=x86_64-w64-mingw32 --sysroot=/usr/x86_64-w64-mingw32"
    "taken|gcc"
    "taken|g++"
)
for case in "${cases[@]}"; do
    want=${case%%|*}
    read -r -a compiler <<<"${case#*|}"
    if ! command -v "${compiler[0]}" >/dev/null; then
        if [ "${compiler[0]}" = i686-w64-mingw32-gcc-posix ]; then
            echo "FAIL: ${compiler[0]} is not installed (scripts/install-deps.sh installs it)"
            fail=1
        else
            echo "skipped: ${compiler[0]} is not installed"
        fi
        continue
    fi
    source=$work/app.c
    case ${compiler[0]} in *++*) source=$work/app.cpp ;; esac
    if "${compiler[@]}" -fsyntax-only -Wall -Werror -I"$include" "$source" >"$work/log" 2>&1; then
        got=taken
    elif grep -qF "$sentence" "$work/log"; then
        got=refused
    else
        got="failed otherwise: $(head -n 3 "$work/log")"
    fi
    if [ "$got" != "$want" ]; then
        echo "FAIL: ${compiler[*]}: the header was $got, not $want"
        fail=1
    else
        echo "ok: ${compiler[*]}: $got"
    fi
done
exit $fail
