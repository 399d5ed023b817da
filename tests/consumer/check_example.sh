#!/usr/bin/env bash
# The example program of examples/ as built from the sources: `--codes` gives every result
# code the public header names with the text of its own name (so a code added to the header
# needs its text in the example too), and a run against the simulator lists its demo key with
# the key's certificate serials.
#   check_example.sh HEADER SIM_DIR PROGRAM [EMULATOR]
set -euo pipefail
header=$1 sim=$2 program=$3 emulator=${4:-}
fail=0
run() {
    if [ -n "$emulator" ]; then
        WINEPATH="Z:$sim" "$emulator" "$program" "$@" | tr -d '\r'
    else
        LD_LIBRARY_PATH="$sim" "$program" "$@"
    fi
}
codes=$(run --codes)
while read -r name value; do
    value=${value%u}
    want="$(printf '0x%08X' "$value") ${name#PELLOX_}"
    if ! grep -q "^$want[: (]" <<<"$codes"; then
        echo "FAIL: --codes gives no text of its own for $name: $(grep -i "^$value" <<<"$codes" || echo none)"
        fail=1
    fi
done < <(sed -n 's/^#define \(PELLOX_\(OK\|ERR_[A-Z_]*\|RESULT_[A-Z_0-9]*\)\) \(0x[0-9A-Fa-f]*u\).*/\1 \3/p' "$header")
count=$(grep -c '^#define PELLOX_\(OK\|ERR_\|RESULT_\)' "$header")
[ $fail -eq 0 ] && echo "ok: --codes names all $count result codes of the header"
output=$(run)
want="GetKeySN: 0x00000000 OK: success
key PX2026000001
  GetKeyCertSN: 0x00000000 OK: success
  certificate serials: 2026000001|009A2026000002"
if ! grep -qF "$want" <<<"$output"; then
    echo "FAIL: the example against the simulator printed:"
    echo "$output"
    fail=1
else
    echo "ok: the example lists the simulator's key and its certificate serials"
fi
exit $fail
