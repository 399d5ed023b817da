#!/usr/bin/env bash
# Builds the Linux library, keyassist and the token library simulator, then runs keyassist
# against the simulator's built-in demo key. Arguments go to keyassist (for instance --json).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release --target keyassist vxsim >/dev/null
LD_LIBRARY_PATH="$PWD/build/linux-release/sim" exec build/linux-release/tools/keyassist "$@"
