#!/usr/bin/env bash
# The Wine runner with stand-ins for wine and wineserver: a prefix whose wineboot failed is
# never marked ready (the program is not run, the runner fails, the next run boots again);
# a prefix that booted is marked, and later runs do not boot it again.
#   check_wine_run.sh WINE_RUN_SCRIPT
set -euo pipefail
runner=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
cat >"$work/wine64" <<'STUB'
#!/bin/sh
echo "$*" >>"$STUB_LOG"
if [ "$1" = wineboot ]; then
    mkdir -p "$WINEPREFIX"  # a failed boot too leaves a half-made prefix
    exit "$STUB_BOOT_STATUS"
fi
[ "$1" = cmd ] || echo "ran: $*"
STUB
printf '#!/bin/sh\nexit 0\n' >"$work/wineserver"
chmod +x "$work/wine64" "$work/wineserver"
export PELLOX_WINE64=$work/wine64 PELLOX_WINESERVER=$work/wineserver
export PELLOX_WINEPREFIX=$work/prefix STUB_LOG=$work/log

run() {  # boot status of the stand-in, program arguments...
    STUB_BOOT_STATUS=$1
    export STUB_BOOT_STATUS
    shift
    bash "$runner" "$@" 2>&1
}

if out=$(run 1 program.exe); then
    echo "FAIL: the runner succeeded although wineboot failed"
    fail=1
elif [ -e "$PELLOX_WINEPREFIX/.pellox-ready" ]; then
    echo "FAIL: the prefix was marked ready although wineboot failed"
    fail=1
elif grep -q 'ran:' <<<"$out"; then
    echo "FAIL: the program ran in a prefix that did not boot"
    fail=1
else
    echo "ok: failed wineboot: not marked, not run ($(grep wineboot <<<"$out" || true))"
fi

: >"$STUB_LOG"
if ! out=$(run 0 program.exe) || ! grep -q 'ran: program.exe' <<<"$out"; then
    echo "FAIL: the runner did not run the program after a good wineboot: $out"
    fail=1
elif [ ! -e "$PELLOX_WINEPREFIX/.pellox-ready" ]; then
    echo "FAIL: the prefix was not marked ready after a good wineboot"
    fail=1
else
    echo "ok: the next run boots again, marks the prefix and runs the program"
fi

: >"$STUB_LOG"
run 1 program.exe >/dev/null || true
if grep -q wineboot "$STUB_LOG"; then
    echo "FAIL: a prefix marked ready was booted again"
    fail=1
else
    echo "ok: a ready prefix is not booted again"
fi
exit $fail
