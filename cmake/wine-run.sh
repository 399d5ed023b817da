#!/usr/bin/env bash
# Runs a Windows program under Wine with a prefix of its own for this build tree.
# The prefix is made once, under a lock, so parallel tests can share it.
set -euo pipefail
: "${PELLOX_WINEPREFIX:?set by the wine-run wrapper of a build tree}"
export WINEPREFIX="$PELLOX_WINEPREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
WINE64="${PELLOX_WINE64:-/usr/lib/wine/wine64}"
WINESERVER="${PELLOX_WINESERVER:-/usr/lib/wine/wineserver}"
mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    if [ ! -f "$WINEPREFIX/.pellox-ready" ]; then
        # Marked ready only once wineboot has made it: a failed start leaves it unmarked, so
        # the next program tries again instead of running in a half-made prefix.
        if ! "$WINE64" wineboot -i >"$WINEPREFIX.boot.log" 2>&1; then
            echo "wine-run: wineboot failed for $WINEPREFIX (log: $WINEPREFIX.boot.log)" >&2
            "$WINESERVER" -k 2>/dev/null || true
            exit 1
        fi
        "$WINESERVER" -w || true
        touch "$WINEPREFIX/.pellox-ready"
    fi
    # A server that outlives its clients for a while: many short programs in a row would
    # otherwise each meet a server that is just shutting down ("connection reset by peer").
    # When one is already running this one exits at once (status 2).
    if "$WINESERVER" -p300 </dev/null >/dev/null 2>&1 9>&-; then
        # A new session: its system processes (services, device drivers) live as long as the
        # server, so they are started here, bound to nothing of the calling program's, lest
        # they hold its output open long after it has ended.
        "$WINE64" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
) 9>"$WINEPREFIX.lock" || exit 1
if [ -z "${PELLOX_WINE_RETRY_LOG:-}" ]; then
    exec "$WINE64" "$@"
fi
set +e +o pipefail
# A program whose streams a test reads as they are (PELLOX_WINE_RETRY_STREAMS=keep: keyassist
# run by a test script, its standard output and error apart, perhaps closed or full): nothing
# is put between it and them, so only the first fault is known, by its time alone. Status 1
# within 20 ms: no Windows program gets through Wine's start that fast here (the shortest runs
# seen take more than 20 ms, keyassist's about 40 ms; the fault, 3 to 12 ms), so it never ran.
# (PELLOX_WINE_START_SECONDS: that bound, for the runner's own test, whose stand-in for Wine is
# a shell script.)
if [ "${PELLOX_WINE_RETRY_STREAMS:-}" = keep ]; then
    bound=${PELLOX_WINE_START_SECONDS:-0.02}
    for attempt in 1 2; do
        started=$EPOCHREALTIME
        "$WINE64" "$@"
        status=$?
        took=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
        if [ "$status" -ne 1 ] || [ "$attempt" -eq 2 ] ||
           awk -v t="$took" -v b="$bound" 'BEGIN { exit !(t >= b) }'; then
            exit "$status"
        fi
        echo "wine-run: retried $*: Wine ended it at its start (status 1 after ${took} s)" \
            >>"$PELLOX_WINE_RETRY_LOG"
    done
fi
# A test program (PELLOX_WINE_RETRY_LOG set). Wine has two faults of its own that end a test
# program with a failure the program did not make; each, and only each, is tried once more,
# and the retry is written to the log:
# - at the start: status 1 within 2 s, before the program has run a line of its own and
#   written a byte;
# - at the exit: the program reported its test passed ("[  PASSED  ]"), then the Wine process
#   died in glibc's exit code ("Inconsistency detected by ld.so: dl-fini.c", its last line).
# A program that failed in any other way keeps its status.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
for attempt in 1 2; do
    started=$EPOCHREALTIME
    "$WINE64" "$@" 2>&1 | tee "$output"
    status=${PIPESTATUS[0]}
    took=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
    if [ "$status" -eq 0 ] || [ "$attempt" -eq 2 ]; then
        exit "$status"
    fi
    if [ ! -s "$output" ] && awk -v t="$took" 'BEGIN { exit !(t <= 2) }'; then
        why="Wine ended it at its start (status $status after ${took} s, no output)"
    elif grep -q '^\[  PASSED  \] ' "$output" &&
         tr -d '\r' <"$output" | awk 'NF { last = $0 } END { exit !(last ~ /^Inconsistency detected by ld\.so: dl-fini\.c/) }'; then
        why="Wine's process died at its exit after the test passed (status $status, ld.so: dl-fini.c)"
    else
        exit "$status"
    fi
    echo "wine-run: retried $*: $why" >>"$PELLOX_WINE_RETRY_LOG"
done
