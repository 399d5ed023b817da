#!/usr/bin/env bash
# Runs a Windows program under Wine with a prefix of its own for this build tree.
# The prefix is made once, under a lock, so parallel tests can share it.
set -euo pipefail
: "${PELLOX_WINEPREFIX:?set by the wine-run wrapper of a build tree}"
export WINEPREFIX="$PELLOX_WINEPREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
WINE64="${PELLOX_WINE64:-/usr/lib/wine/wine64}"
mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    if [ ! -f "$WINEPREFIX/.pellox-ready" ]; then
        "$WINE64" wineboot -i >/dev/null 2>&1 || true
        /usr/lib/wine/wineserver -w || true
        touch "$WINEPREFIX/.pellox-ready"
    fi
) 9>"$WINEPREFIX.lock"
exec "$WINE64" "$@"
