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
[ "$1" = cmd ] && exit 0
# STUB_RUNS: one word per run of a program, taken in turn: ok, silent (status 1 at once, no
# output), loud (status 1 after a line of output), slow (status 1 after 3 s, no output),
# passed-exit (a passed test, then ld.so's exit failure), failed-exit (a failed test, then the
# same), passed-late (a passed test, ld.so's line, then more output).
program="$*"
n=$(grep -c '^run$' "$STUB_LOG.runs" 2>/dev/null || true)
echo run >>"$STUB_LOG.runs"
set -- ${STUB_RUNS:-ok}
shift "$((n < $# ? n : $# - 1))"
case $1 in
ok) echo "ran: $program" ;;
silent) exit 1 ;;
loud) echo "failed"; exit 1 ;;
slow) sleep 3; exit 1 ;;
passed-exit|failed-exit|passed-late)
    [ "$1" = failed-exit ] && echo "[  FAILED  ] 1 test, listed below:" || echo "[  PASSED  ] 1 test."
    echo "Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion failed!"
    [ "$1" = passed-late ] && echo "something after it"
    exit 127 ;;
two) exit 2 ;;
esac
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
# Test programs (PELLOX_WINE_RETRY_LOG set): only a start that ends at once with status 1 and no
# output is tried again, once, and written to the log; anything a program did is its answer.
retry_case() {  # name, STUB_RUNS, status expected, runs expected, retries logged, [no-log|keep]
    local name=$1 runs=$2 want_status=$3 want_runs=$4 want_logged=$5
    rm -f "$STUB_LOG.runs" "$work/retries"
    local status=0
    if [ "${6:-}" = no-log ]; then
        STUB_RUNS=$runs run 0 program.exe >/dev/null || status=$?
    elif [ "${6:-}" = keep ]; then
        PELLOX_WINE_RETRY_STREAMS=keep PELLOX_WINE_START_SECONDS=1 \
            PELLOX_WINE_RETRY_LOG=$work/retries STUB_RUNS=$runs run 0 program.exe >/dev/null ||
            status=$?
    else
        PELLOX_WINE_RETRY_LOG=$work/retries STUB_RUNS=$runs run 0 program.exe >/dev/null ||
            status=$?
    fi
    local ran logged
    ran=$(grep -c '^run$' "$STUB_LOG.runs")
    logged=$(grep -c 'wine-run: retried program.exe' "$work/retries" 2>/dev/null || true)
    if [ "$status" -ne "$want_status" ] || [ "$ran" -ne "$want_runs" ] ||
       [ "${logged:-0}" -ne "$want_logged" ]; then
        echo "FAIL: $name: status $status, $ran runs, $logged retries logged" \
             "(expected $want_status, $want_runs, $want_logged)"
        fail=1
    else
        echo "ok: $name"
    fi
}
retry_case "a silent start is tried again" "silent ok" 0 2 1
retry_case "a second silent start is the answer" "silent silent ok" 1 2 1
retry_case "a program that wrote is not tried again" "loud ok" 1 1 0
retry_case "a program that took its time is not tried again" "slow ok" 1 1 0
retry_case "without the log nothing is tried again" "silent ok" 1 1 0 no-log
retry_case "a passed test that Wine's exit failed is tried again" "passed-exit ok" 0 2 1
retry_case "a failed test with the same exit failure is its answer" "failed-exit ok" 127 1 0
retry_case "ld.so's line that is not the last is the answer" "passed-late ok" 127 1 0
# A program whose streams are left as they are: status 1 at once alone is the signature (at once:
# within 1 s for the stand-in, a shell script; 20 ms for Wine).
retry_case "streams kept: status 1 at once is tried again" "silent ok" 0 2 1 keep
retry_case "streams kept: status 1 after 3 s is the answer" "slow ok" 1 1 0 keep
retry_case "streams kept: another status at once is the answer" "two ok" 2 1 0 keep
exit $fail
