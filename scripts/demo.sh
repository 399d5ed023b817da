#!/usr/bin/env bash
# Builds the Linux library, keyassist and the token library simulator, then runs keyassist
# against the simulator's built-in demo key. Arguments go to keyassist (for instance --json).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake --preset linux-release && cmake --build --preset linux-release --target keyassist vxsim; } >"$log" 2>&1; then
    cat "$log"
    echo "demo: the build failed" >&2
    exit 1
fi
LD_LIBRARY_PATH="$PWD/build/linux-release/sim" build/linux-release/tools/keyassist "$@"
